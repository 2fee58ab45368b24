#pragma once

#include "platform/backend_crash_reporter.h"

#include <QCoro/QCoroTask>
#include <memory>

namespace corvane {

/// Routes the program's uncaught errors and every `Logger::error` into the optional back end's
/// crash reporting, when the back end is available. Every text that goes into a report passes
/// `LogRedactor::sanitize` first; nothing raw leaves.
class CrashlyticsService {
public:
    static CrashlyticsService& instance();

    /// With the gate shut: returns at once and the start-up error hooks stay in place.
    /// Otherwise switches collection on, then installs its framework and dispatcher hooks
    /// (`AppErrorHooks`), the `Logger` hook and the main-worker listener. A failing step ends
    /// set-up; steps already done stay. Never throws; calling it again installs them again.
    QCoro::Task<void> setup();

    /// Whether crash collection has been switched on.
    bool isEnabled() const { return m_enabled; }

    /// Test hook: a fresh service (the hooks it installed stay; reset those separately).
    static void resetForTesting();

private:
    CrashlyticsService() = default;
    void record(CrashReport report);

    bool m_enabled = false;
    std::shared_ptr<BackendCrashReporter> m_reporter;
};

} // namespace corvane
