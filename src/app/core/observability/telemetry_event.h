#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace corvane {

/// The closed list of telemetry events. Analytics receives the member's name exactly as
/// written here (`telemetryEventName`).
enum class TelemetryEvent {
    authUnlockAttempted,
    authUnlockSuccess,
    authUnlockFailed,
    authPolicyOverride,
    buyRedirectInitiated,
    offlineDetected,
    offlineRecovered,
    providerDegraded,
    providerFailed,
    remoteConfigFetchSuccess,
    startupSlow,
    startupValidationWarning,
    swapQuoteRequested,
    swapQuoteFailed,
    swapExecuted,
    txReplacementAttempted,
    txReplacementSuccess,
    txReplacementFailed,
    uncaughtException,
};

/// "authUnlockAttempted", "providerFailed", ...
QString telemetryEventName(TelemetryEvent event);

/// One event parameter. Values are text, integers, floating-point numbers or booleans; any
/// other kind travels as its text form (redacted like text).
struct TelemetryParam {
    QString key;
    QVariant value;
    bool operator==(const TelemetryParam&) const = default;
};

/// Parameters in the order the sender gives them.
using TelemetryParams = QList<TelemetryParam>;

} // namespace corvane
