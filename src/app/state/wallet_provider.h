#pragma once

#include "core/bitcoin/btc_wallet_service.h"
#include "core/config/admin_config_model.h"
#include "core/crypto/secret_bytes.h"
#include "core/evm/evm_private_key.h"
#include "core/multichain/chain_adapter_registry.h"
#include "core/multichain/chain_family.h"
#include "core/network_service.h"
#include "core/nft_service.h"
#include "core/portfolio_history_service.h"
#include "core/price/composite_price_service.h"
#include "core/price_service.h"
#include "core/notifications/notification_center_service.h"
#include "core/pending_tx_service.h"
#include "core/repositories/wallet_preferences_repository.h"
#include "core/rpc_service.h"
#include "core/solana/solana_wallet_service.h"
#include "core/sui/sui_wallet_service.h"
#include "core/tenderly_simulation_service.h"
#include "core/token_discovery_service.h"
#include "core/token_metadata_cache_service.h"
#include "core/transaction_service.h"
#include "core/tron/tron_wallet_service.h"
#include "core/vault_service.h"
#include "models/btc_account_model.h"
#include "models/chain_model.h"
#include "models/discovered_token_model.h"
#include "models/gas_fee_suggestion.h"
#include "models/nft_model.h"
#include "models/pending_transaction_model.h"
#include "models/token_approval_model.h"
#include "models/token_model.h"
#include "models/transaction_model.h"
#include "platform/local_authentication.h"
#include "state/current_evm_address.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AdminConfigProvider;
class NotificationProvider;

/// The state of the wallet's data as screens show it.
enum class WalletDataState { idle, loading, loaded, partialError, networkError, vaultCorrupted };
/// "WalletDataState." followed by the value's name.
QString toString(WalletDataState state);

/// Durations and hooks that tests shorten or replace; the defaults are the product's.
/// Each area adds its own entries to its own block.
struct WalletProviderOptions {
    // ---- chains, networks and RPC health --------------------------------------------
    /// RPC health callbacks closer together than this to the last handled one are
    /// dropped (the last one handled more than 299,999 µs ago lets the next through).
    std::chrono::milliseconds rpcHealthEventWindow{300};
    /// Applied to every RPC client this object builds, before first use (tests shorten
    /// the retry delays).
    std::function<void(RpcService&)> rpcTuning{};

    // ---- bootstrap, unlock, lock and app lifecycle -----------------------------------

    // ---- device authentication and back-off ------------------------------------------

    // ---- wallet creation, import, accounts, backup and removal -----------------------

    // ---- refresh passes and polling --------------------------------------------------

    // ---- balance loading and token rows ----------------------------------------------

    // ---- token sets, discovery and visible rows --------------------------------------

    // ---- prices and portfolio values -------------------------------------------------

    // ---- market alerts and portfolio widget updates ----------------------------------
    /// Replaces the portfolio widget bridge's update (tests watch what it is handed).
    std::function<QCoro::Task<void>(QStringList topHoldings, double change24h, double totalValue)>
        portfolioWidgetUpdate{};

    // ---- gas suggestions and their cache ---------------------------------------------

    // ---- sends, previews and signing -------------------------------------------------

    // ---- recording broadcast transactions --------------------------------------------

    // ---- pending monitor -------------------------------------------------------------

    // ---- speed-up and cancel ---------------------------------------------------------

    // ---- activity history ------------------------------------------------------------

    // ---- token approvals and NFT loading ---------------------------------------------
};

/// The one wallet state object: the unlocked EVM key, the accounts, the selected chain with its
/// RPC client, balances, prices, tokens, history, pending transactions, approvals and gas
/// suggestions. Screens read it through the getters and listen to `changed()`.
///
/// The declaration is laid out by area, one section per area (getters and operations, then
/// private operations), and the fields follow in the same areas; each area is implemented in
/// its own wallet_provider_<area>.cpp, so an area grows without reshaping the others.
///
/// Notifications. Almost every change goes through `scheduleNotify`: a burst of changes in one
/// stretch of synchronous work reaches listeners as one `changed()` on the next turn of the
/// event loop. A few user actions notify at once instead (`notifyNow`); see there.
///
/// Selection epoch. Every chain switch, account switch, lock and wallet removal raises
/// `selectionEpoch()`. A load takes the epoch when it starts and drops its result when the
/// epoch has changed by the time it ends, so one chain's or account's data never shows under
/// another's. Every loader of every area follows this rule.
///
/// Runs on the UI event loop only. Coroutines of this object hold a `QPointer` to it and
/// check it after each `co_await`.
class WalletProvider : public QObject {
    Q_OBJECT
public:
    /// Durations and hooks that tests shorten or replace.
    using Options = WalletProviderOptions;

