#include "core/multichain/base58_codec.h"

#include "core/crypto/hashes.h"
#include "core/crypto/secret_bytes.h"
#include "utils/errors.h"

#include <array>
#include <vector>

namespace corvane {

namespace {

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Character → digit value, -1 outside the alphabet; made once, at compile time.
constexpr std::array<std::int8_t, 128> kDigitValues = [] {
    std::array<std::int8_t, 128> table{};
    table.fill(-1);
    for (int i = 0; i < 58; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}();

// 58^5 fits 32 bits: five digits go into each multiply-add pass over the limbs.
constexpr std::uint32_t kPow58[] = {1, 58, 3364, 195112, 11316496, 656356768};

// The limbs hold the whole number, that is the key of a WIF, xprv or Solana seed text; the
// reserves below are large enough that they never grow, and this wipes them on every exit.
struct WipeLimbs {
    std::vector<std::uint32_t>& limbs;
    ~WipeLimbs() { secureWipe(limbs.data(), limbs.capacity() * sizeof(std::uint32_t)); }
};

} // namespace

std::optional<QByteArray> Base58Codec::decode(QStringView text, qsizetype maxLength)
{
    text = text.trimmed();
    if (text.size() > maxLength) return std::nullopt;

    qsizetype leadingOnes = 0;
    while (leadingOnes < text.size() && text[leadingOnes] == QLatin1Char('1')) ++leadingOnes;

    // The number as little-endian 32-bit limbs.
    std::vector<std::uint32_t> limbs;
    limbs.reserve(static_cast<std::size_t>(text.size() / 5 + 2));
    const WipeLimbs wipeLimbs{limbs};
    std::uint64_t chunk = 0;
    int chunkDigits = 0;
    auto absorb = [&limbs](std::uint32_t multiplier, std::uint64_t addend) {
        std::uint64_t carry = addend;
        for (std::uint32_t& limb : limbs) {
            const std::uint64_t value = std::uint64_t(limb) * multiplier + carry;
            limb = static_cast<std::uint32_t>(value);
            carry = value >> 32;
        }
        if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
    };
    for (qsizetype i = leadingOnes; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const int digit = c < 128 ? kDigitValues[c] : -1;
        if (digit < 0) return std::nullopt;
        chunk = chunk * 58 + static_cast<std::uint64_t>(digit);
        if (++chunkDigits == 5) {
            absorb(kPow58[5], chunk);
            chunk = 0;
            chunkDigits = 0;
        }
    }
    if (chunkDigits > 0) absorb(kPow58[chunkDigits], chunk);

    QByteArray out(leadingOnes, '\0');
    qsizetype significant = static_cast<qsizetype>(limbs.size()) * 4;
    QByteArray number(significant, Qt::Uninitialized);
    for (std::size_t i = 0; i < limbs.size(); ++i) {
        for (int b = 0; b < 4; ++b) {
            number[significant - 1 - static_cast<qsizetype>(i * 4 + b)] = static_cast<char>((limbs[i] >> (8 * b)) & 0xff);
        }
    }
    qsizetype firstNonZero = 0;
    while (firstNonZero < number.size() && number[firstNonZero] == '\0') ++firstNonZero;
    out.reserve(leadingOnes + significant - firstNonZero);
    out.append(QByteArrayView(number).sliced(firstNonZero));
    secureWipe(number.data(), static_cast<std::size_t>(number.size()));
    return out;
}

QByteArray Base58Codec::decodeOrThrow(QStringView text, qsizetype maxLength)
{
    if (text.trimmed().size() > maxLength) throw FormatError(QStringLiteral("Base58 text is too long."));
    std::optional<QByteArray> bytes = decode(text, maxLength);
    if (!bytes) throw FormatError(QStringLiteral("Invalid input formatting for Base58 decoding."));
    return std::move(*bytes);
}

QString Base58Codec::encode(QByteArrayView bytes)
{
    qsizetype leadingZeros = 0;
    while (leadingZeros < bytes.size() && bytes[leadingZeros] == '\0') ++leadingZeros;

    // The number in base 58^5, least significant limb first, fed three bytes at a time so
    // that each pass over the limbs does the work of fifteen digit-by-byte steps.
    std::vector<std::uint32_t> limbs;
    limbs.reserve(static_cast<std::size_t>((bytes.size() - leadingZeros) * 137 / 500 + 2));
    const WipeLimbs wipeLimbs{limbs};
    auto absorb = [&limbs](std::uint32_t multiplier, std::uint64_t addend) {
        std::uint64_t carry = addend;
        for (std::uint32_t& limb : limbs) {
            const std::uint64_t value = std::uint64_t(limb) * multiplier + carry;
            limb = static_cast<std::uint32_t>(value % kPow58[5]);
            carry = value / kPow58[5];
        }
        while (carry != 0) {
            limbs.push_back(static_cast<std::uint32_t>(carry % kPow58[5]));
            carry /= kPow58[5];
        }
    };
    qsizetype i = leadingZeros;
    for (; i + 3 <= bytes.size(); i += 3) {
        absorb(1u << 24, (std::uint64_t(std::uint8_t(bytes[i])) << 16) | (std::uint64_t(std::uint8_t(bytes[i + 1])) << 8)
                             | std::uint8_t(bytes[i + 2]));
    }
    for (; i < bytes.size(); ++i) absorb(1u << 8, std::uint8_t(bytes[i]));

    QString out(leadingZeros, QLatin1Char('1'));
    out.reserve(leadingZeros + static_cast<qsizetype>(limbs.size()) * 5);
    for (auto limb = limbs.rbegin(); limb != limbs.rend(); ++limb) {
        char digits[5];
        std::uint32_t value = *limb;
        for (int d = 4; d >= 0; --d) {
            digits[d] = kAlphabet[value % 58];
            value /= 58;
        }
        // The most significant limb is written without its leading zero digits.
        int first = 0;
        if (limb == limbs.rbegin()) {
            while (first < 4 && digits[first] == kAlphabet[0]) ++first;
        }
        for (int d = first; d < 5; ++d) out.append(QLatin1Char(digits[d]));
    }
    return out;
}

std::optional<QByteArray> Base58Codec::decodeCheck(QStringView text, qsizetype maxLength)
{
    std::optional<QByteArray> bytes = decode(text, maxLength);
    if (!bytes || bytes->size() < 5) return std::nullopt;
    const QByteArrayView all(*bytes);
    const QByteArrayView payload = all.first(all.size() - 4);
    const bool matches = QByteArrayView(doubleSha256(payload)).first(4) == all.last(4);
    QByteArray result = matches ? payload.toByteArray() : QByteArray();
    secureWipe(bytes->data(), static_cast<std::size_t>(bytes->size()));
    if (!matches) return std::nullopt;
    return result;
}

QString Base58Codec::encodeCheck(QByteArrayView payload)
{
    QByteArray data;
    data.reserve(payload.size() + 4);
    data.append(payload);
    data.append(doubleSha256(payload).first(4));
    QString text = encode(data);
    secureWipe(data.data(), static_cast<std::size_t>(data.size()));
    return text;
}

} // namespace corvane
