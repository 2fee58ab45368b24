#pragma once

#include "core/chain_registry.h"
#include "features/settings/rpc_health_check.h"
#include "models/chain_model.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace corvane {

class AdminConfigProvider;
class ProviderGraph;
class PullToRefresh;
class WalletProvider;

/// The networks page: the active network and its endpoint pool, the operator notice, the
/// non-EVM health banner, the built-in and custom networks with a health dot each, switching,
/// removing, and the custom network editor and ChainList import sheets. The only state it
/// keeps is its own health run's; everything else is read again from wallet state and the
/// admin configuration whenever either changes.
class NetworksSettingsScreen : public QWidget {
    Q_OBJECT
public:
    using RegistryHealth = QList<QPair<ChainFamily, ChainHealth>>;

    /// Where the screen reaches outside parts; the defaults are the program's.
    struct Options {
        /// The registry's family health; the process-wide registry's when empty.
        std::function<RegistryHealth()> registryHealth;
        /// Starts the registry's own endpoint check; the process-wide registry's when empty.
        std::function<QCoro::Task<void>()> validateRegistry;
        std::chrono::milliseconds healthTimeout = rpc_checks::kHealthTimeout;
        std::chrono::milliseconds probeTimeout = rpc_checks::kProbeTimeout;
        /// The chain list host of the import; the service's own when empty.
        QUrl chainListBaseUrl;
    };

    explicit NetworksSettingsScreen(ProviderGraph& graph, QWidget* parent = nullptr);
    NetworksSettingsScreen(ProviderGraph& graph, Options options, QWidget* parent = nullptr);

    /// Checks every network of wallet state at once. Returns at once while a run is going, and
    /// unless `force`, when the last completed run started less than 300 s ago.
    QCoro::Task<void> validateNetworkHealth(bool force = false);
    bool isHealthRunning() const { return m_healthRunning; }
    NetworkRpcHealthStatus healthOf(qint64 chainId) const { return m_health.value(chainId, NetworkRpcHealthStatus::unknown); }
    /// Completed health runs of this screen.
    int healthRuns() const { return m_healthRuns; }

    QCoro::Task<void> switchNetwork(ChainModel network);
    QCoro::Task<void> confirmDelete(ChainModel network);
    /// Opens the editor (a new network without `seed`); completes when it has closed.
    QCoro::Task<void> showNetworkEditor(std::optional<ChainModel> seed = std::nullopt);
    /// Opens the import sheet; completes when it has closed.
    QCoro::Task<void> showChainListImportSheet();
    void showNonEvmHealthSheet(RegistryHealth health);

    PullToRefresh* pullToRefresh() const { return m_pull; }
    const Options& options() const { return m_options; }
    WalletProvider* wallet() const;
    AdminConfigProvider* adminConfig() const;

    /// The banner text for `count` troubled families ("2 chains are degraded").
    static QString bannerText(int count);
    /// How many of Solana, Bitcoin, Tron and Sui are degraded or unreachable.
    static int troubledFamilies(const RegistryHealth& health);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRebuild();
    void rebuildContent();
    QWidget* networkCard(const ChainModel& network, bool selected, bool custom);
    QWidget* buildNonEvmHealthBanner(int count, RegistryHealth health);
    RegistryHealth currentRegistryHealth() const;

    Options m_options;
    QPointer<ProviderGraph> m_graph;
    QPointer<WalletProvider> m_wallet;
    QPointer<AdminConfigProvider> m_admin;
    QHash<qint64, NetworkRpcHealthStatus> m_health;
    std::optional<qint64> m_lastHealthRunMs;
    bool m_healthRunning = false;
    int m_healthRuns = 0;
    bool m_started = false;
    bool m_queued = false;
    bool m_dialogOpen = false;
    QVBoxLayout* m_holder = nullptr;
    QPointer<QWidget> m_content;
    PullToRefresh* m_pull = nullptr;
};

} // namespace corvane
