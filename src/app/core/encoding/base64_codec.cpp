#include "core/encoding/base64_codec.h"

#include "core/crypto/secret_bytes.h"
#include "utils/errors.h"

#include <array>

namespace corvane {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

enum class Accept { standard, urlSafe, both };

int sextet(char16_t c, Accept accept) noexcept
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    const bool standard = accept != Accept::urlSafe;
    const bool urlSafe = accept != Accept::standard;
    if ((c == '+' && standard) || (c == '-' && urlSafe)) return 62;
    if ((c == '/' && standard) || (c == '_' && urlSafe)) return 63;
    return -1;
}

std::optional<QByteArray> decodeWith(QStringView text, Accept accept)
{
    qsizetype length = text.size();
    qsizetype padding = 0;
    while (padding < 2 && length > 0 && text[length - 1] == QLatin1Char('=')) {
        --length;
        ++padding;
    }
    // Padding, when present, must complete the last group of four exactly.
    if (padding > 0 && text.size() % 4 != 0) return std::nullopt;
    if (length % 4 == 1) return std::nullopt;
    if (padding > 0 && (length % 4) + padding != 4) return std::nullopt;

    // Sized once, so no growth leaves an unwiped copy behind; the decoded bytes may be a key.
    QByteArray out(length * 3 / 4, Qt::Uninitialized);
    qsizetype written = 0;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const int value = sextet(text[i].unicode(), accept);
        if (value < 0) {
            secureWipe(out.data(), static_cast<std::size_t>(written));
            return std::nullopt;
        }
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[written++] = static_cast<char>((buffer >> bits) & 0xff);
        }
    }
    return out;
}

QByteArray orThrow(std::optional<QByteArray> bytes)
{
    if (!bytes) throw FormatError(QStringLiteral("Invalid Base64 data"));
    return std::move(*bytes);
}

} // namespace

QString Base64Codec::encode(QByteArrayView bytes, Base64Alphabet alphabet, bool padding)
{
    const char* table = alphabet == Base64Alphabet::urlSafe ? kUrlSafe : kStandard;
    QString out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    qsizetype i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t(std::uint8_t(bytes[i])) << 16)
                                    | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
        out.append(QLatin1Char(table[(group >> 18) & 63]));
        out.append(QLatin1Char(table[(group >> 12) & 63]));
        out.append(QLatin1Char(table[(group >> 6) & 63]));
        out.append(QLatin1Char(table[group & 63]));
    }
    const qsizetype rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2) group |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out.append(QLatin1Char(table[(group >> 18) & 63]));
        out.append(QLatin1Char(table[(group >> 12) & 63]));
        if (rest == 2) out.append(QLatin1Char(table[(group >> 6) & 63]));
        if (padding) out.append(rest == 2 ? QStringLiteral("=") : QStringLiteral("=="));
    }
    return out;
}

std::optional<QByteArray> Base64Codec::tryDecode(QStringView text, Base64Alphabet alphabet)
{
    return decodeWith(text, alphabet == Base64Alphabet::urlSafe ? Accept::urlSafe : Accept::standard);
}

QByteArray Base64Codec::decode(QStringView text, Base64Alphabet alphabet) { return orThrow(tryDecode(text, alphabet)); }

QByteArray Base64Codec::decodeAnyAlphabet(QStringView text) { return orThrow(decodeWith(text, Accept::both)); }

} // namespace corvane
