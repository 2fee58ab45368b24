#pragma once

#include "core/multichain/payment_uri_parser.h"
#include "core/onramp/transak_service.h"
#include "models/nft_model.h"
#include "models/token_model.h"
#include "models/transaction_model.h"
#include "screens/deferred_module.h"
#include "ui_kit/navigation/route.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class Navigator;
class ProviderGraph;

/// One screen that App opens but whose code comes from another area: a typed factory and the
/// module that must be loaded before the screen is built. Until its area registers it, the
/// entry behaves as a module that failed to load: loading throws `ModuleLoadError` and the
/// screen's page shows the fallback view.
template <typename... Args>
class ScreenEntry {
public:
    using Factory = std::function<QWidget*(Args...)>;

    explicit ScreenEntry(QString name) : m_module(std::make_unique<DeferredModule>(name)), m_name(std::move(name))
    {
        m_module->setLoader(unavailableLoader(m_name));
    }

    const QString& name() const { return m_name; }

    /// Registers the screen; `loader` loads its module (empty: linked into App, loads at once).
    void registerScreen(Factory factory, DeferredModule::Loader loader = {})
    {
        m_factory = std::move(factory);
        m_linked = m_factory && !loader;
        m_module->setLoader(m_factory ? std::move(loader) : unavailableLoader(m_name));
    }
    bool isRegistered() const { return static_cast<bool>(m_factory); }

    DeferredModule& module() const { return *m_module; }
    QCoro::Task<void> load() const { return m_module->load(); }

    /// Whether `build` works now: registered and linked into App, or its module loaded.
    bool isReady() const { return m_factory && (m_linked || m_module->isLoaded()); }

    /// The screen, built now. Throws `ModuleLoadError` while the module is not loaded (a
    /// screen linked into App counts as loaded once registered).
    QWidget* build(Args... args) const
    {
        if (!isReady()) {
            throw ModuleLoadError(QStringLiteral("The screen %1 is not loaded").arg(m_name));
        }
        return m_factory(std::move(args)...);
    }

    /// A page builder for a route: the screen, or (not loaded, or throwing) the fallback view.
    Route::Builder pageBuilder(Args... args) const
    {
        return [this, args...]() -> QWidget* { return build(args...); };
    }

private:
    static DeferredModule::Loader unavailableLoader(QString name)
    {
        return [name]() -> QCoro::Task<void> {
            throw ModuleLoadError(QStringLiteral("The screen %1 is not part of this build").arg(name));
            co_return;
        };
    }

    std::unique_ptr<DeferredModule> m_module;
    QString m_name;
    Factory m_factory;
    bool m_linked = false;
};

/// The screens App opens across areas, one typed entry each. Areas register theirs as they
/// land; the program's entry registers the landed ones with the provider graph.
class ScreenRegistry {
public:
    static ScreenRegistry& instance();
    /// Test hook: every entry unregistered again.
    static void resetForTesting();

