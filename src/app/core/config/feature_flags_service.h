#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace corvane {

struct RemoteConfigModel;

/// Switches for whole features; each carries its key text. A flag is on unless turned off.
enum class AppFeatureFlag {
    browser,
    walletConnect,
    nftModule,
    bridge,
    buyCrypto,
    buyLiveQuotes,
    buyLiveSettlement,
    swapEngineV2,
    swapLiveQuotes,
    swapLiveExecution,
    bridgeLiveQuotes,
    bridgeLiveExecution,
    securityCenterAdvanced,
    premiumAnalytics,
    premiumLiveIntelligence,
    solana,
    bitcoin,
    tron,
    sui,
};

/// Map from flag key to value; a missing key counts as on.
using FeatureFlagMap = QMap<QString, bool>;

/// The flag's key, e.g. "bridge_enabled".
QString featureFlagKey(AppFeatureFlag flag);
/// Every flag in declaration order.
const QList<AppFeatureFlag>& allFeatureFlags();

/// Stateless flag resolution.
class FeatureFlagsService {
public:
    /// Every flag key set to true.
    static FeatureFlagMap allOn();
    /// All on, overlaid by the model's flags, then by `localOverrides` when given.
    FeatureFlagMap resolveFlags(const RemoteConfigModel& model,
                                const std::optional<FeatureFlagMap>& localOverrides = std::nullopt) const;
    /// The map's value for the flag, true when missing.
    bool isEnabled(AppFeatureFlag flag, const FeatureFlagMap& flags) const;
};

} // namespace corvane
