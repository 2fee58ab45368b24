/*
 * Reads the operator's Transak settings from one back-end document, either once or by following a
 * live feed. Both paths check the availability gate first and pass the data through the same
 * parser. They differ on unreadable data: the single load falls back to the defaults, while the
 * watch drops the snapshot, so listeners keep the settings they were last given.
 */
#include "core/onramp/public_onramp_config_service.h"

#include "core/config/firestore_admin_config_service.h"
#include "core/firebase/firebase_service.h"
#include "platform/backend_document_store.h"

#include <QPointer>
#include <exception>

namespace corvane {

PublicOnRampConfigService& PublicOnRampConfigService::instance()
{
    // Lives as long as the process: the feed keeps calling back into it.
    static auto* service = new PublicOnRampConfigService();
    return *service;
}

void PublicOnRampConfigService::resetForTesting()
{
    instance().m_subscribed = false;
    instance().disconnect();
}

std::optional<TransakConfig> PublicOnRampConfigService::parse(const std::optional<QJsonObject>& data)
{
    TransakConfig config;
    if (!data || data->isEmpty()) return config;
    // False means only a value of the wrong kind. An absent or null key returns true and leaves
    // `out` empty, which lets the caller tell unset from unreadable.
    const auto text = [&](const char* key, QString* out) {
        const QJsonValue value = data->value(QLatin1String(key));
        if (value.isUndefined() || value.isNull()) return true;
        if (!value.isString()) return false;
        *out = value.toString().trimmed();
        return true;
    };
    const QJsonValue enabled = data->value(QLatin1String("transakEnabled"));
    if (!enabled.isUndefined() && !enabled.isNull()) {
        if (!enabled.isBool()) return std::nullopt;
        config.enabled = enabled.toBool();
    }
    QString apiKey;
    QString environment;
    QString fiat;
    if (!text("transakApiKey", &apiKey) || !text("transakEnvironment", &environment) || !text("transakDefaultFiat", &fiat))
        return std::nullopt;
    config.apiKey = apiKey;
    // Blank text keeps the struct's default. The upper-casing matters because
    // `TransakService::baseUrl` compares case-sensitively: "staging" becomes "STAGING" and so
    // selects the staging host.
    if (!environment.isEmpty()) config.environment = environment.toUpper();
    if (!fiat.isEmpty()) config.fiatCurrency = fiat.toUpper();
    return config;
}

QCoro::Task<TransakConfig> PublicOnRampConfigService::loadTransakConfig()
{
    if (!FirebaseService::isAvailable()) co_return TransakConfig{};
    const auto store = BackendDocumentStore::acquire();
    if (!store) co_return TransakConfig{};
    std::optional<QJsonObject> data;
    try {
        auto reading = store->getDocument(QString::fromLatin1(collection), QString::fromLatin1(document));
        data = co_await std::move(reading);
    } catch (const std::exception&) {
        co_return TransakConfig{};
    }
    co_return parse(data).value_or(TransakConfig{});
}

bool PublicOnRampConfigService::watchTransakConfig()
{
    if (!FirebaseService::isAvailable()) return false;
    if (m_subscribed) return true;
    const auto feed = LiveDocumentFeed::acquire();
    if (!feed) return false;
    // Set only once a feed exists, so a call that returned false can be repeated later, and before
    // subscribing, so a snapshot delivered at once cannot lead to a second subscription.
    m_subscribed = true;
    QPointer<PublicOnRampConfigService> self(this);
    feed->subscribe(QString::fromLatin1(collection), QString::fromLatin1(document),
                    [self](const std::optional<QJsonObject>& data) {
                        if (!self) return;
                        const std::optional<TransakConfig> config = parse(data);
                        if (config) Q_EMIT self->transakConfigChanged(*config);
                    });
    return true;
}

} // namespace corvane