    // Send flow.
    ScreenEntry<std::optional<PaymentUriParseResult>, bool> unifiedSendWizardScreen{QStringLiteral("UnifiedSendWizardScreen")};
    /// The single-token send screen: token flag and the token's contract address.
    ScreenEntry<bool, std::optional<QString>> sendScreen{QStringLiteral("SendScreen")};
    // Asset and activity screens.
    ScreenEntry<> historyScreen{QStringLiteral("HistoryScreen")};
    ScreenEntry<TransactionModel> transactionDetailScreen{QStringLiteral("TransactionDetailScreen")};
    ScreenEntry<TokenModel> tokenDetailScreen{QStringLiteral("TokenDetailScreen")};
    /// Whether to open the add-by-contract sheet at start.
    ScreenEntry<bool> tokenManagementScreen{QStringLiteral("TokenManagementScreen")};
    ScreenEntry<> receiveScreen{QStringLiteral("ReceiveScreen")};
    ScreenEntry<> qrScannerScreen{QStringLiteral("QrScannerScreen")};
    /// Picker flag and optional chain id.
    ScreenEntry<bool, std::optional<qint64>> contactsScreen{QStringLiteral("ContactsScreen")};
    ScreenEntry<> nftScreen{QStringLiteral("NftScreen")};
    ScreenEntry<NftModel> nftDetailScreen{QStringLiteral("NftDetailScreen")};
    // Chain wallet screens.
    ScreenEntry<> bitcoinWalletScreen{QStringLiteral("BitcoinWalletScreen")};
    ScreenEntry<> solanaWalletScreen{QStringLiteral("SolanaWalletScreen")};
    ScreenEntry<> solanaStakingScreen{QStringLiteral("SolanaStakingScreen")};
    ScreenEntry<> tronWalletScreen{QStringLiteral("TronWalletScreen")};
    ScreenEntry<> suiWalletScreen{QStringLiteral("SuiWalletScreen")};
    // Swap and bridge.
    /// The token to receive, when the opener has one.
    ScreenEntry<std::optional<TokenModel>> swapScreen{QStringLiteral("SwapScreen")};
    ScreenEntry<> bridgeScreen{QStringLiteral("BridgeScreen")};
    // WalletConnect sessions: optional pairing link, pair at once.
    ScreenEntry<std::optional<QString>, bool> walletConnectScreen{QStringLiteral("WalletConnectScreen")};
    // dApp browser: initial URL, optional EVM account address, chain id.
    ScreenEntry<QString, std::optional<QString>, qint64> browserScreen{QStringLiteral("BrowserScreen")};
    ScreenEntry<> tokenApprovalManagerScreen{QStringLiteral("TokenApprovalManagerScreen")};
    ScreenEntry<> connectedDappsScreen{QStringLiteral("ConnectedDappsScreen")};
    // Fiat on-ramp.
    ScreenEntry<> buyCryptoScreen{QStringLiteral("BuyCryptoScreen")};
    /// Reached only from the buy page, which it replaces.
    ScreenEntry<> sellCryptoScreen{QStringLiteral("SellCryptoScreen")};
    /// The embedded purchase page: chain id, asset symbol, the purchase's service, wallet
    /// address, fiat amount and the fiat currency the user chose. Its module is the web engine.
    ScreenEntry<int, QString, TransakService, QString, double, std::optional<QString>> onRampScreen{
        QStringLiteral("OnRampScreen")};
    // Prices, portfolio and discovery.
    ScreenEntry<> discoverScreen{QStringLiteral("DiscoverScreen")};
    ScreenEntry<> pumpFunScreen{QStringLiteral("PumpFunScreen")};
    ScreenEntry<> portfolioAnalyticsScreen{QStringLiteral("PortfolioAnalyticsScreen")};
    ScreenEntry<> priceAlertsScreen{QStringLiteral("PriceAlertsScreen")};
    // Settings, security and backup.
    /// The settings hub.
    ScreenEntry<> settingsScreen{QStringLiteral("SettingsScreen")};
    ScreenEntry<> aboutSettingsScreen{QStringLiteral("AboutSettingsScreen")};
    /// The licences of the libraries the program is built with.
    ScreenEntry<> openSourceLicensesScreen{QStringLiteral("OpenSourceLicensesScreen")};
    ScreenEntry<> supportScreen{QStringLiteral("SupportScreen")};
    ScreenEntry<> backupSyncScreen{QStringLiteral("BackupSyncScreen")};
    ScreenEntry<> homeAssetsSettingsScreen{QStringLiteral("HomeAssetsSettingsScreen")};
    ScreenEntry<> networksSettingsScreen{QStringLiteral("NetworksSettingsScreen")};
    ScreenEntry<> backupRecoveryScreen{QStringLiteral("BackupRecoveryScreen")};
    ScreenEntry<> securityCenterScreen{QStringLiteral("SecurityCenterScreen")};
    ScreenEntry<> securitySettingsScreen{QStringLiteral("SecuritySettingsScreen")};
    ScreenEntry<> walletsSettingsScreen{QStringLiteral("WalletsSettingsScreen")};
    // Portfolio insights, whale tracker and tax reports.
    ScreenEntry<> insightsScreen{QStringLiteral("InsightsScreen")};
    ScreenEntry<> taxReportsScreen{QStringLiteral("TaxReportsScreen")};
    ScreenEntry<> whaleTrackerScreen{QStringLiteral("WhaleTrackerScreen")};
    ScreenEntry<> portfolioBrainScreen{QStringLiteral("PortfolioBrainScreen")};
    ScreenEntry<> smartAlertsScreen{QStringLiteral("SmartAlertsScreen")};
    // App services.
    ScreenEntry<> notificationsScreen{QStringLiteral("NotificationsScreen")};
    ScreenEntry<> notificationPreferencesScreen{QStringLiteral("NotificationPreferencesScreen")};
    ScreenEntry<> referralScreen{QStringLiteral("ReferralScreen")};
    // Start-up and onboarding screens that earlier parts open before their own land.
    ScreenEntry<> onboardingTourScreen{QStringLiteral("OnboardingTourScreen")};
    ScreenEntry<> onboardScreen{QStringLiteral("OnboardScreen")};
    ScreenEntry<> createWalletScreen{QStringLiteral("CreateWalletScreen")};
    ScreenEntry<> importWalletScreen{QStringLiteral("ImportWalletScreen")};
    /// The root view's first page: the admin configuration gate, which hands over to the splash.
    ScreenEntry<> adminConfigGate{QStringLiteral("AdminConfigGate")};
    /// The gate between a stored wallet and its home: locked-wallet screen, notices, home shell.
    ScreenEntry<> appShell{QStringLiteral("AppShell")};
    /// The unlocked wallet's home shell with its tabs.
    ScreenEntry<> homeShell{QStringLiteral("CorvaneRedesignShell")};
};

