#include "core/sui/sui_wallet_service.h"

#include "core/crypto/ed25519.h"
#include "core/crypto/hashes.h"
#include "core/encoding/base64_codec.h"
#include "core/encoding/hex_codec.h"
#include "core/hd_wallet.h"
#include "core/slip10.h"
#include "utils/errors.h"

namespace corvane {

namespace {

constexpr char kEd25519Flag = 0x00;
constexpr qint64 kPurpose = 44;
constexpr qint64 kCoinType = 784;
// Intent scope "transaction data", version 0, application "Sui".
constexpr char kTransactionIntent[3] = {0, 0, 0};

SecretBytes decodeKey(QStringView text)
{
    return SecretBytes::adopt(Base64Codec::decode(text.trimmed()));
}

} // namespace

QString SuiWalletService::suiAddressFromPublicKey(QByteArrayView publicKey)
{
    QByteArray data(1, kEd25519Flag);
    data.append(publicKey);
    return HexCodec::encodePrefixed(blake2b256(data));
}

SuiAccountModel SuiWalletService::accountFromKey(const SecretBytes& key)
{
    return {suiAddressFromPublicKey(Ed25519::publicKey(key)), Base64Codec::encode(key)};
}

SuiAccountModel SuiWalletService::accountFromSeed(const SecretBytes& seed, qint64 accountIndex)
{
    const Slip10Node node = Slip10::derivePath(Slip10::master(seed), {kPurpose, kCoinType, accountIndex, 0, 0});
    return accountFromKey(node.key);
}

SuiAccountModel SuiWalletService::deriveFromMnemonic(QStringView mnemonic, qint64 accountIndex) const
{
    if (!HDWallet::isValidMnemonic(mnemonic)) throw AppError(QStringLiteral("Invalid seed phrase"));
    if (accountIndex < 0) throw InvalidArgumentError(QStringLiteral("Index must be >= 0"));
    return accountFromSeed(HDWallet::seedFor(mnemonic), accountIndex);
}

QCoro::Task<SuiAccountModel> SuiWalletService::deriveFromMnemonicAsync(QString mnemonic, qint64 accountIndex) const
{
    if (!HDWallet::isValidMnemonic(mnemonic)) throw AppError(QStringLiteral("Invalid seed phrase"));
    if (accountIndex < 0) throw InvalidArgumentError(QStringLiteral("Index must be >= 0"));
    SecretBytes seed = co_await HDWallet::seedForAsync(std::move(mnemonic));
    co_return accountFromSeed(seed, accountIndex);
}

SuiAccountModel SuiWalletService::importFromPrivateKeyBase64(QStringView text) const
{
    SecretBytes key = decodeKey(text);
    if (key.size() != 32 && key.size() != 64) throw AppError(QStringLiteral("Invalid Sui private key length"));
    key.truncate(32);
    return accountFromKey(key);
}

QString SuiWalletService::signIntentMessageToSerializedSignature(QStringView privateKeyBase64,
                                                                 QByteArrayView transactionBytes) const
{
    const SecretBytes key = decodeKey(privateKeyBase64);
    if (key.size() != 32) throw AppError(QStringLiteral("Invalid private key for Sui signing"));
    QByteArray intentMessage(kTransactionIntent, sizeof kTransactionIntent);
    intentMessage.append(transactionBytes);
    QByteArray serialized(1, kEd25519Flag);
    serialized.append(Ed25519::sign(blake2b256(intentMessage), key));
    serialized.append(Ed25519::publicKey(key));
    return Base64Codec::encode(serialized);
}

} // namespace corvane
