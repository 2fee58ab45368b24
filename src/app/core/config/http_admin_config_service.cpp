#include "core/config/http_admin_config_service.h"

#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QObject>
#include <exception>
#include <memory>

namespace corvane {

namespace {

const QString cacheKey = QStringLiteral("admin_config_cache_v2");
const QString cacheTimeKey = QStringLiteral("admin_config_cache_ts_v2");

std::unique_ptr<HttpAdminConfigService>& holder()
{
    static std::unique_ptr<HttpAdminConfigService> service;
    return service;
}

std::optional<QJsonObject> decodeObject(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

// The text to keep: the body as received unless it carries API keys.
QString cacheText(const QByteArray& body, const QJsonObject& document)
{
    if (const auto stripped = HttpAdminConfigService::withoutSecrets(document))
        return QString::fromUtf8(QJsonDocument(*stripped).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(body);
}

QCoro::Task<std::optional<AdminConfigModel>> fetchAndCacheFrom(QUrl url)
{
    HttpHeaders headers;
    headers.append({QByteArray("Accept"), QByteArray("application/json")});
    const HttpResponse response =
        co_await HttpClient::instance().get(url, headers, HttpAdminConfigService::downloadTimeout);
    if (!response.answered() || response.status != 200) co_return std::nullopt;
    const auto document = decodeObject(response.body);
    if (!document) co_return std::nullopt;
    try {
        AdminConfigModel record = AdminConfigModel::fromJson(*document);
        auto& prefs = PreferencesStore::instance();
        prefs.setString(cacheKey, cacheText(response.body, *document));
        prefs.setInt(cacheTimeKey, Clock::instance().nowMs());
        co_return record;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

} // namespace

namespace {

// Runs detached: the task keeps going after its handle is dropped.
QCoro::Task<void> runFetch(QUrl url, std::shared_ptr<PendingAdminConfigFetch> pending)
{
    auto record = co_await fetchAndCacheFrom(url);
    pending->result = std::move(record);
    pending->done = true;
    Q_EMIT pending->finished();
    if (pending->lateUpdate && pending->result) pending->lateUpdate(*pending->result);
}

} // namespace

HttpAdminConfigService& HttpAdminConfigService::instance()
{
    auto& service = holder();
    if (!service) service = std::make_unique<HttpAdminConfigService>();
    return *service;
}

void HttpAdminConfigService::resetInstanceForTests()
{
    holder().reset();
}

QUrl HttpAdminConfigService::documentUrl() const
{
    QString base = m_baseUrl.toString();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return QUrl(base + QStringLiteral("/config.json"));
}

QCoro::Task<AdminConfigModel> HttpAdminConfigService::load(UpdateCallback onUpdate)
{
    const QUrl url = documentUrl();
    const auto wait = m_firstStartWait;
    const auto cached = loadCached();
    auto pending = std::make_shared<PendingAdminConfigFetch>();

    // Every cached copy is refreshed, whatever its recorded time: a clock set back would
    // otherwise make a stored time look like the future and freeze the configuration.
    if (cached) {
        pending->lateUpdate = std::move(onUpdate);
        runFetch(url, pending);
        co_return *cached;
    }

    runFetch(url, pending);
    if (!pending->done) co_await qCoro(pending.get(), &PendingAdminConfigFetch::finished, wait);
    if (pending->done) co_return pending->result.value_or(AdminConfigModel());
    pending->lateUpdate = std::move(onUpdate);
    co_return AdminConfigModel();
}

QCoro::Task<std::optional<AdminConfigModel>> HttpAdminConfigService::fetchAndCache()
{
    return fetchAndCacheFrom(documentUrl());
}

std::optional<AdminConfigModel> HttpAdminConfigService::loadCached()
{
    try {
        auto& prefs = PreferencesStore::instance();
        const auto text = prefs.getString(cacheKey);
        if (!text || text->isEmpty()) return std::nullopt;
        const auto document = decodeObject(text->toUtf8());
        if (!document) return std::nullopt;
        AdminConfigModel record = AdminConfigModel::fromJson(*document);
        if (const auto stripped = withoutSecrets(*document))
            prefs.setString(cacheKey, QString::fromUtf8(QJsonDocument(*stripped).toJson(QJsonDocument::Compact)));
        return record;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<qint64> HttpAdminConfigService::cacheAgeMs() const
{
    try {
        const auto stored = PreferencesStore::instance().getInt(cacheTimeKey);
        if (!stored) return std::nullopt;
        return Clock::instance().nowMs() - *stored;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QJsonObject> HttpAdminConfigService::withoutSecrets(const QJsonObject& document)
{
    QJsonObject result = document;
    bool changed = false;
    for (const QString& key : AdminConfigModel::apiKeyDocumentKeys()) {
        if (result.contains(key)) {
            result.remove(key);
            changed = true;
        }
    }
    if (const QJsonValue onramp = result.value(QStringLiteral("onramp")); onramp.isObject()) {
        QJsonObject ramp = onramp.toObject();
        bool rampChanged = false;
        for (const char* key : {"transakApiKey", "transak_api_key"}) {
            if (ramp.contains(QLatin1String(key))) {
                ramp.remove(QLatin1String(key));
                rampChanged = true;
            }
        }
        if (rampChanged) {
            result.insert(QStringLiteral("onramp"), ramp);
            changed = true;
        }
    }
    if (!changed) return std::nullopt;
    return result;
}

} // namespace corvane
