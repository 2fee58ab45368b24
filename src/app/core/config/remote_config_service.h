#pragma once

#include "core/config/remote_config_model.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace corvane {

/// A cached remote configuration and when its fetch started (ms since the epoch).
struct RemoteConfigSnapshot {
    RemoteConfigModel model;
    qint64 storedAtMs = 0;
};

/// Fetches the remote configuration document, keeps the last good copy in preferences for six
/// hours and always answers a usable model: fetched, else cached, else built-in defaults.
/// An empty endpoint (the default) turns fetching off.
class RemoteConfigService {
public:
    static const QString kPayloadKey;
    static const QString kUpdatedAtKey;
    static constexpr qint64 kMaxAgeMs = 21'600'000;

    /// The endpoint set at build time (CORVANE_REMOTE_CONFIG_URL), empty when none.
    static QString buildTimeEndpoint();

    RemoteConfigService() : m_endpoint(buildTimeEndpoint()) {}
    explicit RemoteConfigService(QString endpoint) : m_endpoint(std::move(endpoint)) {}

    const QString& endpoint() const { return m_endpoint; }

    /// Fetches when forced, when nothing is cached, or when the cache is older than six hours
    /// or dated in the future; a fetched model is stored. Never throws for network or parse
    /// problems; a preferences error while storing reaches the caller.
    QCoro::Task<RemoteConfigModel> hydrate(bool force) const;

    /// The cached snapshot, or nothing when absent or unreadable.
    std::optional<RemoteConfigSnapshot> loadSnapshot() const;

private:
    void saveCached(const RemoteConfigModel& model, qint64 storedAtMs) const;
    QCoro::Task<std::optional<RemoteConfigModel>> fetchRemote() const;

    QString m_endpoint;
};

} // namespace corvane
