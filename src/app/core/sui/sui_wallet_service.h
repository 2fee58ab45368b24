#pragma once

#include "core/crypto/secret_bytes.h"
#include "models/sui_account_model.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringView>

namespace corvane {

/// Sui accounts of Ed25519 keys (SLIP-0010, m/44'/784'/<account>'/0'/0'), their addresses
/// and transaction signatures. Keys travel as standard Base64 of the 32-byte seed. Holds no
/// state; failures are AppError with the message to show, text that is not Base64 a
/// FormatError from the decoder.
class SuiWalletService {
public:
    /// The account at `accountIndex`. Throws "Invalid seed phrase" or InvalidArgumentError
    /// ("Index must be >= 0"). The seed is computed on the calling thread unless cached;
    /// prefer the async form on the UI thread.
    SuiAccountModel deriveFromMnemonic(QStringView mnemonic, qint64 accountIndex) const;
    /// As `deriveFromMnemonic` with the seed computed on a worker thread.
    QCoro::Task<SuiAccountModel> deriveFromMnemonicAsync(QString mnemonic, qint64 accountIndex) const;

    /// The account of a Base64 key of 32 bytes or 64 bytes (seed then public key; only the
    /// seed is used and returned). Throws "Invalid Sui private key length" for other sizes.
    SuiAccountModel importFromPrivateKeyBase64(QStringView text) const;

    /// The serialized signature (Base64 of 0x00 ‖ Ed25519 signature ‖ public key, 97 bytes)
    /// of `transactionBytes` under the transaction intent 0,0,0: the key signs
    /// Blake2b-256(0,0,0 ‖ bytes). Throws "Invalid private key for Sui signing" unless the
    /// key decodes to exactly 32 bytes.
    QString signIntentMessageToSerializedSignature(QStringView privateKeyBase64,
                                                   QByteArrayView transactionBytes) const;

    /// "0x" and the lower-case hex of Blake2b-256(0x00 ‖ publicKey) of a 32-byte key.
    static QString suiAddressFromPublicKey(QByteArrayView publicKey);

private:
    static SuiAccountModel accountFromSeed(const SecretBytes& seed, qint64 accountIndex);
    static SuiAccountModel accountFromKey(const SecretBytes& key);
};

} // namespace corvane
