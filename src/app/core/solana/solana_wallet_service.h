#pragma once

#include "core/crypto/secret_bytes.h"
#include "models/solana_account_model.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringView>

namespace corvane {

/// Solana accounts (SLIP-0010 Ed25519, m/44'/501'/<account>'/0') from the recovery phrase or
/// an imported key, and raw message signatures. Keys travel as Base58 of the 32-byte seed.
/// Holds no state; failures are AppError with the message to show, Base58 text outside the
/// alphabet a FormatError("Invalid input formatting for Base58 decoding.").
class SolanaWalletService {
public:
    /// The account at `accountIndex`. Throws "Invalid seed phrase" or InvalidArgumentError
    /// ("Index must be >= 0"). The seed is computed on the calling thread unless cached;
    /// prefer the async form on the UI thread.
    SolanaAccountModel deriveFromMnemonic(QStringView mnemonic, qint64 accountIndex) const;
    /// As `deriveFromMnemonic` with the seed computed on a worker thread.
    QCoro::Task<SolanaAccountModel> deriveFromMnemonicAsync(QString mnemonic, qint64 accountIndex) const;

    /// The account of a Base58 key of 32 bytes (the seed) or 64 bytes (seed and public key;
    /// the public half is ignored). Throws "Invalid Solana private key" for other sizes.
    SolanaAccountModel importFromPrivateKeyBase58(QStringView text) const;

    /// The 64-byte Ed25519 signature of `message` as given. Throws "Invalid private key"
    /// unless the key decodes to exactly 32 bytes.
    QByteArray signMessage(QByteArrayView message, QStringView privateKeyBase58) const;

    /// The path text of account `accountIndex`.
    static QString derivationPathFor(qint64 accountIndex);

private:
    static SolanaAccountModel accountFromSeed(const SecretBytes& seed, qint64 accountIndex);
    static SolanaAccountModel accountFromKey(const SecretBytes& key, QString path);
};

} // namespace corvane
