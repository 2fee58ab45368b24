#pragma once

#include "core/crypto/secret_bytes.h"
#include "models/tron_account_model.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringView>

namespace corvane {

/// The wallet's Tron account (m/44'/195'/<account>'/0/0, Base58Check address behind the
/// version byte 0x41) from the recovery phrase or from a hex key. Holds no state; failures
/// are AppError with the message to show.
class TronWalletService {
public:
    /// The account at `accountIndex`. Throws "Invalid seed phrase", RangeError("Index must
    /// be >= 0") or "Unable to derive Tron private key". The seed is computed on the calling
    /// thread unless cached; prefer the async form on the UI thread.
    TronAccountModel deriveFromMnemonic(QStringView mnemonic, int accountIndex) const;
    /// As `deriveFromMnemonic` with the seed computed on a worker thread.
    QCoro::Task<TronAccountModel> deriveFromMnemonicAsync(QString mnemonic, int accountIndex) const;

    /// The account of exactly 64 hex digits after an optional lower-case "0x" (no trimming).
    /// Throws "Invalid Tron private key format" for any other text and RangeError("Private
    /// key is out of range") for 0 or a value at or above the curve order.
    TronAccountModel importFromPrivateKeyHex(QStringView text) const;

    /// The Base58Check address of a valid 32-byte key.
    static QString addressFromPrivateKey(QByteArrayView privateKey);

private:
    static TronAccountModel accountFromSeed(const SecretBytes& seed, int accountIndex);
};

} // namespace corvane
