#include "core/tron/tron_wallet_service.h"

#include "core/bip32.h"
#include "core/crypto/keccak.h"
#include "core/crypto/secp256k1.h"
#include "core/encoding/hex_codec.h"
#include "core/hd_wallet.h"
#include "core/multichain/base58_codec.h"
#include "utils/errors.h"

namespace corvane {

namespace {

constexpr char kAddressVersion = 0x41;

bool isHexKey(QStringView text)
{
    if (text.size() != 64) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x80 && std::isxdigit(static_cast<unsigned char>(c.unicode()));
    });
}

} // namespace

QString TronWalletService::addressFromPrivateKey(QByteArrayView privateKey)
{
    const QByteArray publicKey = Secp256k1::publicKey(privateKey, false);
    QByteArray payload(1, kAddressVersion);
    payload.append(keccak256(QByteArrayView(publicKey).sliced(1)).right(20));
    return Base58Codec::encodeCheck(payload);
}

TronAccountModel TronWalletService::accountFromSeed(const SecretBytes& seed, int accountIndex)
{
    if (accountIndex < 0) throw RangeError(QStringLiteral("Index must be >= 0"));
    auto master = Bip32Node::fromSeed(seed);
    std::optional<Bip32Node> node;
    if (master) node = master->derivePath(QStringLiteral("m/44'/195'/%1'/0/0").arg(accountIndex));
    if (!node || node->privateKey().size() != 32) throw AppError(QStringLiteral("Unable to derive Tron private key"));
    return {addressFromPrivateKey(node->privateKey()), HexCodec::encode(node->privateKey())};
}

TronAccountModel TronWalletService::deriveFromMnemonic(QStringView mnemonic, int accountIndex) const
{
    if (!HDWallet::isValidMnemonic(mnemonic)) throw AppError(QStringLiteral("Invalid seed phrase"));
    return accountFromSeed(HDWallet::seedFor(mnemonic), accountIndex);
}

QCoro::Task<TronAccountModel> TronWalletService::deriveFromMnemonicAsync(QString mnemonic, int accountIndex) const
{
    if (!HDWallet::isValidMnemonic(mnemonic)) throw AppError(QStringLiteral("Invalid seed phrase"));
    SecretBytes seed = co_await HDWallet::seedForAsync(std::move(mnemonic));
    co_return accountFromSeed(seed, accountIndex);
}

TronAccountModel TronWalletService::importFromPrivateKeyHex(QStringView text) const
{
    const QStringView hex = text.startsWith(u"0x") ? text.sliced(2) : text;
    if (!isHexKey(hex)) throw AppError(QStringLiteral("Invalid Tron private key format"));
    const SecretBytes key = SecretBytes::adopt(HexCodec::decode(hex));
    if (!Secp256k1::isValidPrivateKey(key)) throw RangeError(QStringLiteral("Private key is out of range"));
    return {addressFromPrivateKey(key), HexCodec::encode(key)};
}

} // namespace corvane
