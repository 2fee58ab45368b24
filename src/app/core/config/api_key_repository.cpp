#include "core/config/api_key_repository.h"

#include "platform/secure_store.h"

#include <QHash>

namespace corvane {

namespace {

// One process-wide slot per storage key: absent until loaded, emptied by a save.
QHash<QString, QString>& cache()
{
    static QHash<QString, QString> slots;
    return slots;
}

QString storageKey(const char* name)
{
    return QStringLiteral("wallet.api_key.") + QLatin1String(name);
}

QCoro::Task<QString> resolve(QString key)
{
    auto& slots = cache();
    if (const auto it = slots.constFind(key); it != slots.cend()) co_return *it;
    const std::optional<QString> stored = co_await SecureStore::instance().read(key);
    const QString value = stored ? stored->trimmed() : QString();
    cache().insert(key, value);
    co_return value;
}

QCoro::Task<void> save(QString key, QString value)
{
    cache().remove(key);
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) {
        co_await SecureStore::instance().remove(key);
    } else {
        co_await SecureStore::instance().write(key, trimmed);
    }
    // A read that raced the write may have cached the old value.
    cache().remove(key);
}

} // namespace

QCoro::Task<QString> ApiKeyRepository::getEtherscanKey() { return resolve(storageKey("etherscan")); }
QCoro::Task<QString> ApiKeyRepository::getAlchemyApiKey() { return resolve(storageKey("alchemy")); }
QCoro::Task<QString> ApiKeyRepository::getMoralisApiKey() { return resolve(storageKey("moralis")); }
QCoro::Task<QString> ApiKeyRepository::getHeliusApiKey() { return resolve(storageKey("helius")); }
QCoro::Task<QString> ApiKeyRepository::getWalletConnectProjectId() { return resolve(storageKey("walletconnect")); }
QCoro::Task<QString> ApiKeyRepository::getOneInchApiKey() { return resolve(storageKey("oneinch")); }
QCoro::Task<QString> ApiKeyRepository::getZeroXApiKey() { return resolve(storageKey("zerox")); }
QCoro::Task<QString> ApiKeyRepository::getRampApiKey() { return resolve(storageKey("ramp")); }
QCoro::Task<QString> ApiKeyRepository::getTransakApiKey() { return resolve(storageKey("transak")); }
QCoro::Task<QString> ApiKeyRepository::getMoonPayApiKey() { return resolve(storageKey("moonpay")); }

QCoro::Task<QString> ApiKeyRepository::getKeyForChain(int chainId)
{
    if (chainId == 1) {
        auto etherscan = getEtherscanKey();
        co_return co_await std::move(etherscan);
    }
    const char* own = nullptr;
    switch (chainId) {
    case 10: own = "optimism"; break;
    case 56: own = "bscscan"; break;
    case 137: own = "polygonscan"; break;
    case 8453: own = "basescan"; break;
    case 42161: own = "arbiscan"; break;
    default: co_return QString();
    }
    auto chainKeyTask = resolve(storageKey(own));
    const QString chainKey = co_await std::move(chainKeyTask);
    if (!chainKey.trimmed().isEmpty()) co_return chainKey;
    co_return co_await getEtherscanKey();
}

QCoro::Task<void> ApiKeyRepository::saveEtherscanKey(QString value) { return save(storageKey("etherscan"), std::move(value)); }
QCoro::Task<void> ApiKeyRepository::saveAlchemyApiKey(QString value) { return save(storageKey("alchemy"), std::move(value)); }
QCoro::Task<void> ApiKeyRepository::saveMoralisApiKey(QString value) { return save(storageKey("moralis"), std::move(value)); }
QCoro::Task<void> ApiKeyRepository::saveHeliusApiKey(QString value) { return save(storageKey("helius"), std::move(value)); }
QCoro::Task<void> ApiKeyRepository::saveWalletConnectProjectId(QString value) { return save(storageKey("walletconnect"), std::move(value)); }
QCoro::Task<void> ApiKeyRepository::saveOneInchApiKey(QString value) { return save(storageKey("oneinch"), std::move(value)); }
QCoro::Task<void> ApiKeyRepository::saveZeroXApiKey(QString value) { return save(storageKey("zerox"), std::move(value)); }

void ApiKeyRepository::resetCacheForTesting() { cache().clear(); }

} // namespace corvane
