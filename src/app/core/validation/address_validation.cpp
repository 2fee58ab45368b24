#include "core/validation/address_validation.h"

#include "core/encoding/eip55.h"
#include "core/encoding/segwit_address_codec.h"
#include "core/multichain/base58_codec.h"

namespace corvane {

namespace {

bool isHexDigits(QStringView text) noexcept
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) return false;
    }
    return true;
}

// A 25-byte Base58Check text (version byte, 20-byte hash, checksum) gives its 21-byte
// payload; anything else gives nothing.
std::optional<QByteArray> base58CheckPayload21(QStringView text)
{
    // 25 bytes never take more than 34 characters plus their leading ones; longer text
    // is refused before the quadratic decode.
    if (text.size() > 60) return std::nullopt;
    std::optional<QByteArray> payload = Base58Codec::decodeCheck(text, 60);
    if (!payload || payload->size() != 21) return std::nullopt;
    return payload;
}

} // namespace

QString bitcoinNetworkName(BitcoinNetwork network)
{
    return network == BitcoinNetwork::mainnet ? QStringLiteral("BitcoinNetwork.mainnet")
                                              : QStringLiteral("BitcoinNetwork.testnet");
}

bool AddressValidation::isValidEvmAddress(QStringView text)
{
    text = text.trimmed();
    return !text.isEmpty() && Eip55::isValid(text);
}

bool AddressValidation::isValidBitcoinAddress(QStringView text, BitcoinNetwork network)
{
    text = text.trimmed();
    if (text.isEmpty()) return false;
    const bool mainnet = network == BitcoinNetwork::mainnet;

    if (const std::optional<QByteArray> payload = base58CheckPayload21(text)) {
        const auto version = static_cast<std::uint8_t>(payload->at(0));
        return mainnet ? (version == 0x00 || version == 0x05) : (version == 0x6f || version == 0xc4);
    }

    const std::optional<SegwitAddress> segwit =
        SegwitAddressCodec::decode(mainnet ? QStringLiteral("bc") : QStringLiteral("tb"), text);
    if (!segwit) return false;
    // Version 1 is Taproot, defined for 32-byte programs only; other lengths would be
    // spendable by anyone.
    return segwit->version != 1 || segwit->program.size() == 32;
}

bool AddressValidation::isValidTronAddress(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty()) return false;
    const QStringView hex = text.startsWith(QLatin1String("0x")) ? text.sliced(2) : text;
    if (hex.size() == 42 && hex.startsWith(QLatin1String("41")) && isHexDigits(hex)) return true;
    if (!text.startsWith(QLatin1Char('T'))) return false;
    const std::optional<QByteArray> payload = base58CheckPayload21(text);
    return payload && static_cast<std::uint8_t>(payload->at(0)) == 0x41;
}

bool AddressValidation::isValidSolanaAddress(QStringView text)
{
    text = text.trimmed();
    // 32 bytes need at most 44 digits, or one "1" per leading zero byte beyond that.
    if (text.isEmpty() || text.size() > 64) return false;
    const std::optional<QByteArray> bytes = Base58Codec::decode(text, 64);
    return bytes && bytes->size() == 32;
}

bool AddressValidation::isValidSuiAddress(QStringView text)
{
    text = text.trimmed();
    const QStringView digits = text.startsWith(QLatin1String("0x")) ? text.sliced(2) : text;
    return digits.size() == 64 && isHexDigits(digits);
}

} // namespace corvane
