#include "core/bitcoin/btc_wallet_service.h"

#include "core/bip32.h"
#include "core/crypto/hashes.h"
#include "core/crypto/secp256k1.h"
#include "core/encoding/hex_codec.h"
#include "core/encoding/segwit_address_codec.h"
#include "core/hd_wallet.h"
#include "core/multichain/base58_codec.h"
#include "utils/errors.h"


namespace corvane {

namespace {

constexpr std::uint8_t kMainnetPrefix = 0x80;
constexpr std::uint8_t kTestnetPrefix = 0xEF;
constexpr std::uint8_t kCompressedFlag = 0x01;

AppError fail(const char* message)
{
    return AppError(QString::fromLatin1(message));
}

SecretBytes checkedKey(SecretBytes key)
{
    if (!Secp256k1::isValidPrivateKey(key)) throw RangeError(QStringLiteral("Private key is out of range"));
    return key;
}

/// 64 ASCII hex digits of either case.
bool isHexKey(QStringView text)
{
    if (text.size() != 64) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x80 && std::isxdigit(static_cast<unsigned char>(c.unicode()));
    });
}

} // namespace

QString BtcWalletService::addressFromPrivateKey(QByteArrayView privateKey)
{
    return SegwitAddressCodec::encode(u"bc", 0, hash160(Secp256k1::publicKey(privateKey, true)));
}

BtcAccountModel BtcWalletService::accountFromSeed(const SecretBytes& seed, int accountIndex)
{
    if (accountIndex < 0) throw RangeError(QStringLiteral("Index must be >= 0"));
    auto master = Bip32Node::fromSeed(seed);
    std::optional<Bip32Node> node;
    if (master) node = master->derivePath(QStringLiteral("m/84'/0'/%1'/0/0").arg(accountIndex));
    if (!node || node->privateKey().size() != 32) throw fail("Unable to derive Bitcoin private key");
    return {addressFromPrivateKey(node->privateKey()), HexCodec::encode(node->privateKey())};
}

BtcAccountModel BtcWalletService::deriveFromMnemonic(QStringView mnemonic, int accountIndex) const
{
    if (!HDWallet::isValidMnemonic(mnemonic)) throw fail("Invalid seed phrase");
    return accountFromSeed(HDWallet::seedFor(mnemonic), accountIndex);
}

QCoro::Task<BtcAccountModel> BtcWalletService::deriveFromMnemonicAsync(QString mnemonic, int accountIndex) const
{
    if (!HDWallet::isValidMnemonic(mnemonic)) throw fail("Invalid seed phrase");
    SecretBytes seed = co_await HDWallet::seedForAsync(std::move(mnemonic));
    co_return accountFromSeed(seed, accountIndex);
}

BtcAccountModel BtcWalletService::importFromPrivateKey(QStringView text) const
{
    const SecretBytes key = parsePrivateKeyInput(text);
    return {addressFromPrivateKey(key), HexCodec::encode(key)};
}

SecretBytes BtcWalletService::parsePrivateKeyInput(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty()) throw fail("Private key is empty");
    const QStringView hex = trimmed.startsWith(u"0x") ? trimmed.sliced(2) : trimmed;
    if (isHexKey(hex)) return checkedKey(SecretBytes::adopt(HexCodec::decode(hex)));
    return checkedKey(decodeWif(trimmed));
}

SecretBytes BtcWalletService::decodeWif(QStringView text)
{
    SecretBytes data = SecretBytes::adopt(Base58Codec::decodeOrThrow(text, Base58Codec::kMaxKeyOrAddressLength));
    if (data.size() != 37 && data.size() != 38) throw fail("Invalid WIF length");
    const SecretBytes payload = data.mid(0, data.size() - 4);
    const QByteArray checksum = doubleSha256(payload).left(4);
    if (!constantTimeEquals(checksum, data.view().sliced(data.size() - 4))) throw fail("Invalid WIF checksum");

    const std::uint8_t prefix = payload.data()[0];
    if (prefix != kMainnetPrefix && prefix != kTestnetPrefix) throw fail("Unsupported WIF network prefix");
    if (payload.size() == 34 && payload.data()[33] != kCompressedFlag) throw fail("Invalid compressed WIF payload");
    // This wallet shows one address per key: the mainnet SegWit address of the compressed
    // key. For a testnet or an uncompressed key that is a different wallet from the one
    // the user holds, so such keys are refused rather than shown under a foreign address.
    if (prefix == kTestnetPrefix) {
        throw fail("Testnet WIF keys are not supported: this wallet uses Bitcoin mainnet");
    }
    if (payload.size() == 33) {
        throw fail("Uncompressed WIF keys are not supported: this wallet uses compressed-key SegWit addresses");
    }
    return payload.mid(1, 32);
}

} // namespace corvane
