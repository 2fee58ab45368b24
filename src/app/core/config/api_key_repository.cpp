#include "core/config/api_key_repository.h"

#include "platform/secure_store.h"

#include <QHash>

namespace corvane {

namespace {
QHash<QString, QString>& cache()
{
    static QHash<QString, QString> slots;
    return slots;
}
} // namespace

QCoro::Task<QString> ApiKeyRepository::getEtherscanKey()
{
    return resolve(QStringLiteral("wallet.api_key.etherscan"));
}

QCoro::Task<QString> ApiKeyRepository::getMoralisApiKey()
{
    return resolve(QStringLiteral("wallet.api_key.moralis"));
}

QCoro::Task<QString> ApiKeyRepository::getMoonPayApiKey()
{
    return resolve(QStringLiteral("wallet.api_key.moonpay"));
}

void ApiKeyRepository::resetCacheForTesting() { cache().clear(); }

QCoro::Task<QString> ApiKeyRepository::resolve(QString storageKey)
{
    const auto cached = cache().constFind(storageKey);
    if (cached != cache().constEnd()) co_return *cached;
    const std::optional<QString> stored = co_await SecureStore::instance().read(storageKey);
    const QString value = stored ? stored->trimmed() : QString();
    cache().insert(storageKey, value);
    co_return value;
}

} // namespace corvane
