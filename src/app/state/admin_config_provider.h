#pragma once

#include "core/config/admin_config_model.h"
#include "models/chain_model.h"
#include "models/discovered_token_model.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <memory>
#include <optional>

namespace corvane {

/// The admin configuration in force, for the whole process. Applying a configuration pushes
/// its parts into their holders (swap fee settings, chain RPC registry, API-key store, brand
/// colour) and emits `changed()` once. Created with the built-in default, pushing nothing.
class AdminConfigProvider : public QObject {
    Q_OBJECT
public:
    explicit AdminConfigProvider(QObject* parent = nullptr);

    const AdminConfigModel& config() const { return *m_config; }
    std::shared_ptr<const AdminConfigModel> sharedConfig() const { return m_config; }

    /// Takes `model` into use. The very record already in force (the same object) has no
    /// effect; an equal but separate one is applied again. Null is ignored. API keys are saved
    /// to the secure store in the background; a blank key leaves the stored one, and save
    /// failures are dropped. Never throws.
    void applyConfig(std::shared_ptr<const AdminConfigModel> model);

    /// The configuration's "supported_chains", or nothing when it names none.
    std::optional<QSet<qint64>> supportedChainIds() const;
    /// True without a restriction, for the current chain, or for a listed chain.
    bool isChainAllowed(qint64 chainId, std::optional<qint64> currentChainId = std::nullopt) const;
    /// The allowed networks, order kept.
    QList<ChainModel> visibleNetworks(const QList<ChainModel>& networks, std::optional<qint64> currentChainId) const;

    /// Campaigns live at the clock's current time, in document order.
    QList<CampaignConfig> activeCampaigns() const;
    /// The live campaigns of type "promo_banner".
    QList<CampaignConfig> activePromoBanners() const;

    /// Operator, featured and discovered tokens of `chainId` (see mergeDiscoverTokensForChain).
    QList<DiscoveredTokenModel> mergedDiscoverTokensForChain(const QList<DiscoveredTokenModel>& discovered,
                                                             qint64 chainId) const;

Q_SIGNALS:
    void changed();

private:
    void applySwapFeeConfig(const AdminConfigModel& model);
    void applyChainRpcRegistry(const AdminConfigModel& model);
    void applyApiKeys(const AdminConfigModel& model);

    std::shared_ptr<const AdminConfigModel> m_config;
};

} // namespace corvane