    explicit WalletProvider(Options options = {}, QObject* parent = nullptr);
    ~WalletProvider() override;
    WalletProvider(const WalletProvider&) = delete;
    WalletProvider& operator=(const WalletProvider&) = delete;

    const Options& options() const { return m_options; }

    /// Stops the timers and the pending tracker, releases the RPC client and announces
    /// nothing afterwards. Does not wait for running operations.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // ===== services ==========================================================================

    /// The RPC client of `currentChain()`; replaced on every change of the chain's endpoints.
    /// Holders of an older client may finish their calls on it.
    std::shared_ptr<RpcService> rpc() const { return m_rpc; }
    PendingTxService& pendingTxService() const { return *m_pendingTxService; }
    TokenMetadataCacheService& tokenMetadataCache() const { return *m_tokenMetadataCache; }
    const TransactionService& transactionService() const { return m_transactionService; }
    const WalletPreferencesRepository& preferences() const { return m_preferences; }
    const NotificationCenterService& notificationCenter() const { return m_notificationCenter; }
    const ChainAdapterRegistry& chainAdapters() const { return m_chainAdapters; }
    PriceService& priceService() { return m_priceService; }
    CompositePriceService& compositePriceService() { return m_compositePriceService; }
    NftService& nftService() { return m_nftService; }
    const PortfolioHistoryService& portfolioHistoryService() const { return m_portfolioHistoryService; }
    TokenDiscoveryService& tokenDiscoveryService() { return m_tokenDiscoveryService; }
    const TenderlySimulationService& simulationService() const { return m_simulationService; }
    /// The device's local authentication: the one installed for the process when asked.
    LocalAuthentication& localAuth() const { return LocalAuthentication::instance(); }
    /// The vault keeps secrets in memory only (its secure store failed).
    bool isVaultInVolatileMode() const { return m_vault.isUsingMemoryFallback(); }

    // ===== key, accounts and lock ============================================================

    /// The EIP-55 address of the current EVM account, or nothing.
    const std::optional<QString>& address() const { return m_address; }
    const QStringList& accounts() const { return m_accounts; }
    /// Decimal texts, one per entry of `accounts()`.
    const QStringList& accountBalances() const { return m_accountBalances; }
    int currentAccountIndex() const { return m_currentAccountIndex; }
    const QMap<int, QString>& accountLabels() const { return m_accountLabels; }
    bool isLocked() const { return m_isLocked; }
    bool isBootstrapping() const { return m_isBootstrapping; }
    bool isHdWallet() const { return m_isHdWallet; }
    bool isWatchOnly() const { return m_isWatchOnly; }
    bool backupConfirmed() const { return m_backupConfirmed; }
    const std::optional<QString>& vaultCorruptionMessage() const { return m_vaultCorruptionMessage; }
    bool biometricsAvailable() const { return m_biometricsAvailable; }
    bool biometricsProbed() const { return m_biometricsProbed; }

    /// True when a private key is held, an address is set or the account list is not empty
    /// (so also for a watch-only wallet).
    bool hasWalletMaterial() const;

    /// The stored recovery phrase, trimmed and lower-cased, for an HD wallet; nothing for
    /// other wallets or when none is stored. Throws `StorageError` when the secure store
    /// cannot be read.
    QCoro::Task<std::optional<SecretBytes>> loadHdMnemonic();

    // ---- bootstrap, unlock, lock and app lifecycle ----

    /// Completes when unlocked and the first refresh has ended, or when the vault was found
    /// corrupted.
    QCoro::Task<void> unlock();
    /// Drops the key, stops the timers and raises the selection epoch; notifies at once.
    void lock();

    // ---- wallet creation, import, accounts, backup and removal ----

    // ===== security settings and authentication back-off ====================================

    bool biometricProtectionEnabled() const { return m_biometricProtectionEnabled; }
    bool lockOnBackground() const { return m_lockOnBackground; }
    int autoLockMinutes() const { return m_autoLockMinutes; }
    const std::optional<QString>& biometricDisabledReason() const { return m_biometricDisabledReason; }
    bool authBackoffLoaded() const { return m_authBackoffLoaded; }
    int authFailureCount() const { return m_authFailureCount; }
    const std::optional<QDateTime>& authBackoffUntil() const { return m_authBackoffUntil; }

