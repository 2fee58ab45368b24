#include "core/encoding/bech32.h"

#include "utils/errors.h"

#include <array>
#include <vector>

namespace corvane {

namespace {

constexpr char kCharset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::uint32_t kBech32Constant = 1;
constexpr std::uint32_t kBech32mConstant = 0x2bc830a3;
constexpr qsizetype kMaxLength = 90;

// Character → 5-bit value, -1 outside the data alphabet; made once, at compile time.
constexpr std::array<std::int8_t, 128> kCharValues = [] {
    std::array<std::int8_t, 128> table{};
    table.fill(-1);
    for (int i = 0; i < 32; ++i) table[static_cast<unsigned char>(kCharset[i])] = static_cast<std::int8_t>(i);
    return table;
}();

std::uint32_t polymod(const std::vector<std::uint8_t>& values) noexcept
{
    constexpr std::uint32_t generator[] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
    std::uint32_t checksum = 1;
    for (const std::uint8_t value : values) {
        const std::uint32_t top = checksum >> 25;
        checksum = ((checksum & 0x1ffffff) << 5) ^ value;
        for (int i = 0; i < 5; ++i) {
            if ((top >> i) & 1) checksum ^= generator[i];
        }
    }
    return checksum;
}

// The human-readable part spread for the checksum: high bits, a zero, low bits.
std::vector<std::uint8_t> expandHrp(QStringView hrp)
{
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(hrp.size() * 2 + 1));
    for (const QChar c : hrp) out.push_back(static_cast<std::uint8_t>(c.unicode() >> 5));
    out.push_back(0);
    for (const QChar c : hrp) out.push_back(static_cast<std::uint8_t>(c.unicode() & 31));
    return out;
}

std::uint32_t constantFor(Bech32Encoding encoding) noexcept
{
    return encoding == Bech32Encoding::bech32m ? kBech32mConstant : kBech32Constant;
}

bool isHrpChar(char16_t c) noexcept { return c >= 33 && c <= 126; }

} // namespace

QString Bech32::encode(QStringView hrp, QByteArrayView values, Bech32Encoding encoding)
{
    if (hrp.isEmpty() || hrp.size() > 83) throw InvalidArgumentError(QStringLiteral("Invalid Bech32 prefix"));
    const QString lowerHrp = hrp.toString().toLower();
    for (const QChar c : lowerHrp) {
        if (!isHrpChar(c.unicode())) throw InvalidArgumentError(QStringLiteral("Invalid Bech32 prefix"));
    }
    if (lowerHrp.size() + 1 + values.size() + 6 > kMaxLength) {
        throw InvalidArgumentError(QStringLiteral("Bech32 text would be too long"));
    }
    std::vector<std::uint8_t> checked = expandHrp(lowerHrp);
    for (const char v : values) {
        if (static_cast<std::uint8_t>(v) > 31) throw InvalidArgumentError(QStringLiteral("Invalid Bech32 data value"));
        checked.push_back(static_cast<std::uint8_t>(v));
    }
    checked.insert(checked.end(), 6, 0);
    const std::uint32_t mod = polymod(checked) ^ constantFor(encoding);

    QString out = lowerHrp + QLatin1Char('1');
    for (const char v : values) out.append(QLatin1Char(kCharset[static_cast<std::uint8_t>(v)]));
    for (int i = 0; i < 6; ++i) out.append(QLatin1Char(kCharset[(mod >> (5 * (5 - i))) & 31]));
    return out;
}

std::optional<Bech32Data> Bech32::decode(QStringView text)
{
    if (text.size() < 8 || text.size() > kMaxLength) return std::nullopt;
    bool hasLower = false;
    bool hasUpper = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!isHrpChar(u)) return std::nullopt;
        hasLower = hasLower || (u >= 'a' && u <= 'z');
        hasUpper = hasUpper || (u >= 'A' && u <= 'Z');
    }
    if (hasLower && hasUpper) return std::nullopt;
    const QString lower = text.toString().toLower();

    const qsizetype separator = lower.lastIndexOf(QLatin1Char('1'));
    if (separator < 1 || lower.size() - separator - 1 < 6) return std::nullopt;
    const QStringView hrp = QStringView(lower).first(separator);

    std::vector<std::uint8_t> checked = expandHrp(hrp);
    QByteArray values;
    values.reserve(lower.size() - separator - 1);
    for (qsizetype i = separator + 1; i < lower.size(); ++i) {
        const char16_t c = lower[i].unicode();
        const int value = c < 128 ? kCharValues[c] : -1;
        if (value < 0) return std::nullopt;
        checked.push_back(static_cast<std::uint8_t>(value));
        values.append(static_cast<char>(value));
    }

    const std::uint32_t mod = polymod(checked);
    Bech32Encoding encoding;
    if (mod == kBech32Constant) {
        encoding = Bech32Encoding::bech32;
    } else if (mod == kBech32mConstant) {
        encoding = Bech32Encoding::bech32m;
    } else {
        return std::nullopt;
    }
    values.chop(6);
    return Bech32Data{hrp.toString(), values, encoding};
}

std::optional<QByteArray> Bech32::convertBits(QByteArrayView values, int fromBits, int toBits, bool pad)
{
    if (fromBits < 1 || fromBits > 8 || toBits < 1 || toBits > 8) {
        throw InvalidArgumentError(QStringLiteral("Bit group sizes must be 1 to 8"));
    }
    const std::uint32_t maxValue = (1u << toBits) - 1;
    const std::uint32_t maxAccumulator = (1u << (fromBits + toBits - 1)) - 1;
    std::uint32_t accumulator = 0;
    int bits = 0;
    QByteArray out;
    out.reserve(values.size() * fromBits / toBits + 1);
    for (const char c : values) {
        const auto value = static_cast<std::uint8_t>(c);
        if ((value >> fromBits) != 0) return std::nullopt;
        accumulator = ((accumulator << fromBits) | value) & maxAccumulator;
        bits += fromBits;
        while (bits >= toBits) {
            bits -= toBits;
            out.append(static_cast<char>((accumulator >> bits) & maxValue));
        }
    }
    if (pad) {
        if (bits > 0) out.append(static_cast<char>((accumulator << (toBits - bits)) & maxValue));
    } else if (bits >= fromBits || ((accumulator << (toBits - bits)) & maxValue) != 0) {
        return std::nullopt;
    }
    return out;
}

} // namespace corvane
