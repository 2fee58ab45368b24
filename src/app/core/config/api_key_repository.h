#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace corvane {

/// Credentials of the outside services (explorers, indexers, swap quotes, fiat ramps, the
/// WalletConnect project id), kept in the secure store under "wallet.api_key." keys. The
/// program carries none of them: they arrive with the operator's admin configuration.
/// Getters answer "" when no key is configured and cache per key for the process; secure-store
/// failures are passed on to the caller.
class ApiKeyRepository {
public:
    static QCoro::Task<QString> getEtherscanKey();
    static QCoro::Task<QString> getAlchemyApiKey();
    static QCoro::Task<QString> getMoralisApiKey();
    static QCoro::Task<QString> getHeliusApiKey();
    static QCoro::Task<QString> getWalletConnectProjectId();
    static QCoro::Task<QString> getOneInchApiKey();
    static QCoro::Task<QString> getZeroXApiKey();
    static QCoro::Task<QString> getRampApiKey();
    static QCoro::Task<QString> getTransakApiKey();
    static QCoro::Task<QString> getMoonPayApiKey();

    /// The explorer key of an EVM chain: chain 1 → Etherscan; 10, 56, 137, 8453, 42161 → the
    /// chain's own key, else Etherscan's; any other chain → "".
    static QCoro::Task<QString> getKeyForChain(int chainId);

    /// Trimmed; an empty value deletes the item.
    static QCoro::Task<void> saveEtherscanKey(QString value);
    static QCoro::Task<void> saveAlchemyApiKey(QString value);
    static QCoro::Task<void> saveMoralisApiKey(QString value);
    static QCoro::Task<void> saveHeliusApiKey(QString value);
    static QCoro::Task<void> saveWalletConnectProjectId(QString value);
    static QCoro::Task<void> saveOneInchApiKey(QString value);
    static QCoro::Task<void> saveZeroXApiKey(QString value);

    /// Test hook: forgets every cached key.
    static void resetCacheForTesting();
};

} // namespace corvane