    // ===== chains, networks and RPC health ===================================================

    const ChainModel& currentChain() const { return m_currentChain; }
    const QList<ChainModel>& customNetworks() const { return m_customNetworks; }
    const QList<ChainModel>& adminNetworks() const { return m_adminNetworks; }
    const std::optional<AdminConfigModel>& adminConfig() const { return m_adminConfig; }
    const std::optional<QString>& observedRpcUrl() const { return m_observedRpcUrl; }
    const std::optional<RpcHealthStatus>& observedRpcHealth() const { return m_observedRpcHealth; }
    /// Monotonic milliseconds (`Clock::monotonicMs`) of the last handled health callback.
    const std::optional<qint64>& lastRpcHealthEventAt() const { return m_lastRpcHealthEventAt; }

    /// The request's integer "chainId" among the built-in and custom networks: waits for the
    /// switch. Anything else (missing, not an integer, unknown, an operator chain) does
    /// nothing.
    QCoro::Task<void> switchChain(QVariantMap request);
    /// Selects `model` (with the stored RPC preference applied), rebuilds the client, saves
    /// the selection and loads the chain's token sets; raises the selection epoch. A switch
    /// overtaken by a later one stops without applying what it loaded.
    QCoro::Task<void> switchChainModel(ChainModel model);
    /// The network of `allNetworks()` with this id, with the RPC preference applied; else a
    /// fallback model of the id's family. Never fails.
    ChainModel chainModelForChainId(qint64 chainId) const;
    /// Built-in chains, then operator chains, then custom networks; a later entry with a
    /// chain id already listed replaces the earlier one at its position. A new list each call.
    QList<ChainModel> allNetworks() const;
    /// Replaces or appends the custom network (marked custom), saves the list and notifies at
    /// once. The selection is not changed. Throws `StorageError` when the save fails.
    QCoro::Task<void> addOrUpdateCustomNetwork(ChainModel model);
    /// Removes every custom network with the id and saves; when it was the current chain,
    /// switches to its built-in twin, else to Ethereum.
    QCoro::Task<void> removeCustomNetwork(qint64 chainId);
    /// Applies the operator's configuration: its chains become the operator networks and the
    /// selection follows the saved, changed or supported chain.
    QCoro::Task<void> applyAdminRuntimeConfig(AdminConfigModel config);

    QString activeRpcUrl() const;
    QStringList activeRpcFailoverUrls() const;

    /// Explorer links; empty when no link can be built. The base must be an http(s) URL
    /// (one without a scheme gets "https://"); the values are percent-encoded.
    QString explorerTxUrlForCurrentChain(const QString& hash) const;
    QString explorerAddressUrlForCurrentChain(const QString& address) const;
    QString explorerTokenUrlForCurrentChain(const QString& token) const;
    QString explorerTxUrlForChain(qint64 chainId, const QString& hash) const;

    bool validateAddressForCurrentChain(const QString& address) const;

    /// The wallet's own receive address on a family: EVM from the current account; Solana,
    /// Sui and Tron from their stored key, else derived from the HD phrase at the current
    /// account index (Tron last from the EVM key); nothing for Bitcoin and Monero or when no
    /// key material gives one. Key material read from the vault is wiped once used.
    QCoro::Task<std::optional<QString>> resolveAddressForChainFamily(ChainFamily family);

    /// Re-reads the RPC preference after the registry's validation and rebuilds the client
    /// when the current EVM chain's endpoints changed. Failures are ignored.
    QCoro::Task<void> validateRpcHealthAndApplyPreference();

    // ===== refresh and data state ============================================================

    WalletDataState dataState() const { return m_dataState; }
    bool isRefreshingData() const { return m_isRefreshingData; }
    bool fullRefreshQueued() const { return m_fullRefreshQueued; }
    const std::optional<qint64>& lastFullRefreshAt() const { return m_lastFullRefreshAt; }
    bool refreshHadError() const { return m_refreshHadError; }
    bool refreshHadNetworkError() const { return m_refreshHadNetworkError; }
    bool isNetworkOffline() const { return m_isNetworkOffline; }
    bool tokenDiscoveryRequested() const { return m_tokenDiscoveryRequested; }
    const std::optional<qint64>& lastDiscoveryChainId() const { return m_lastDiscoveryChainId; }

    /// The counter raised by every chain switch, account switch, lock and wallet removal.
    quint64 selectionEpoch() const { return m_selectionEpoch; }

