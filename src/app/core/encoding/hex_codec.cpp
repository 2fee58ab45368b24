#include "core/encoding/hex_codec.h"

#include "core/crypto/secret_bytes.h"
#include "utils/errors.h"

namespace corvane {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

int digitValue(QChar c) noexcept
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

QString encodeInto(QByteArrayView bytes, QString prefix)
{
    QString out = std::move(prefix);
    const qsizetype start = out.size();
    out.resize(start + bytes.size() * 2);
    QChar* p = out.data() + start;
    for (const char b : bytes) {
        const auto v = static_cast<unsigned char>(b);
        *p++ = QLatin1Char(kDigits[v >> 4]);
        *p++ = QLatin1Char(kDigits[v & 0x0f]);
    }
    return out;
}

} // namespace

QString HexCodec::encode(QByteArrayView bytes) { return encodeInto(bytes, QString()); }

QString HexCodec::encodePrefixed(QByteArrayView bytes) { return encodeInto(bytes, QStringLiteral("0x")); }

std::optional<QByteArray> HexCodec::tryDecode(QStringView text)
{
    if (text.size() >= 2 && text[0] == QLatin1Char('0') && (text[1] == QLatin1Char('x') || text[1] == QLatin1Char('X'))) {
        text = text.sliced(2);
    }
    if (text.size() % 2 != 0) return std::nullopt;
    QByteArray out(text.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i) {
        const int high = digitValue(text[2 * i]);
        const int low = digitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            // What was decoded before a late bad digit may be most of a key.
            secureWipe(out.data(), static_cast<std::size_t>(i));
            return std::nullopt;
        }
        out[i] = static_cast<char>((high << 4) | low);
    }
    return out;
}

QByteArray HexCodec::decode(QStringView text)
{
    std::optional<QByteArray> bytes = tryDecode(text);
    if (!bytes) throw FormatError(QStringLiteral("Invalid hexadecimal data"));
    return std::move(*bytes);
}

} // namespace corvane
