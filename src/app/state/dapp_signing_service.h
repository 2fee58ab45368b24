#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

namespace corvane {

class WalletProvider;
enum class TypedDataSignVersion;

/// Message and typed-data signatures for dApps by the wallet's selected EVM account, so no
/// screen holds a key. The key is read from the vault for each signature and dropped after
/// it; it signs only while the wallet is unlocked, not watch-only, and only when it is the
/// selected account's key. Otherwise it fails with StateError("Wallet is locked").
class DappSigningService {
public:
    /// 65 bytes r ‖ s ‖ v of the EIP-191 personal message, v = 27 + recovery id.
    static QCoro::Task<QByteArray> signPersonalMessage(QPointer<WalletProvider> wallet, QByteArray message);
    /// `TypedDataSigner::sign` of the JSON payload.
    static QCoro::Task<QString> signTypedData(QPointer<WalletProvider> wallet, QString payload, TypedDataSignVersion version);
};

} // namespace corvane