    /// Reloads the current account's data: balances always, NFTs, history and approvals in a
    /// full pass. Completes when the pass serving the request, and any full pass queued
    /// behind it, has ended. Locked or without an address: nothing runs.
    QCoro::Task<void> refreshWalletData(bool quick = false);
    void setNetworkOffline(bool offline);

    // ===== balances, tokens and prices =======================================================

    const QString& nativeBalance() const { return m_nativeBalance; }
    const BigInt& nativeBalanceWei() const { return m_nativeBalanceWei; }
    const QList<TokenModel>& tokens() const { return m_tokens; }
    const QList<DiscoveredTokenModel>& popularTokens() const { return m_popularTokens; }
    bool isDiscoveringTokens() const { return m_isDiscoveringTokens; }
    /// Canonical token ids of the current chain.
    const QStringList& hiddenTokenIds() const { return m_hiddenTokenIds; }
    const QStringList& favoriteTokenIds() const { return m_favoriteTokenIds; }
    const QStringList& spamTokenIds() const { return m_spamTokenIds; }
    const QStringList& trustedTokenIds() const { return m_trustedTokenIds; }
    const QStringList& trackedTokenIds() const { return m_trackedTokenIds; }
    const QStringList& homeSpotlightSymbols() const { return m_homeSpotlightSymbols; }
    double nativePrice() const { return m_nativePrice; }
    double nativePriceChange24h() const { return m_nativePriceChange24h; }
    double nativePriceChange7d() const { return m_nativePriceChange7d; }
    double nativePriceChange30d() const { return m_nativePriceChange30d; }
    double portfolioValue() const { return m_portfolioValue; }
    double portfolioChange24h() const { return m_portfolioChange24h; }
    const std::optional<QDateTime>& lastPriceUpdate() const { return m_lastPriceUpdate; }
    const std::optional<QDateTime>& lastPriceAttempt() const { return m_lastPriceAttempt; }
    bool isPrewarmingPopularPrices() const { return m_isPrewarmingPopularPrices; }
    const QString& fiatCurrency() const { return m_fiatCurrency; }

    // ---- balance loading and token rows ----

    /// Never fails: each failure inside is recorded as a refresh error or ignored. When it
    /// completes, this pass's rows, prices and portfolio values are in place.
    QCoro::Task<void> loadBalances();

    // ---- token sets, discovery and visible rows ----

    /// The rows screens show (cached until a token set or the rows change).
    const QList<TokenModel>& visibleTokenAssets();
    /// The selected chain's popular rows; queues a notification.
    QCoro::Task<void> loadPopularTokens();

    // ---- prices and portfolio values ----
    /// One entry of `portfolioAllocations()`: a row and its share of `portfolioValue()`, in
    /// percent.
    struct TokenAllocationItem {
        TokenModel token;
        double percent = 0;

        bool operator==(const TokenAllocationItem&) const = default;
    };

    /// The rows' values, each in the fiat currency, summed without the untrusted spam rows
    /// (hidden rows count).
    static double computeVisiblePortfolioUsd(ChainFamily family, const QStringList& spamIds,
                                             const QList<TokenModel>& rows, const QStringList& trustedIds);
    /// The value-weighted 24-hour change of the same rows, percent; 0 without a valued row.
    static double computeVisiblePortfolioChange24h(ChainFamily family, const QStringList& spamIds,
                                                   const QList<TokenModel>& rows, const QStringList& trustedIds);

    /// The visible rows worth more than 0, largest share first; empty while the portfolio is
    /// worth nothing. Hidden rows count in the total, so the shares can add up to under 100.
    QList<TokenAllocationItem> portfolioAllocations();
    /// The selected chain's coin over `days` in the fiat currency; empty without a coin id or
    /// with fewer than 2 points.
    QCoro::Task<PriceChart> loadNativePriceChart(int days);
    /// A token of the selected chain over `days`; empty with fewer than 2 points.
    QCoro::Task<PriceChart> loadTokenPriceChart(QString tokenAddress, int days);
    /// True more than 300 s after the newest price answer in use, and after a load that got no
    /// price at all; false before any load.
    bool isPriceDataStale() const;
    /// Warms the price service's cache with five popular coins, once per run (again only after
    /// a failure).
    QCoro::Task<void> prewarmPopularPrices();
    QCoro::Task<QList<DiscoveredTokenModel>> searchMarketTokens(QString query);
    QCoro::Task<QList<DiscoveredTokenModel>> getTrendingPumpFunTokens();
    /// The symbol, trimmed and upper-cased, is a spotlight symbol.
    bool isHomeSpotlightSymbolEnabled(const QString& symbol) const;
    /// Adds or removes the symbol, keeps the set non-empty (else back to "BTC", "ETH", "SOL"),
    /// saves it and notifies at once. Throws `StorageError` when the save fails; the set then
    /// stays as it was.
    QCoro::Task<void> setHomeSpotlightSymbolEnabled(QString symbol, bool enabled);
    /// What one US dollar is worth in the fiat currency, from the last price load that could
    /// tell (1 for USD); nothing until then or after the currency changed.
    std::optional<double> usdToFiatRate() const;

