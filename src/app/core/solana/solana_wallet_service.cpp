#include "core/solana/solana_wallet_service.h"

#include "core/crypto/ed25519.h"
#include "core/hd_wallet.h"
#include "core/multichain/base58_codec.h"
#include "core/solana/solana_slip10.h"
#include "utils/errors.h"

namespace corvane {

namespace {

constexpr qint64 kPurpose = 44;
constexpr qint64 kCoinType = 501;

SecretBytes decodeKey(QStringView text)
{
    return SecretBytes::adopt(Base58Codec::decodeOrThrow(text.trimmed(), Base58Codec::kMaxKeyOrAddressLength));
}

} // namespace

QString SolanaWalletService::derivationPathFor(qint64 accountIndex)
{
    return QStringLiteral("m/44'/501'/%1'/0'").arg(accountIndex);
}

SolanaAccountModel SolanaWalletService::accountFromKey(const SecretBytes& key, QString path)
{
    return {Base58Codec::encode(Ed25519::publicKey(key)), std::move(path), Base58Codec::encode(key)};
}

SolanaAccountModel SolanaWalletService::accountFromSeed(const SecretBytes& seed, qint64 accountIndex)
{
    const Slip10Node node =
        Slip10::derivePath(SolanaSlip10::master(seed), {kPurpose, kCoinType, accountIndex, 0});
    return accountFromKey(node.key, derivationPathFor(accountIndex));
}

SolanaAccountModel SolanaWalletService::deriveFromMnemonic(QStringView mnemonic, qint64 accountIndex) const
{
    if (!HDWallet::isValidMnemonic(mnemonic)) throw AppError(QStringLiteral("Invalid seed phrase"));
    if (accountIndex < 0) throw InvalidArgumentError(QStringLiteral("Index must be >= 0"));
    return accountFromSeed(HDWallet::seedFor(mnemonic), accountIndex);
}

QCoro::Task<SolanaAccountModel> SolanaWalletService::deriveFromMnemonicAsync(QString mnemonic,
                                                                           qint64 accountIndex) const
{
    if (!HDWallet::isValidMnemonic(mnemonic)) throw AppError(QStringLiteral("Invalid seed phrase"));
    if (accountIndex < 0) throw InvalidArgumentError(QStringLiteral("Index must be >= 0"));
    SecretBytes seed = co_await HDWallet::seedForAsync(std::move(mnemonic));
    co_return accountFromSeed(seed, accountIndex);
}

SolanaAccountModel SolanaWalletService::importFromPrivateKeyBase58(QStringView text) const
{
    // Text that is no Base58 at all is as invalid a key as one of the wrong length.
    SecretBytes key = SecretBytes::adopt(
        Base58Codec::decode(text.trimmed(), Base58Codec::kMaxKeyOrAddressLength).value_or(QByteArray()));
    if (key.size() != 32 && key.size() != 64) throw AppError(QStringLiteral("Invalid Solana private key"));
    key.truncate(32);
    return accountFromKey(key, SolanaAccountModel::importedPath);
}

QByteArray SolanaWalletService::signMessage(QByteArrayView message, QStringView privateKeyBase58) const
{
    const SecretBytes key = decodeKey(privateKeyBase58);
    if (key.size() != 32) throw AppError(QStringLiteral("Invalid private key"));
    return Ed25519::sign(message, key);
}

} // namespace corvane
