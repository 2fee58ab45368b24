#include "utils/outside_text.h"

namespace corvane::outside_text {

QString capped(const QString& text, qsizetype limit)
{
    if (text.size() <= limit) return text;
    if (limit <= 0) return QString();
    qsizetype keep = limit - 1;
    if (keep > 0 && text.at(keep - 1).isHighSurrogate()) --keep;
    return text.left(keep) + QChar(0x2026);
}

} // namespace corvane::outside_text