    // ---- market alerts and portfolio widget updates ----

    // ===== activity, pending transactions, approvals, NFTs and gas ===========================

    const QList<TransactionModel>& transactions() const { return m_transactions; }
    const std::optional<QString>& historyError() const { return m_historyError; }
    bool isLoadingHistory() const { return m_isLoadingHistory; }
    const QList<NftModel>& nfts() const { return m_nfts; }
    const QList<TokenApprovalModel>& tokenApprovals() const { return m_tokenApprovals; }
    const std::optional<GasFeeSuggestion>& gasSuggestion() const { return m_gasSuggestion; }
    const std::optional<QDateTime>& lastGasAlertAt() const { return m_lastGasAlertAt; }

    // ---- gas suggestions and their cache ----

    QCoro::Task<void> refreshGasSuggestions();
    /// "Unknown", "Low", "Moderate" or "High".
    QString networkCongestionLabel() const;
    /// What sends use when neither the network nor the cache gives a suggestion.
    static GasFeeSuggestion buildFallbackGasSuggestion();
    /// "wallet.gas.lastSuggestion." followed by the chain id.
    static QString gasSuggestionCacheKey(qint64 chainId);
    /// The cache entry's JSON text, members in their fixed order.
    static QString encodeGasSuggestionCache(const GasFeeSuggestion& suggestion, qint64 savedAtMs);

    // ---- sends, previews and signing ----

    /// Hash of the ERC-20 approve transaction that sets the spender's allowance to 0.
    QCoro::Task<QString> revokeTokenApproval(TokenApprovalModel approval);

    // ---- recording broadcast transactions ----

    // ---- pending monitor ----

    // ---- speed-up and cancel ----

    // ---- activity history ----

    /// Does nothing without a current address or while a load runs. Failures of the local
    /// list reach the caller; explorer failures only set `historyError()`.
    QCoro::Task<void> loadTransactionHistory();

    // ---- token approvals and NFT loading ----

    /// Never fails on an allowance read.
    QCoro::Task<void> loadTokenApprovals();
    QCoro::Task<void> loadNfts(bool forceRefresh = false);

    // ===== feeds to other state objects ======================================================

    /// For screens that take a `CurrentEvmAddress`: answers this object's current address
    /// while it lives, nothing afterwards.
    CurrentEvmAddress currentEvmAddressAccessor() const;
    /// The selected chain id, then the ids above 0 of the first 24 transactions.
    QList<int> notificationChainIds() const;

Q_SIGNALS:
    void changed();

private:
    /// Test hook: reaches the notification routines and sets fields that only later stages
    /// (bootstrap, unlock, history) would set.
    friend struct WalletProviderTestAccess;
    // One reach-in per area, each in its own tests/support header.
    friend struct WalletProviderLifecycleTestAccess;
    friend struct WalletProviderRefreshTestAccess;
    friend struct WalletProviderAssetsTestAccess;
    friend struct WalletProviderPricesTestAccess;
    friend struct WalletProviderTransfersTestAccess;

    // ===== notification ======================================================================

    /// Queues one `changed()` for the end of the current synchronous work; further calls
    /// before it runs add nothing.
    void scheduleNotify();
    /// Changes the data state and schedules a notification, only when it differs.
    void setDataState(WalletDataState state);
    /// `changed()` at once, for the user actions that must be seen before the next turn:
    /// lock, addOrUpdateCustomNetwork, ensureAuthenticationCompatibility,
    /// disableBiometricForFallbackPlatform, setBiometricProtectionEnabled, setLockOnBackground,
    /// setAutoLockMinutes, renameAccount, confirmBackupCompleted, importEncryptedBackupBlob
    /// (when it does not unlock), removeWalletFromDevice, hideToken, unhideToken,
    /// toggleTokenFavorite, markTokenAsSpam, unmarkTokenAsSpam, setHomeSpotlightSymbolEnabled.
    /// A queued notification stays queued.
    void notifyNow();
    bool hasListeners() const;
    void runScheduledNotify();

