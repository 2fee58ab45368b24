#include "core/firebase/crashlytics_service.h"

#include "core/firebase/firebase_service.h"
#include "core/observability/app_error_hooks.h"
#include "utils/errors.h"
#include "utils/log_redactor.h"
#include "utils/logger.h"

namespace corvane {

namespace {

// Stack traces are cut later than messages: their use is the whole chain of frames.
constexpr int kStackTraceLimit = 4000;

const QString kFrameworkPrefix = QStringLiteral("UI framework error: ");
const QString kDispatcherPrefix = QStringLiteral("Platform dispatcher error: ");
const QString kWorkerPrefix = QStringLiteral("Main worker error: ");
const QString kWorkerPlaceholder = QStringLiteral("UnknownWorkerError");

/// An uncaught error of the main worker, known only by its text.
class WorkerError : public AppError {
public:
    using AppError::AppError;
    const char* kind() const noexcept override { return "WorkerError"; }
};

std::unique_ptr<CrashlyticsService>& slot()
{
    static std::unique_ptr<CrashlyticsService> s;
    return s;
}

std::optional<QString> cleanStack(const std::optional<QString>& stack)
{
    if (!stack) return std::nullopt;
    return LogRedactor::sanitize(*stack, kStackTraceLimit);
}

} // namespace

CrashlyticsService& CrashlyticsService::instance()
{
    auto& s = slot();
    if (!s) s.reset(new CrashlyticsService());
    return *s;
}

void CrashlyticsService::resetForTesting() { slot().reset(); }

void CrashlyticsService::record(CrashReport report)
{
    if (!m_enabled || !m_reporter) return;
    try {
        m_reporter->record(report);
    } catch (...) {
        // Sending is not observed; neither is a reporter that refuses.
    }
}

QCoro::Task<void> CrashlyticsService::setup()
{
    if (!FirebaseService::isAvailable()) co_return;
    try {
        if (!m_reporter) m_reporter = BackendCrashReporter::acquire();
        const std::shared_ptr<BackendCrashReporter> reporter = m_reporter;
        if (!reporter) co_return;
        auto setCollectionEnabledTask = reporter->setCollectionEnabled(true);
        co_await std::move(setCollectionEnabledTask);
        m_enabled = true;

        // The hooks reach the service through instance(): a hook outlives any one call.
        AppErrorHooks::setFrameworkHook([](const FrameworkErrorDetails& details) {
            const QString description = LogRedactor::sanitize(details.description);
            Logger::error(kFrameworkPrefix + description);
            CrashReport report;
            report.errorKind = details.errorKind;
            report.errorText = description;
            report.stackTrace = cleanStack(details.stackTrace);
            report.reason = LogRedactor::sanitize(details.context);
            report.fatal = false;
            CrashlyticsService::instance().record(report);
        });

        AppErrorHooks::setDispatcherHook([](std::exception_ptr error, std::optional<QString> stackTrace) {
            const QString text = LogRedactor::sanitize(errorTextForm(error));
            Logger::error(kDispatcherPrefix + text);
            CrashReport report;
            report.errorKind = errorKindName(error);
            report.errorText = text;
            report.stackTrace = cleanStack(stackTrace);
            report.fatal = true;
            CrashlyticsService::instance().record(report);
            return true;
        });

        Logger::setHook([](const LoggedError& error, const std::optional<QString>& stackTrace) {
            CrashReport report;
            report.errorKind = error.kind;
            report.errorText = LogRedactor::sanitize(error.text);
            report.stackTrace = cleanStack(stackTrace);
            report.fatal = false;
            CrashlyticsService::instance().record(report);
        });

        AppErrorHooks::setMainWorkerErrorListener([](std::optional<QString> errorText, std::optional<QString> stackTrace) {
            const QString text = errorText && !errorText->isEmpty() ? *errorText : kWorkerPlaceholder;
            Logger::error(kWorkerPrefix + LogRedactor::sanitize(text), std::make_exception_ptr(WorkerError(text)),
                          stackTrace);
        });
    } catch (...) {
        // Set-up ends here; what was already installed stays.
    }
}

} // namespace corvane