/// Registers the landed screens that read the graph's providers: the notification list and
/// preferences with its notification state, the referral screen with wallet state's
/// current EVM address. Providers are read when a screen is built, not now.
void registerLandedScreens(ScreenRegistry& registry, ProviderGraph& graph);

/// Opens `entry`'s screen on `navigator` the way every opener does: loads its module first
/// (at once when loaded), then, only while `opener` is still shown, pushes the screen with
/// the application's page route. A module that fails to load still gets its page, which then
/// shows the fallback view (and is loaded again on its next use). Null when `opener` went away
/// meanwhile.
template <typename... Args>
QCoro::Task<Route*> openScreen(const ScreenEntry<Args...>& entry, QPointer<Navigator> navigator,
                               QPointer<QWidget> opener, Args... args);

} // namespace corvane

#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/wallet_page_route.h"

namespace corvane {

namespace detail {
// The waiting half of `openScreen`. The entry is one of the process-wide registry's, which
// outlives every wait; it is held by pointer so that no temporary can stand in for it.
template <typename... Args>
QCoro::Task<Route*> openScreenAt(const ScreenEntry<Args...>* entry, QPointer<Navigator> navigator,
                                 QPointer<QWidget> opener, Args... args)
{
    const bool openerGiven = !opener.isNull();
    try {
        auto loading = entry->load();
        co_await std::move(loading);
    } catch (...) {
        // Shown as the fallback page below; the next use loads again.
    }
    if (!navigator || (openerGiven && (!opener || !opener->isVisible()))) co_return nullptr;
    co_return navigator->push(new WalletPageRoute(entry->pageBuilder(args...), entry->name()));
}
} // namespace detail

template <typename... Args>
QCoro::Task<Route*> openScreen(const ScreenEntry<Args...>& entry, QPointer<Navigator> navigator,
                               QPointer<QWidget> opener, Args... args)
{
    return detail::openScreenAt(&entry, std::move(navigator), std::move(opener), std::move(args)...);
}

} // namespace corvane