    /// Raises the selection epoch; every load started before now drops its result.
    void advanceSelectionEpoch();
    bool isSelectionCurrent(quint64 epoch) const { return epoch == m_selectionEpoch; }

    // ===== chains, networks and RPC health ===================================================

    /// A client for `chain`'s endpoints whose health callback reaches this object while the
    /// client is the current one. Throws InvalidArgumentError when the chain has no endpoint.
    std::shared_ptr<RpcService> makeRpcClient(const ChainModel& chain);
    /// Disposes the current client, installs `client` and re-reads the observed RPC state.
    void installRpcClient(std::shared_ptr<RpcService> client);
    void onRpcHealthChanged();
    QCoro::Task<void> handleRpcHealthTransition();
    void syncObservedRpcState();
    std::optional<ChainModel> networkByChainId(qint64 chainId) const;
    std::optional<ChainModel> resolveAdminRuntimeTarget(const AdminConfigModel& config,
                                                        std::optional<qint64> savedChainId) const;
    static bool sameRuntimeChain(const ChainModel& a, const ChainModel& b);
    static bool sameRuntimeNetworks(const QList<ChainModel>& a, const QList<ChainModel>& b);
    static bool sameRpcEndpoint(const QString& a, const QString& b);
    static QString normalizedExplorerBaseUrl(const QString& url);
    static ChainModel fallbackChainModel(qint64 chainId);
    QCoro::Task<std::optional<QString>> resolveSolanaAddress();
    QCoro::Task<std::optional<QString>> resolveSuiAddress();
    QCoro::Task<std::optional<QString>> resolveTronAddress();

public:
    /// The wallet's Bitcoin account (address and key) from the HD phrase at the current
    /// account index, else from the stored Bitcoin key; nothing when neither gives one. The
    /// key in the result is a secret: the caller signs with it and drops it.
    QCoro::Task<std::optional<BtcAccountModel>> resolveBitcoinSigningAccount();

private:
    // ===== key, accounts and lock ============================================================

    // ---- bootstrap, unlock, lock and app lifecycle ----

    // ---- wallet creation, import, accounts, backup and removal ----

    // ===== security settings and authentication back-off ====================================

    // ===== refresh and data state ============================================================

    /// Marks the running pass as failed (and as a network failure when the error looks like
    /// one). Loaders of every area report their own failures through it.
    void recordRefreshError(std::exception_ptr error);
    /// Arms the 60 s poll timer (replacing an armed one).
    void startPolling();

    // ===== balances, tokens and prices =======================================================

    // ---- balance loading and token rows ----

    // ---- token sets, discovery and visible rows ----

    QCoro::Task<void> autoDiscoverAndTrackTokens();

    /// The four per-chain token sets of one chain, as stored.
    struct ChainTokenSets {
        QStringList hidden;
        QStringList favorite;
        QStringList spam;
        QStringList trusted;
    };
    QCoro::Task<ChainTokenSets> loadChainTokenSets(qint64 chainId);
    void applyChainTokenSets(ChainTokenSets sets);
    void invalidateVisibleTokenAssetsCache();

    // ---- prices and portfolio values ----

    /// Called by `loadBalances`, which records its failure.
    QCoro::Task<void> loadPrices();
    /// The stored spotlight symbols, else the default set (the bootstrap installs them).
    QCoro::Task<QStringList> loadHomeSpotlightSymbols();
    QCoro::Task<void> saveHomeSpotlightSymbols(QStringList symbols);
    /// The fresh price when it is a number above 0, else such a previous price, else the
    /// stablecoin price when one applies, else 0.
    static double resolvedPriceValue(std::optional<double> fresh, std::optional<double> previous,
                                     std::optional<double> stablecoinPrice);
    /// Fallback prices, converted into the fiat currency, for the rows the snapshots left
    /// without a price above 0; empty without a USD rate.
    QCoro::Task<PriceSnapshotMap> loadCompositePriceFallbackSnapshots(PriceSnapshotMap snapshots,
                                                                      QList<TokenModel> rows, ChainModel chain,
                                                                      std::optional<double> usdToFiat);
    QCoro::Task<void> loadPortfolioPerformanceIndicators();

