#pragma once

#include "core/config/admin_config_model.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

/// The admin configuration from the operator's static web host, with the last good download
/// kept in the preferences store ("admin_config_cache_v2", its time in epoch milliseconds
/// under "admin_config_cache_ts_v2"). API keys never reach that copy: they are removed from
/// the stored text, and the provider keeps them in the secure store when it applies a record.
class HttpAdminConfigService {
public:
    /// The operator's host when none is set; the document lives at "/config.json" below it.
    static constexpr const char* defaultBaseUrl = "https://config.corvane.app";
    static constexpr std::chrono::milliseconds downloadTimeout{8000};
    static constexpr std::chrono::milliseconds defaultFirstStartWait{1200};

    using UpdateCallback = std::function<void(const AdminConfigModel&)>;

    HttpAdminConfigService() = default;

    /// The process-wide service, created on first use.
    static HttpAdminConfigService& instance();

    /// The operator's host (scheme, host, optional port and path prefix).
    void setBaseUrl(const QUrl& baseUrl) { m_baseUrl = baseUrl; }
    QUrl documentUrl() const;

    /// How long a first start (no cached copy) waits for the download before the defaults.
    void setFirstStartWait(std::chrono::milliseconds wait) { m_firstStartWait = wait; }

    /// The configuration to use now; never fails. With a readable cached copy: that copy at
    /// once, and a download in the background whose record goes to `onUpdate`. Without one:
    /// the download's record when it arrives within the first-start wait; otherwise the
    /// built-in default now and the record to `onUpdate` when it arrives. `onUpdate` is called
    /// at most once, and never with a failed download; it may run after the caller is gone, so
    /// it guards what it captures (a QPointer to a QObject, for example).
    QCoro::Task<AdminConfigModel> load(UpdateCallback onUpdate = {});

    /// Downloads, reads and caches the document; nothing on any failure (transport, status
    /// other than 200, a body that is not a JSON object, an unreadable document, a store
    /// failure), and then the cache keeps its previous content.
    QCoro::Task<std::optional<AdminConfigModel>> fetchAndCache();

    /// The cached record, or nothing when there is none or it does not read. A copy stored by
    /// an older version with API keys in it is rewritten without them.
    std::optional<AdminConfigModel> loadCached();

    /// Now minus the cached time, or nothing without one. Negative when the clock was set back.
    std::optional<qint64> cacheAgeMs() const;

    /// The document without its API keys (top-level keys and the on-ramp key), or nothing
    /// when it holds none.
    static std::optional<QJsonObject> withoutSecrets(const QJsonObject& document);

    static void resetInstanceForTests();

private:
    QUrl m_baseUrl{QString::fromLatin1(defaultBaseUrl)};
    std::chrono::milliseconds m_firstStartWait = defaultFirstStartWait;
};

/// Internal to `HttpAdminConfigService::load`: one download shared between `load` and the
/// caller's later update.
class PendingAdminConfigFetch : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::optional<AdminConfigModel> result;
    // Set once `load` has returned without this download's record: the record then goes here.
    HttpAdminConfigService::UpdateCallback lateUpdate;

Q_SIGNALS:
    void finished();
};

} // namespace corvane
