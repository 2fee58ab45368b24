#pragma once

#include "core/observability/telemetry_event.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

/// Fire-and-forget telemetry. Any code names an event, attaches a few parameters and calls
/// `track`; nothing is stored or shown locally, and the only way out of the process is the
/// optional back end's analytics (`FirebaseAnalyticsService`), behind the availability gate.
/// With the gate shut (always, in this system) every event is dropped without a trace.
///
/// Parameters are cleaned twice before they can leave: here every text value passes
/// `LogRedactor::sanitize` with a maximum of 100 characters; the sink then drops keys that
/// look like secrets. Never throws to its callers.
class TelemetryService {
public:
    static TelemetryService& instance();

    /// Cleans the parameters and forwards the event; returns at once. Events sent while the
    /// analytics sink is still being brought up are forwarded in call order once it is up.
    void track(TelemetryEvent event, TelemetryParams params = {}) noexcept;

    /// `providerDegraded` with `provider` (the RPC client's sanitised endpoint URL) and
    /// `latency_ms` = 3001.
    void trackProviderDegraded(const QString& provider) noexcept;
    /// `providerFailed` with `provider` and `error_class` (the caught error's type name).
    void trackProviderFailed(const QString& errorClass, const QString& provider) noexcept;
    /// `swapQuoteFailed` with `provider` and `error_class`.
    void trackSwapQuoteFailed(const QString& errorClass, const QString& provider) noexcept;
    /// `swapExecuted` with `provider` and `mode` ("live", or the other execution mode's name).
    void trackSwapExecuted(const QString& mode, const QString& provider) noexcept;
    /// `offlineRecovered` with `duration_seconds`.
    void trackOfflineRecovered(qint64 seconds) noexcept;
    /// `remoteConfigFetchSuccess` with `success`, and `schema_version` / `error_class` only
    /// when given.
    void trackRemoteConfigResult(bool success, std::optional<int> schemaVersion = std::nullopt,
                                 std::optional<QString> errorClass = std::nullopt) noexcept;
    /// `uncaughtException` with `error_class` and `context` ("zoned_guarded",
    /// "flutter_framework" or "platform_dispatcher"). Only the type name leaves, never the
    /// error's text.
    void trackUncaughtException(const QString& context, const QString& errorClass) noexcept;
    /// `authUnlockFailed` with `method` and `reason`.
    void trackAuthFailed(const QString& method, const QString& reason) noexcept;
    /// `txReplacementSuccess` or `txReplacementFailed` with `type` ("cancel" or "speed_up")
    /// and `error_class` (empty on success).
    void trackTxReplacement(const QString& errorClass, bool success, const QString& type) noexcept;

    /// How the analytics sink is brought up: completes when it is ready, throws when it
    /// cannot be. A failed bring-up is final for the process: later events are dropped.
    using SinkBringUp = std::function<QCoro::Task<void>()>;

    /// Test hook: a fresh service whose sink is brought up by `bringUp` (the default when
    /// empty).
    static void resetForTesting(SinkBringUp bringUp = {});

private:
    struct SinkState;
    explicit TelemetryService(SinkBringUp bringUp);
    static QCoro::Task<void> bringUpSink(std::shared_ptr<SinkState> sink);

    std::shared_ptr<SinkState> m_sink;
};

} // namespace corvane
