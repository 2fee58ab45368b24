#include "services/launchpad_settings.h"

#include "core/token_discovery_service.h"

namespace corvane {

namespace {

struct Extra {
    QUrl mirrorBase{QStringLiteral("https://frontend-api-v2.pump.fun")};
    QUrl legacyBase{QStringLiteral("https://frontend-api.pump.fun")};
    QUrl siteBase{QStringLiteral("https://pump.fun")};
    QString domain{QStringLiteral("pump.fun")};
};

Extra& extra()
{
    static Extra e;
    return e;
}

} // namespace

LaunchpadSettings LaunchpadSettings::current()
{
    const TokenDiscoveryService::Settings discovery = TokenDiscoveryService::defaultSettings();
    const Extra& e = extra();
    return {discovery.launchpadDisplayName, discovery.launchpadBase, e.mirrorBase, e.legacyBase, e.siteBase, e.domain};
}

void LaunchpadSettings::setCurrent(const LaunchpadSettings& settings)
{
    TokenDiscoveryService::Settings discovery = TokenDiscoveryService::defaultSettings();
    discovery.launchpadDisplayName = settings.displayName;
    discovery.launchpadBase = settings.apiBase;
    TokenDiscoveryService::setDefaultSettings(discovery);
    extra() = Extra{settings.mirrorBase, settings.legacyBase, settings.siteBase, settings.domain};
}

void LaunchpadSettings::resetForTesting()
{
    TokenDiscoveryService::resetDefaultSettingsForTesting();
    extra() = Extra{};
}

} // namespace corvane
