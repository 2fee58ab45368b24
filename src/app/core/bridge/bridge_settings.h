#pragma once

#include <QString>
#include <QUrl>

namespace corvane {

/// Where the three bridge status interfaces live. The paths and query keys are fixed; only
/// the hosts are settings (tests point them at local stand-ins).
struct BridgeStatusHosts {
    QString lifiBaseUrl = QStringLiteral("https://li.quest");
    QString socketBaseUrl = QStringLiteral("https://api.socket.tech");
    QString acrossBaseUrl = QStringLiteral("https://app.across.to");

    static BridgeStatusHosts current();
    static void setCurrent(const BridgeStatusHosts& hosts);
    static void resetForTesting();

    bool operator==(const BridgeStatusHosts&) const = default;
};

/// The start pages of the six bridge web applications the bridge hub opens in the in-app
/// browser. Only https pages are taken: `setCurrent` keeps the present page for any other.
struct BridgeHubSettings {
    QUrl jumper{QStringLiteral("https://jumper.exchange/")};
    QUrl deBridge{QStringLiteral("https://app.debridge.finance/")};
    QUrl portal{QStringLiteral("https://portalbridge.com/")};
    QUrl stargate{QStringLiteral("https://stargate.finance/bridge")};
    QUrl across{QStringLiteral("https://app.across.to/bridge")};
    QUrl hop{QStringLiteral("https://app.hop.exchange/#/send")};

    static BridgeHubSettings current();
    static void setCurrent(const BridgeHubSettings& settings);
    static void resetForTesting();
    /// A valid https address with a host.
    static bool isAcceptedPage(const QUrl& url);

    bool operator==(const BridgeHubSettings&) const = default;
};

} // namespace corvane
