#include "core/config/remote_config_service.h"

#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"

#include <QJsonDocument>
#include <QUrl>
#include <chrono>

namespace corvane {

const QString RemoteConfigService::kPayloadKey = QStringLiteral("wallet.remote_config.payload.v1");
const QString RemoteConfigService::kUpdatedAtKey = QStringLiteral("wallet.remote_config.updated_at.v1");

QString RemoteConfigService::buildTimeEndpoint()
{
#ifdef CORVANE_REMOTE_CONFIG_URL
    return QStringLiteral(CORVANE_REMOTE_CONFIG_URL);
#else
    return {};
#endif
}

namespace {

std::optional<RemoteConfigModel> modelFromText(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject()) return std::nullopt;
    try {
        return RemoteConfigModel::fromJson(document.object());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<RemoteConfigSnapshot> RemoteConfigService::loadSnapshot() const
{
    const auto& prefs = PreferencesStore::instance();
    const QString payload = prefs.getString(kPayloadKey).value_or(QString());
    const qint64 storedAt = prefs.getInt(kUpdatedAtKey).value_or(0);
    if (payload.isEmpty() || storedAt <= 0) return std::nullopt;
    auto model = modelFromText(payload.toUtf8());
    if (!model) return std::nullopt;
    return RemoteConfigSnapshot{std::move(*model), storedAt};
}

void RemoteConfigService::saveCached(const RemoteConfigModel& model, qint64 storedAtMs) const
{
    auto& prefs = PreferencesStore::instance();
    prefs.setString(kPayloadKey, QString::fromUtf8(QJsonDocument(model.toJson()).toJson(QJsonDocument::Compact)));
    prefs.setInt(kUpdatedAtKey, storedAtMs);
}

QCoro::Task<std::optional<RemoteConfigModel>> RemoteConfigService::fetchRemote() const
{
    const QString endpoint = m_endpoint.trimmed();
    if (endpoint.isEmpty()) co_return std::nullopt;
    const QUrl url(endpoint, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        co_return std::nullopt;
    const HttpResponse response = co_await HttpClient::instance().get(url, {}, std::chrono::milliseconds(8000));
    if (!response.ok()) co_return std::nullopt;
    co_return modelFromText(response.body);
}

QCoro::Task<RemoteConfigModel> RemoteConfigService::hydrate(bool force) const
{
    const std::optional<RemoteConfigSnapshot> snapshot = loadSnapshot();
    const qint64 now = Clock::instance().nowMs();
    // A stored time ahead of now (clock moved back, copied preferences) says nothing about the
    // copy's age, so it counts as stale rather than fresh for ever.
    const bool stale = !snapshot || snapshot->storedAtMs > now || now - snapshot->storedAtMs > kMaxAgeMs;
    if (force || stale) {
        const std::optional<RemoteConfigModel> fetched = co_await fetchRemote();
        if (fetched) {
            saveCached(*fetched, now);
            co_return *fetched;
        }
        if (!snapshot) co_return RemoteConfigModel::defaults();
    }
    co_return snapshot->model;
}

} // namespace corvane
