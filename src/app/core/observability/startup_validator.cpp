#include "core/observability/startup_validator.h"

#include "core/config/api_key_repository.h"
#include "core/config/remote_config_service.h"
#include "core/observability/telemetry_service.h"
#include "platform/clock.h"

#include <QStringList>
#include <functional>

namespace corvane {

namespace {

std::optional<qint64>& launch()
{
    static std::optional<qint64> instant;
    return instant;
}

bool& reported()
{
    static bool flag = false;
    return flag;
}

enum class Severity { warning, info };

using StoredKeyReader = QCoro::Task<QString> (*)();

struct EnvCheck {
    const char* name;
    QString (*buildValue)();  // the value the build carries, if the build can carry one
    Severity severity;
    // Why a missing setting matters; kept for whoever reads diagnostics here, never sent.
    const char* consequence;
    StoredKeyReader storedKey;  // a stored API key that also satisfies the check, if any
};

const EnvCheck kChecks[] = {
    {"REMOTE_CONFIG_URL", &RemoteConfigService::buildTimeEndpoint, Severity::warning, "Remote feature flags and config will use hardcoded defaults.", nullptr},
    {"REOWN_PROJECT_ID", nullptr, Severity::warning, "WalletConnect / dApp connections will be unavailable.", nullptr},
    {"ETHERSCAN_API_KEY", nullptr, Severity::warning, "Ethereum transaction history may be rate-limited.",
     &ApiKeyRepository::getEtherscanKey},
    {"ZEROX_API_KEY", nullptr, Severity::warning, "0x swap quotes will be unavailable; swaps may fall back to 1inch only.",
     nullptr},
    {"MORALIS_API_KEY", nullptr, Severity::info, "NFT metadata fetching will be disabled.", &ApiKeyRepository::getMoralisApiKey},
    {"MOONPAY_API_KEY", nullptr, Severity::info, "MoonPay fiat on-ramp will be unavailable.",
     &ApiKeyRepository::getMoonPayApiKey},
};

QCoro::Task<bool> isConfigured(EnvCheck check)
{
    if (check.buildValue && !check.buildValue().trimmed().isEmpty()) co_return true;
    if (!check.storedKey) co_return false;
    try {
        auto reading = check.storedKey();
        const QString stored = co_await std::move(reading);
        co_return !stored.trimmed().isEmpty();
    } catch (...) {
        co_return false;
    }
}

} // namespace

void StartupValidator::setLaunchInstant(qint64 msSinceEpoch) { launch() = msSinceEpoch; }

std::optional<qint64> StartupValidator::launchInstant() { return launch(); }

void StartupValidator::resetForTesting()
{
    launch().reset();
    reported() = false;
}

void StartupValidator::reportFirstFrameRendered()
{
    if (reported() || !launch()) return;
    // Marked before measuring so that no second call can ever report.
    reported() = true;
    const qint64 elapsed = Clock::instance().nowMs() - *launch();
    if (elapsed > slowStartThresholdMs) {
        TelemetryService::instance().track(TelemetryEvent::startupSlow, {{QStringLiteral("duration_ms"), elapsed}});
    }
}

QCoro::Task<void> StartupValidator::run()
{
    QStringList warnings;
    QStringList infos;
    for (const EnvCheck& check : kChecks) {
        const bool configured = co_await isConfigured(check);
        if (configured) continue;
        (check.severity == Severity::warning ? warnings : infos).append(QString::fromUtf8(check.name));
    }
    if (warnings.isEmpty() && infos.isEmpty()) co_return;
    TelemetryParams params;
    if (!warnings.isEmpty()) params.append({QStringLiteral("missing_warnings"), warnings.join(QLatin1Char(','))});
    if (!infos.isEmpty()) params.append({QStringLiteral("missing_infos"), infos.join(QLatin1Char(','))});
    params.append({QStringLiteral("build_mode"), QStringLiteral("release")});
    TelemetryService::instance().track(TelemetryEvent::startupValidationWarning, std::move(params));
}

} // namespace corvane
