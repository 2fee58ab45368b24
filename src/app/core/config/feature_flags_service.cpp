#include "core/config/feature_flags_service.h"

#include "core/config/remote_config_model.h"

#include <array>

namespace corvane {

namespace {
constexpr std::array<const char*, 19> kKeys = {
    "browser_enabled",
    "walletconnect_enabled",
    "nft_module_enabled",
    "bridge_enabled",
    "buy_crypto_enabled",
    "buy_live_quotes_enabled",
    "buy_live_settlement_enabled",
    "swap_engine_v2_enabled",
    "swap_live_quotes_enabled",
    "swap_live_execution_enabled",
    "bridge_live_quotes_enabled",
    "bridge_live_execution_enabled",
    "security_center_advanced_enabled",
    "premium_analytics_enabled",
    "premium_live_intelligence_enabled",
    "solana_enabled",
    "bitcoin_enabled",
    "tron_enabled",
    "sui_enabled",
};
} // namespace

QString featureFlagKey(AppFeatureFlag flag)
{
    return QString::fromLatin1(kKeys.at(static_cast<std::size_t>(flag)));
}

const QList<AppFeatureFlag>& allFeatureFlags()
{
    static const QList<AppFeatureFlag> flags = [] {
        QList<AppFeatureFlag> list;
        for (std::size_t i = 0; i < kKeys.size(); ++i) list.append(static_cast<AppFeatureFlag>(i));
        return list;
    }();
    return flags;
}

FeatureFlagMap FeatureFlagsService::allOn()
{
    FeatureFlagMap map;
    for (const char* key : kKeys) map.insert(QString::fromLatin1(key), true);
    return map;
}

FeatureFlagMap FeatureFlagsService::resolveFlags(const RemoteConfigModel& model,
                                                 const std::optional<FeatureFlagMap>& localOverrides) const
{
    FeatureFlagMap map = allOn();
    for (auto it = model.featureFlags.constBegin(); it != model.featureFlags.constEnd(); ++it) map.insert(it.key(), it.value());
    if (localOverrides) {
        for (auto it = localOverrides->constBegin(); it != localOverrides->constEnd(); ++it) map.insert(it.key(), it.value());
    }
    return map;
}

bool FeatureFlagsService::isEnabled(AppFeatureFlag flag, const FeatureFlagMap& flags) const
{
    return flags.value(featureFlagKey(flag), true);
}

} // namespace corvane