    // ---- market alerts and portfolio widget updates ----
    QCoro::Task<void> maybeEmitPriceMovementAlert();
    /// Started by the balance load once its rows are in; failures reach the caller, which
    /// ignores them.
    QCoro::Task<void> maybeEmitLowNativeBalanceAlert();
    QCoro::Task<void> checkUserPriceAlerts();
    QCoro::Task<void> updateHomeWidget();
    /// Whole native coins below which the selected chain's balance is low, or nothing.
    std::optional<double> lowNativeBalanceThreshold() const;

    // ===== activity, pending transactions, approvals, NFTs and gas ===========================

    // ---- gas suggestions and their cache ----

    /// Replaces the held suggestion only with a fresh, readable cached entry of the chain.
    QCoro::Task<void> restoreCachedGasSuggestion();
    /// Saves the held suggestion under the current chain's key; throws `StorageError`.
    QCoro::Task<void> persistGasSuggestionToCache();

    // ---- sends, previews and signing ----

    // ---- recording broadcast transactions ----

    // ---- speed-up and cancel ----

    // ---- activity history ----

    // ---- token approvals and NFT loading ----

    // ---- pending monitor ----

    /// Arms (or keeps) the monitor timer at the interval the remaining records need.
    void startPendingMonitor();
    QCoro::Task<void> refreshPendingTransactions();
    QCoro::Task<void> syncPendingTrackerFromLocalTransactions();

    QCoro::Task<PendingTxPollResult> resolveEvmPendingStatus(PendingTransactionModel item);
    QCoro::Task<PendingTxPollResult> resolveSolanaPendingStatus(PendingTransactionModel item);
    void onPendingTxUpdated(const PendingTransactionModel& item);
    void handlePendingTxStatusChange(const PendingTransactionModel& item);

    // ========================================================================================
    // Fields, in the same areas.

    Options m_options;
    bool m_disposed = false;

    // ---- services ----
    VaultService m_vault;
    NetworkService m_networkService;
    std::unique_ptr<TokenMetadataCacheService> m_tokenMetadataCache;
    ChainAdapterRegistry m_chainAdapters = ChainAdapterRegistry::defaultRegistry();
    TransactionService m_transactionService;
    WalletPreferencesRepository m_preferences;
    NotificationCenterService m_notificationCenter;
    BtcWalletService m_btcWalletService;
    SolanaWalletService m_solanaWalletService;
    TronWalletService m_tronWalletService;
    SuiWalletService m_suiWalletService;
    PriceService m_priceService;
    CompositePriceService m_compositePriceService;
    NftService m_nftService;
    PortfolioHistoryService m_portfolioHistoryService;
    TokenDiscoveryService m_tokenDiscoveryService;
    // No simulation account is configured: every simulation answers the local fallback.
    TenderlySimulationService m_simulationService;
    std::shared_ptr<RpcService> m_rpc;
    std::unique_ptr<PendingTxService> m_pendingTxService;
    QMetaObject::Connection m_pendingStatusSubscription;
    std::optional<QPair<QString, PendingTxStatus>> m_lastPendingUpdate;

    // ---- key, accounts and lock ----
    std::optional<EvmPrivateKey> m_privateKey;
    std::optional<QString> m_address;
    QStringList m_accounts;
    QStringList m_accountBalances;
    int m_currentAccountIndex = 0;
    QMap<int, QString> m_accountLabels;
    bool m_isLocked = true;
    bool m_isBootstrapping = true;
    bool m_isHdWallet = true;
    bool m_isWatchOnly = false;
    bool m_backupConfirmed = false;
    std::optional<QString> m_vaultCorruptionMessage;
    bool m_biometricsAvailable = false;
    bool m_biometricsProbed = false;
    std::unique_ptr<QTimer> m_autoLockTimer;
    // -- bootstrap, unlock, lock and app lifecycle --
    // -- wallet creation, import, accounts, backup and removal --

    // ---- security settings and authentication back-off ----
    bool m_biometricProtectionEnabled = true;
    bool m_lockOnBackground = true;
    int m_autoLockMinutes = WalletPreferencesRepository::kDefaultAutoLockMinutes;
    std::optional<QString> m_biometricDisabledReason;
    bool m_authBackoffLoaded = false;
    int m_authFailureCount = 0;
    std::optional<QDateTime> m_authBackoffUntil;
    // -- device authentication and back-off --

