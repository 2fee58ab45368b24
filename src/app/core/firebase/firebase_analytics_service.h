#pragma once

#include "core/observability/telemetry_event.h"
#include "platform/backend_analytics.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace corvane {

/// The telemetry sink: forwards events to the optional back end's analytics, behind the
/// availability gate. Callers go through `TelemetryService`, which has already redacted text.
class FirebaseAnalyticsService {
public:
    static FirebaseAnalyticsService& instance();

    /// With the gate shut, returns at once touching nothing. Otherwise cleans the parameters
    /// (`cleanParams`) and logs the event under its name. Completes normally in every case.
    QCoro::Task<void> track(TelemetryEvent event, TelemetryParams params);

    /// Second cleaning stage: drops keys whose lower-case form contains "mnemonic", "private",
    /// "privatekey", "seed", "secret", "password", "passphrase" or "keystore"; booleans become
    /// 1 or 0, integers and reals pass, text passes, anything else becomes its redacted text
    /// form. Nothing when the input is empty or nothing is left.
    static std::optional<AnalyticsParams> cleanParams(const TelemetryParams& params);

    /// Test hook: forgets the acquired analytics client.
    static void resetForTesting();

private:
    FirebaseAnalyticsService() = default;

    std::shared_ptr<BackendAnalytics> m_client;
};

} // namespace corvane
