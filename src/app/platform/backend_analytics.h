#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

namespace corvane {

/// Analytics carries only text and numbers; the telemetry sink converts everything else.
using AnalyticsValue = std::variant<QString, qint64, double>;

struct AnalyticsParam {
    QString key;
    AnalyticsValue value;
    bool operator==(const AnalyticsParam&) const = default;
};

using AnalyticsParams = QList<AnalyticsParam>;

/// The back end's analytics event log. Behind the availability gate; nothing installs one
/// outside tests. `logEvent` may throw; the telemetry sink drops the event then.
class BackendAnalytics {
public:
    virtual ~BackendAnalytics() = default;

    /// Logs one event; `params` absent means the event carries no parameters at all.
    virtual QCoro::Task<void> logEvent(QString name, std::optional<AnalyticsParams> params) = 0;

    /// The installed facility, or null when none is installed.
    static std::shared_ptr<BackendAnalytics> acquire();
    static void install(std::shared_ptr<BackendAnalytics> analytics);
};

} // namespace corvane
