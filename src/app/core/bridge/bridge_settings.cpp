#include "core/bridge/bridge_settings.h"

namespace corvane {

namespace {

BridgeStatusHosts& hostsHolder()
{
    static BridgeStatusHosts hosts;
    return hosts;
}

BridgeHubSettings& hubHolder()
{
    static BridgeHubSettings settings;
    return settings;
}

} // namespace

BridgeStatusHosts BridgeStatusHosts::current() { return hostsHolder(); }
void BridgeStatusHosts::setCurrent(const BridgeStatusHosts& hosts) { hostsHolder() = hosts; }
void BridgeStatusHosts::resetForTesting() { hostsHolder() = BridgeStatusHosts{}; }

bool BridgeHubSettings::isAcceptedPage(const QUrl& url)
{
    return url.isValid() && url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

BridgeHubSettings BridgeHubSettings::current() { return hubHolder(); }

void BridgeHubSettings::setCurrent(const BridgeHubSettings& settings)
{
    BridgeHubSettings& held = hubHolder();
    for (auto page : {&BridgeHubSettings::jumper, &BridgeHubSettings::deBridge, &BridgeHubSettings::portal,
                      &BridgeHubSettings::stargate, &BridgeHubSettings::across, &BridgeHubSettings::hop}) {
        if (isAcceptedPage(settings.*page)) held.*page = settings.*page;
    }
}

void BridgeHubSettings::resetForTesting() { hubHolder() = BridgeHubSettings{}; }

} // namespace corvane
