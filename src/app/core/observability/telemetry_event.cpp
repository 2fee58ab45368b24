#include "core/observability/telemetry_event.h"

namespace corvane {

QString telemetryEventName(TelemetryEvent event)
{
    switch (event) {
    case TelemetryEvent::authUnlockAttempted: return QStringLiteral("authUnlockAttempted");
    case TelemetryEvent::authUnlockSuccess: return QStringLiteral("authUnlockSuccess");
    case TelemetryEvent::authUnlockFailed: return QStringLiteral("authUnlockFailed");
    case TelemetryEvent::authPolicyOverride: return QStringLiteral("authPolicyOverride");
    case TelemetryEvent::buyRedirectInitiated: return QStringLiteral("buyRedirectInitiated");
    case TelemetryEvent::offlineDetected: return QStringLiteral("offlineDetected");
    case TelemetryEvent::offlineRecovered: return QStringLiteral("offlineRecovered");
    case TelemetryEvent::providerDegraded: return QStringLiteral("providerDegraded");
    case TelemetryEvent::providerFailed: return QStringLiteral("providerFailed");
    case TelemetryEvent::remoteConfigFetchSuccess: return QStringLiteral("remoteConfigFetchSuccess");
    case TelemetryEvent::startupSlow: return QStringLiteral("startupSlow");
    case TelemetryEvent::startupValidationWarning: return QStringLiteral("startupValidationWarning");
    case TelemetryEvent::swapQuoteRequested: return QStringLiteral("swapQuoteRequested");
    case TelemetryEvent::swapQuoteFailed: return QStringLiteral("swapQuoteFailed");
    case TelemetryEvent::swapExecuted: return QStringLiteral("swapExecuted");
    case TelemetryEvent::txReplacementAttempted: return QStringLiteral("txReplacementAttempted");
    case TelemetryEvent::txReplacementSuccess: return QStringLiteral("txReplacementSuccess");
    case TelemetryEvent::txReplacementFailed: return QStringLiteral("txReplacementFailed");
    case TelemetryEvent::uncaughtException: return QStringLiteral("uncaughtException");
    }
    return QStringLiteral("unknown");
}

} // namespace corvane
