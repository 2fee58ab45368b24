#include "core/observability/telemetry_service.h"

#include "core/firebase/firebase_analytics_service.h"
#include "utils/log_redactor.h"

#include <QMetaType>

namespace corvane {

struct TelemetryService::SinkState {
    enum class Stage { absent, pending, ready, failed };
    Stage stage = Stage::absent;
    SinkBringUp bringUp;
    QList<QPair<TelemetryEvent, TelemetryParams>> waiting;
};

namespace {

constexpr int kTextLimit = 100;

std::unique_ptr<TelemetryService>& slot()
{
    static std::unique_ptr<TelemetryService> s;
    return s;
}

bool isNumberOrBool(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// First cleaning stage. Besides text, every value of another kind is turned into its text
// form and redacted here too, so no text form can reach analytics unredacted.
TelemetryParams cleanFirstStage(const TelemetryParams& params)
{
    TelemetryParams cleaned;
    cleaned.reserve(params.size());
    for (const TelemetryParam& param : params) {
        if (isNumberOrBool(param.value)) {
            cleaned.append(param);
        } else {
            cleaned.append({param.key, LogRedactor::sanitize(param.value.toString(), kTextLimit)});
        }
    }
    return cleaned;
}

void forward(TelemetryEvent event, TelemetryParams params)
{
    // Not awaited: the sink completes normally in every case and its outcome is nobody's
    // concern here.
    FirebaseAnalyticsService::instance().track(event, std::move(params));
}

QCoro::Task<void> defaultBringUp()
{
    FirebaseAnalyticsService::instance();  // created lazily; creating it touches nothing
    co_return;
}

} // namespace

TelemetryService::TelemetryService(SinkBringUp bringUp) : m_sink(std::make_shared<SinkState>())
{
    m_sink->bringUp = bringUp ? std::move(bringUp) : SinkBringUp(&defaultBringUp);
}

TelemetryService& TelemetryService::instance()
{
    auto& s = slot();
    if (!s) s.reset(new TelemetryService({}));
    return *s;
}

QCoro::Task<void> TelemetryService::bringUpSink(std::shared_ptr<SinkState> sink)
{
    try {
        auto bringUpTask = sink->bringUp();
        co_await std::move(bringUpTask);
    } catch (...) {
        sink->stage = SinkState::Stage::failed;
        sink->waiting.clear();
        co_return;
    }
    sink->stage = SinkState::Stage::ready;
    const auto waiting = std::exchange(sink->waiting, {});
    for (const auto& [event, params] : waiting) forward(event, params);
}

void TelemetryService::resetForTesting(SinkBringUp bringUp) { slot().reset(new TelemetryService(std::move(bringUp))); }

void TelemetryService::track(TelemetryEvent event, TelemetryParams params) noexcept
{
    try {
        TelemetryParams cleaned = cleanFirstStage(params);
        switch (m_sink->stage) {
        case SinkState::Stage::failed:
            return;
        case SinkState::Stage::ready:
            forward(event, std::move(cleaned));
            return;
        case SinkState::Stage::pending:
            m_sink->waiting.append({event, std::move(cleaned)});
            return;
        case SinkState::Stage::absent:
            m_sink->stage = SinkState::Stage::pending;
            m_sink->waiting.append({event, std::move(cleaned)});
            bringUpSink(m_sink);
            return;
        }
    } catch (...) {
        // Telemetry never fails its caller.
    }
}

void TelemetryService::trackProviderDegraded(const QString& provider) noexcept
{
    track(TelemetryEvent::providerDegraded, {{QStringLiteral("provider"), provider}, {QStringLiteral("latency_ms"), 3001}});
}

void TelemetryService::trackProviderFailed(const QString& errorClass, const QString& provider) noexcept
{
    track(TelemetryEvent::providerFailed,
          {{QStringLiteral("provider"), provider}, {QStringLiteral("error_class"), errorClass}});
}

void TelemetryService::trackSwapQuoteFailed(const QString& errorClass, const QString& provider) noexcept
{
    track(TelemetryEvent::swapQuoteFailed,
          {{QStringLiteral("provider"), provider}, {QStringLiteral("error_class"), errorClass}});
}

void TelemetryService::trackSwapExecuted(const QString& mode, const QString& provider) noexcept
{
    track(TelemetryEvent::swapExecuted, {{QStringLiteral("provider"), provider}, {QStringLiteral("mode"), mode}});
}

void TelemetryService::trackOfflineRecovered(qint64 seconds) noexcept
{
    track(TelemetryEvent::offlineRecovered, {{QStringLiteral("duration_seconds"), seconds}});
}

void TelemetryService::trackRemoteConfigResult(bool success, std::optional<int> schemaVersion,
                                               std::optional<QString> errorClass) noexcept
{
    TelemetryParams params = {{QStringLiteral("success"), success}};
    if (schemaVersion) params.append({QStringLiteral("schema_version"), *schemaVersion});
    if (errorClass) params.append({QStringLiteral("error_class"), *errorClass});
    track(TelemetryEvent::remoteConfigFetchSuccess, std::move(params));
}

void TelemetryService::trackUncaughtException(const QString& context, const QString& errorClass) noexcept
{
    track(TelemetryEvent::uncaughtException,
          {{QStringLiteral("error_class"), errorClass}, {QStringLiteral("context"), context}});
}

void TelemetryService::trackAuthFailed(const QString& method, const QString& reason) noexcept
{
    track(TelemetryEvent::authUnlockFailed, {{QStringLiteral("method"), method}, {QStringLiteral("reason"), reason}});
}

void TelemetryService::trackTxReplacement(const QString& errorClass, bool success, const QString& type) noexcept
{
    track(success ? TelemetryEvent::txReplacementSuccess : TelemetryEvent::txReplacementFailed,
          {{QStringLiteral("type"), type}, {QStringLiteral("error_class"), errorClass}});
}

} // namespace corvane
