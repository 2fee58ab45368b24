#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace corvane {

/// API keys of outside services, kept in the secure store under "wallet.api_key." keys and
/// delivered by the operator's admin configuration; the program carries none of them.
/// Each key is read once and then answered from memory. Only the readers needed so far exist.
class ApiKeyRepository {
public:
    /// "wallet.api_key.etherscan", trimmed; empty when not configured. Throws `StorageError`
    /// when the secure store fails.
    static QCoro::Task<QString> getEtherscanKey();
    /// "wallet.api_key.moralis", as above.
    static QCoro::Task<QString> getMoralisApiKey();
    /// "wallet.api_key.moonpay", as above.
    static QCoro::Task<QString> getMoonPayApiKey();

    /// Test hook: empties every cached key.
    static void resetCacheForTesting();

private:
    static QCoro::Task<QString> resolve(QString storageKey);
};

} // namespace corvane
