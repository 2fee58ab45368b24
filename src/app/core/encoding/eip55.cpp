#include "core/encoding/eip55.h"

#include "core/crypto/keccak.h"
#include "core/encoding/hex_codec.h"
#include "utils/errors.h"

namespace corvane {

namespace {

bool isHexDigit(char16_t c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool hasAddressShape(QStringView text) noexcept
{
    if (text.size() != 42 || text[0] != QLatin1Char('0') || text[1] != QLatin1Char('x')) return false;
    for (qsizetype i = 2; i < 42; ++i) {
        if (!isHexDigit(text[i].unicode())) return false;
    }
    return true;
}

// Checksums 40 lower-case digits.
QString checksumDigits(const QString& lowerDigits)
{
    const QByteArray hash = keccak256(lowerDigits.toLatin1());
    QString out = QStringLiteral("0x");
    out.reserve(42);
    for (qsizetype i = 0; i < 40; ++i) {
        const auto byte = static_cast<std::uint8_t>(hash[i / 2]);
        const int nibble = i % 2 == 0 ? byte >> 4 : byte & 0x0f;
        const QChar c = lowerDigits[i];
        out.append(nibble >= 8 ? c.toUpper() : c);
    }
    return out;
}

} // namespace

QString Eip55::checksumAddress(QByteArrayView address)
{
    if (address.size() != 20) throw InvalidArgumentError(QStringLiteral("An EVM address must be 20 bytes"));
    return checksumDigits(HexCodec::encode(address));
}

QString Eip55::checksumAddress(QStringView address)
{
    if (!hasAddressShape(address)) throw InvalidArgumentError(QStringLiteral("Invalid EVM address"));
    return checksumDigits(address.sliced(2).toString().toLower());
}

bool Eip55::isValid(QStringView address)
{
    if (!hasAddressShape(address)) return false;
    const QStringView digits = address.sliced(2);
    bool hasLower = false;
    bool hasUpper = false;
    for (const QChar c : digits) {
        hasLower = hasLower || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
        hasUpper = hasUpper || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    }
    if (!hasLower || !hasUpper) return true;
    return checksumDigits(digits.toString().toLower()) == address;
}

} // namespace corvane
