#pragma once

#include "core/crypto/secret_bytes.h"
#include "models/btc_account_model.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringView>

namespace corvane {

/// The wallet's Bitcoin account (BIP-84 native SegWit, m/84'/0'/<account>'/0/0, always the
/// mainnet "bc" address of the compressed key) from the recovery phrase or from a key text.
/// Holds no state; failures are AppError with the message to show.
class BtcWalletService {
public:
    /// The account at `accountIndex`. Throws "Invalid seed phrase" for a phrase that fails
    /// the BIP-39 check, RangeError("Index must be >= 0") for a negative index and
    /// "Unable to derive Bitcoin private key" when BIP-32 gives no key. The seed is computed
    /// on the calling thread unless cached; prefer the async form on the UI thread.
    BtcAccountModel deriveFromMnemonic(QStringView mnemonic, int accountIndex) const;
    /// As `deriveFromMnemonic` with the seed computed on a worker thread.
    QCoro::Task<BtcAccountModel> deriveFromMnemonicAsync(QString mnemonic, int accountIndex) const;

    /// The account of 64 hex digits (optional lower-case "0x", surrounding blanks ignored)
    /// or of a compressed mainnet WIF text. Failures: "Private key is empty", the Base58
    /// decoder's FormatError, "Invalid WIF length", "Invalid WIF checksum",
    /// "Unsupported WIF network prefix", "Invalid compressed WIF payload", and — since the
    /// account is always the mainnet address of the compressed key, which would be another
    /// wallet than the one such a key stands for — a refusal of testnet and of uncompressed
    /// WIF keys; RangeError("Private key is out of range") for 0 or a value at or above the
    /// curve order.
    BtcAccountModel importFromPrivateKey(QStringView text) const;

    /// The mainnet P2WPKH address of a valid 32-byte key.
    static QString addressFromPrivateKey(QByteArrayView privateKey);

private:
    static BtcAccountModel accountFromSeed(const SecretBytes& seed, int accountIndex);
    static SecretBytes parsePrivateKeyInput(QStringView text);
    static SecretBytes decodeWif(QStringView text);
};

} // namespace corvane