    // ---- chains, networks and RPC health ----
    ChainModel m_currentChain;
    QList<ChainModel> m_customNetworks;
    QList<ChainModel> m_adminNetworks;
    std::optional<AdminConfigModel> m_adminConfig;
    std::optional<QString> m_observedRpcUrl;
    std::optional<RpcHealthStatus> m_observedRpcHealth;
    std::optional<qint64> m_lastRpcHealthEventAt;

    // ---- refresh and data state ----
    WalletDataState m_dataState = WalletDataState::idle;
    bool m_isRefreshingData = false;
    bool m_fullRefreshQueued = false;
    std::optional<qint64> m_lastFullRefreshAt;
    bool m_refreshHadError = false;
    bool m_refreshHadNetworkError = false;
    bool m_isNetworkOffline = false;
    std::unique_ptr<QTimer> m_pollTimer;
    bool m_tokenDiscoveryRequested = false;
    std::optional<qint64> m_lastDiscoveryChainId;
    quint64 m_selectionEpoch = 0;
    // -- refresh passes and polling --

    // ---- balances, tokens and prices ----
    QString m_nativeBalance = QStringLiteral("0");
    BigInt m_nativeBalanceWei = 0;
    QList<TokenModel> m_tokens;
    QSet<QString> m_metadataRefreshQueued;
    qint64 m_nextMetadataRefreshAt = 0;
    QList<DiscoveredTokenModel> m_popularTokens;
    bool m_isDiscoveringTokens = false;
    QStringList m_hiddenTokenIds;
    QStringList m_favoriteTokenIds;
    QStringList m_spamTokenIds;
    QStringList m_trustedTokenIds;
    QStringList m_trackedTokenIds;
    std::optional<QList<TokenModel>> m_visibleTokenAssetsCache;
    QStringList m_homeSpotlightSymbols{QStringLiteral("BTC"), QStringLiteral("ETH"), QStringLiteral("SOL")};
    double m_nativePrice = 0.0;
    double m_nativePriceChange24h = 0.0;
    double m_nativePriceChange7d = 0.0;
    double m_nativePriceChange30d = 0.0;
    double m_portfolioValue = 0.0;
    double m_portfolioChange24h = 0.0;
    std::optional<QDateTime> m_lastPriceUpdate;
    std::optional<QDateTime> m_lastPriceAttempt;
    bool m_isPrewarmingPopularPrices = false;
    QString m_fiatCurrency = QStringLiteral("USD");
    // -- balance loading and token rows --
    // -- token sets, discovery and visible rows --
    // -- prices and portfolio values --
    /// Monotonic time of the newest price answer the rows use (the answer's own time).
    std::optional<qint64> m_lastPriceUpdateMonotonicMs;
    /// USD to fiat, with the upper-case currency it was measured for.
    std::optional<QPair<QString, double>> m_usdToFiatRate;
    // -- market alerts and portfolio widget updates --

    // ---- activity, pending transactions, approvals, NFTs and gas ----
    QList<TransactionModel> m_transactions;
    std::optional<QString> m_historyError;
    bool m_isLoadingHistory = false;
    QList<NftModel> m_nfts;
    QList<TokenApprovalModel> m_tokenApprovals;
    std::optional<GasFeeSuggestion> m_gasSuggestion;
    std::optional<QDateTime> m_lastGasAlertAt;
    std::optional<QString> m_lastPreviewFingerprint;
    QSet<QString> m_scheduledBroadcastRefreshes;
    QSet<int> m_scheduledConfirmationRefreshes;
    std::unique_ptr<QTimer> m_pendingMonitorTimer;
    std::optional<std::chrono::milliseconds> m_pendingMonitorInterval;
    // -- gas suggestions and their cache --
    /// Monotonic time of the last congestion alert; `m_lastGasAlertAt` is its wall time.
    std::optional<qint64> m_lastGasAlertAtMonotonicMs;
    // -- sends, previews and signing --
    // -- recording broadcast transactions --
    // -- pending monitor --
    // -- speed-up and cancel --
    // -- activity history --
    // -- token approvals and NFT loading --

    // ---- notification ----
    bool m_notifyScheduled = false;

};

/// Feeds the notification state from wallet state and the admin configuration: whenever
/// either changes (and once now), `NotificationProvider::update` gets the selected chain id,
/// the chain ids of the recent transactions and the operator's push switch. The connections
/// end with whichever of the three objects goes first.
void feedNotificationProvider(WalletProvider& wallet, AdminConfigProvider& admin, NotificationProvider& notifications);

} // namespace corvane
