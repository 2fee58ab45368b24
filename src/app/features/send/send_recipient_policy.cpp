/*
 * Cleans a pasted address by copying it without zero-width characters, byte-order marks and
 * no-break spaces, then trimming both ends.
 */
#include "features/send/send_recipient_policy.h"

namespace corvane {

namespace {

bool isInvisibleAddressNoise(QChar c)
{
    switch (c.unicode()) {
    case 0x200B:
    case 0x200C:
    case 0x200D:
    case 0x2060:
    case 0xFEFF:
    case 0x00A0:
        return true;
    default:
        return false;
    }
}

} // namespace

QString sanitizePastedAddress(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (!isInvisibleAddressNoise(c)) kept.append(c);
    }
    return kept.trimmed();
}

} // namespace corvane
