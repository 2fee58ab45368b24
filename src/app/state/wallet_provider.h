#pragma once

#include "core/bitcoin/btc_wallet_service.h"
#include "core/config/admin_config_model.h"
#include "core/crypto/secret_bytes.h"
#include "core/evm/evm_private_key.h"
#include "core/evm/evm_transfer_orchestrator.h"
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
#include "core/usecases/evm_network_usecases.h"
#include "core/usecases/evm_transfer_usecases.h"
#include "core/vault_service.h"
#include "models/btc_account_model.h"
#include "models/btc_utxo_model.h"
#include "models/chain_model.h"
#include "models/discovered_token_model.h"
#include "models/gas_fee_suggestion.h"
#include "models/nft_model.h"
#include "models/pending_transaction_model.h"
#include "models/token_approval_model.h"
#include "models/token_model.h"
#include "models/transaction_model.h"
#include "platform/app_lifecycle_state.h"
#include "platform/local_authentication.h"
#include "state/current_evm_address.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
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
struct SolanaSwapBounds;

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
    /// Between two poll ticks (each asks for a quick pass).
    std::chrono::milliseconds pollInterval{60000};
    /// A quick request runs a full pass once the last full pass started longer ago than this.
    std::chrono::milliseconds fullRefreshInterval{300000};
    /// Test hook: when set, each load a pass starts runs through it with its label
    /// ("balances", "nfts", "transaction history", "token approvals", "token discovery") and
    /// the load, which the hook may run, delay, replace or fail. Unset, the load runs as it is.
    std::function<QCoro::Task<void>(QString label, std::function<QCoro::Task<void>()> load)> guardedLoadHook{};

    // ---- balance loading and token rows ----------------------------------------------
    /// Stale-metadata refreshes start at least this far apart.
    std::chrono::milliseconds metadataRefreshSpacing{500};
    /// Test hook: sees the rows of every publication of a balance load, as published.
    std::function<void(const QList<TokenModel>&)> onTokenRowsPublished{};

    // ---- token sets, discovery and visible rows --------------------------------------

    // ---- prices and portfolio values -------------------------------------------------

    // ---- market alerts and portfolio widget updates ----------------------------------
    /// Replaces the portfolio widget bridge's update (tests watch what it is handed).
    std::function<QCoro::Task<void>(QStringList topHoldings, double change24h, double totalValue)>
        portfolioWidgetUpdate{};

    // ---- gas suggestions and their cache ---------------------------------------------

    // ---- sends, previews and signing -------------------------------------------------

    // ---- recording broadcast transactions --------------------------------------------
    /// The wait before the post-broadcast refresh and the confirmation balance refresh of a
    /// chain; empty gives the product's per-chain table (`postBroadcastRefreshDelayForChain`).
    std::function<std::chrono::milliseconds(qint64 chainId)> postBroadcastRefreshDelay{};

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
    /// other wallets, when none is stored or while the application lock holds the wallet.
    /// Throws `StorageError` when the secure store cannot be read.
    QCoro::Task<std::optional<SecretBytes>> loadHdMnemonic();

    // ---- bootstrap, unlock, lock and app lifecycle ----

    /// Completes when unlocked and the first refresh has ended, or when the vault was found
    /// corrupted.
    QCoro::Task<void> unlock();
    /// Drops the key, stops the timers and raises the selection epoch; notifies at once.
    void lock();
    /// Held by the application lock while it covers the window. Holding locks at once (the
    /// key and the seed cache are dropped and wiped), refuses the phrase to every reader and
    /// keeps every unlock waiting; releasing unlocks again when the hold stopped an unlocked
    /// or unlocking wallet. Background work under the hold uses the addresses already known.
    void setLockHeld(bool held);
    bool isLockHeld() const { return m_lockHeld; }

    /// The bootstrap (started by the constructor): restores preferences, the chain and key
    /// material and unlocks when material is found. Single flight: a call while one runs
    /// completes when that one ends. Never fails.
    QCoro::Task<void> bootstrap();
    /// Loads key material from the vault: the HD accounts of a stored phrase, else the stored
    /// EVM key's account; for a watch-only wallet only its stored address. A stored key that
    /// cannot be imported stays stored and is reported. Throws `VaultCorruptedException` and
    /// the vault's other failures.
    QCoro::Task<void> restorePrivateKeyFromVault();
    /// Selects the account and waits for the refresh it starts; an index out of range does
    /// nothing.
    QCoro::Task<void> switchAccount(int index);
    /// Fed by the root view with every change of the application's lifecycle state.
    void onAppLifecycleChanged(AppLifecycleState state);
    /// Restarts the auto-lock while unlocked.
    void touchSession();

    // ---- wallet creation, import, accounts, backup and removal ----

    /// A new phrase of 24 words when `wordCount` is 24, else 12. Nothing is stored.
    static QString generateMnemonic(int wordCount = 12);
    /// Stores the new phrase as it is (the backup counts as confirmed) and unlocks. The
    /// previous secret is cleared only once the new one is stored.
    QCoro::Task<void> saveSeedAndUnlock(QString phrase);
    /// Stores the phrase trimmed and lower-cased (backup not confirmed) and unlocks. Throws
    /// InvalidArgumentError("Invalid seed phrase").
    QCoro::Task<void> importFromMnemonic(QString phrase);
    /// 64 hex digits, "0x" optional; stored with "0x". Throws as `HDWallet::importFromPrivateKey`.
    QCoro::Task<void> importFromPrivateKey(QString key);
    /// Makes the address the only account, without a key, and leaves the vault as it is.
    /// Throws InvalidArgumentError("Invalid EVM address. Must be 0x… with 42 characters.").
    QCoro::Task<void> importWatchOnlyAddress(QString address);
    /// Derives and selects the next HD account (not persisted); nothing for other wallets.
    QCoro::Task<void> addAccount();
    /// A blank label removes the stored one. Throws `StorageError` when the save fails.
    QCoro::Task<void> renameAccount(int index, QString label);
    /// The stored label, else "Account " and index + 1.
    QString labelForAccount(int index) const;
    QCoro::Task<void> confirmBackupCompleted();
    /// An HD wallet with at least one account whose phrase backup is not confirmed.
    bool shouldShowBackupReminder() const;
    /// A wallet with key material whose backup is not confirmed: creating or importing
    /// another one would replace it (screens warn first).
    bool hasUnconfirmedBackupWallet() const;
    /// After device authentication, the HD phrase; nothing otherwise.
    QCoro::Task<std::optional<SecretBytes>> getMnemonicForBackup();
    /// After device authentication, the whole vault under `passphrase`. Throws
    /// AppError("Authentication failed") and the vault's failures.
    QCoro::Task<QString> exportEncryptedBackupBlob(SecretBytes passphrase);
    /// After device authentication, replaces the vault with the blob's entries and unlocks
    /// when they hold key material. Throws AppError("Authentication required to import a
    /// backup") and the vault's failures (a wrong passphrase as `DecryptionError`).
    QCoro::Task<void> importEncryptedBackupBlob(QString blob, SecretBytes passphrase);
    /// Clears the vault and the preferences store and resets the wallet in memory; locks.
    /// Throws `StorageError` after the reset when a store kept data.
    QCoro::Task<void> removeWalletFromDevice();
    /// Trimmed and upper-cased; a blank or unchanged code does nothing; else stores it and
    /// waits for a full refresh.
    QCoro::Task<void> setFiatCurrency(QString code);

    // ===== security settings and authentication back-off ====================================

    bool biometricProtectionEnabled() const { return m_biometricProtectionEnabled; }
    bool lockOnBackground() const { return m_lockOnBackground; }
    int autoLockMinutes() const { return m_autoLockMinutes; }
    const std::optional<QString>& biometricDisabledReason() const { return m_biometricDisabledReason; }
    bool authBackoffLoaded() const { return m_authBackoffLoaded; }
    int authFailureCount() const { return m_authFailureCount; }
    const std::optional<QDateTime>& authBackoffUntil() const { return m_authBackoffUntil; }

    /// The unlock authentication: passes without a prompt while biometric protection is off.
    QCoro::Task<bool> authenticate();
    /// Prompts the device owner with `reason`, under the back-off. False when refused, when
    /// the prompt failed, or when the device has no local authentication.
    QCoro::Task<bool> authenticateForSensitiveOperation(QString reason);
    /// The device can check biometrics or supports local authentication.
    QCoro::Task<bool> isAuthenticationAvailable();
    using AuthCheck = std::function<QCoro::Task<bool>()>;
    /// False when both checks answer false, else what `action` answers; any failure is false.
    static QCoro::Task<bool> authenticateWithHandlers(AuthCheck first, AuthCheck second, AuthCheck action);
    /// Turns biometric protection and lock-on-background off. Always true.
    QCoro::Task<bool> ensureAuthenticationCompatibility();
    /// These settings can only be turned off.
    QCoro::Task<void> setBiometricProtectionEnabled(bool enabled);
    QCoro::Task<void> setLockOnBackground(bool lock);
    /// Clamped to 1..120.
    QCoro::Task<void> setAutoLockMinutes(int minutes);
    /// The locked screen's unlock without a prompt. Vault failures reach the caller.
    QCoro::Task<bool> unlockWithAuthenticationPolicy();
    QCoro::Task<bool> unlockWithBiometricFallback();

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
    /// Monotonic milliseconds (`Clock::monotonicMs`) at which the last full pass started.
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
    /// A pass is running (requests now join it).
    bool isRefreshInFlight() const { return m_refreshInFlight != nullptr; }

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

    /// Token loads in flight at once, and so the size of each piece.
    static constexpr int kTokenLoadConcurrency = 8;
    /// `items` cut into consecutive pieces of at most 8, in order; empty gives no pieces.
    template <typename T>
    static QList<QList<T>> chunkListForConcurrency(const QList<T>& items)
    {
        QList<QList<T>> pieces;
        for (qsizetype start = 0; start < items.size(); start += kTokenLoadConcurrency)
            pieces.append(items.mid(start, kTokenLoadConcurrency));
        return pieces;
    }
    /// The token always loaded on a chain besides the user's list (never stored in it).
    static std::optional<QString> defaultTokenForChain(qint64 chainId);

    // ---- token sets, discovery and visible rows ----

    /// The rows screens show (cached until a token set or the rows change).
    const QList<TokenModel>& visibleTokenAssets();
    /// The selected chain's popular rows; queues a notification.
    QCoro::Task<void> loadPopularTokens();
    /// Reads the selected chain's token sets and tracked tokens from the store again and
    /// reloads the rows, for stores changed by someone else (a restored backup). A chain
    /// switch meanwhile wins.
    QCoro::Task<void> reloadChainTokenSets();

    /// The identifier trimmed and, on every family but Solana (whose mints are
    /// case-sensitive), lower-cased. Every token set holds such ids.
    static QString canonicalTokenIdForFamily(const QString& identifier, ChainFamily family);

    /// Queries of the selected chain's sets; the identifier may be in any case the family
    /// ignores.
    bool isTokenHidden(const QString& identifier) const;
    bool isTokenFavorite(const QString& identifier) const;
    /// Marked as spam and not trusted.
    bool isTokenSpam(const QString& identifier) const;
    bool isTokenTracked(const QString& identifier) const;
    /// Non-native rows marked as spam and not trusted, in row order.
    QList<TokenModel> spamTokenAssets() const;
    /// Non-native hidden rows, in row order.
    QList<TokenModel> hiddenTokenAssets() const;

    /// Each changes the selected chain's set in memory, notifies at once and saves it; a
    /// failed save reaches the caller with the change kept in memory.
    QCoro::Task<void> hideToken(QString identifier);
    QCoro::Task<void> unhideToken(QString identifier);
    QCoro::Task<void> toggleTokenFavorite(QString identifier);
    /// Also withdraws the user's trust in the token.
    QCoro::Task<void> markTokenAsSpam(QString identifier);
    /// Leaves the trust as it is, so the automatic spam check may mark it again.
    QCoro::Task<void> unmarkTokenAsSpam(QString identifier);

    /// Tracks a token by hand on the selected chain: validates the identifier (throws
    /// AppError with the family's message), caches the given metadata when it is usable,
    /// stores it in the tracked list, unhides, unmarks, trusts and pins it, then reloads the
    /// balances.
    QCoro::Task<void> addTrackedToken(QString identifier, std::optional<int> decimals, std::optional<QString> name,
                                      std::optional<QString> symbol, std::optional<QString> iconUrl = std::nullopt);
    /// Runs token discovery again on the selected chain; returns at once while one runs.
    QCoro::Task<void> rescanTokens();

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

    // Sends give the transaction hash once a node holds the transaction, or may hold it (the
    // answer was lost): either way it is recorded as pending and the monitor settles it, and
    // `isMaybeSent` tells the second case. Failures of the recording or the refreshes after
    // a broadcast do not fail the send; they are reported by `broadcastFollowUpFailed`.
    // Failures before the broadcast are the orchestrator's texts.
    QCoro::Task<QString> sendNativeWei(EvmNativeSendRequest request);
    QCoro::Task<QString> sendERC20(EvmErc20SendRequest request);
    QCoro::Task<QString> sendContractTransaction(EvmContractSendRequest request);
    QCoro::Task<QString> sendNftTransfer(EvmNftSendRequest request);
    /// `amount` in whole native coins; refuses text that is not a plain or scientific
    /// decimal number with "Invalid amount".
    QCoro::Task<QString> sendTransaction(QString amount, QString to, GasSpeed speed = GasSpeed::market,
                                         std::optional<BigInt> customMaxFeePerGas = std::nullopt,
                                         std::optional<BigInt> customMaxPriorityFeePerGas = std::nullopt);
    /// "0x" and the signed raw transaction; nothing is sent.
    QCoro::Task<QString> signNativeTransactionHex(EvmSignRequest request);
    QCoro::Task<QString> signContractTransactionHex(EvmSignRequest request);
    QCoro::Task<QJsonObject> previewNativeTransfer(EvmNativePreviewRequest request);
    QCoro::Task<QJsonObject> previewErc20Transfer(EvmErc20PreviewRequest request);
    QCoro::Task<QJsonObject> previewNftTransfer(EvmNftPreviewRequest request);
    /// {"tenderly", "local", "success"}: the outside simulation, then the node's; nothing
    /// while no key is held. Remembers the transaction's fingerprint for the next signing.
    QCoro::Task<std::optional<QJsonObject>> previewTransaction(EvmTransactionRequest transaction);
    /// Signs a swap source's Base64 Solana transaction with the wallet's Solana account and
    /// sends it; the signature. Refuses while locked, and unless the wallet's account is the
    /// fee payer and the only signer the transaction asks for, its instructions are a Jupiter
    /// route's, and the node's simulation of it stays within `bounds` (the reviewed swap).
    QCoro::Task<QString> sendSerializedSolanaTransactionBase64(QString serializedTransactionBase64, SolanaSwapBounds bounds);
    /// Slow 180 s, market 45 s, fast 20 s, custom 60 s.
    std::chrono::seconds estimatedConfirmationTime(GasSpeed speed) const;
    QString mapTransactionError(std::exception_ptr error) const;
    /// Whether the broadcast of `hash` (any letter case) was left with an unknown outcome and
    /// has not been settled since.
    bool isMaybeSent(const QString& hash) const;
    /// Re-sends the kept signed bytes of a maybe-sent transaction (never a new signature);
    /// its hash. Throws "No signed transaction is kept for this hash" when none is kept.
    QCoro::Task<QString> rebroadcastMaybeSentTransaction(QString hash);

    /// 16 lower-case hex digits: 64-bit FNV-1a of "to|value|data|chainId" (see the sends).
    static QString fingerprintTransactionPayload(const QString& to, const BigInt& valueWei, const QString& dataHex,
                                                 qint64 chainId);

    // ---- recording broadcast transactions ----

    /// Records a transaction sent outside the EVM orchestrator (other chain families, swaps,
    /// Bitcoin replacements); works while locked. Storage failures reach the caller.
    struct ExternalPendingTransaction {
        qint64 chainId = 0;
        QString from{};
        QString hash{};
        QString symbol{};
        QString to{};
        BigInt value{};
        std::optional<QString> replacementOfHash{};
        std::optional<QString> tokenAddress{};
        std::optional<int> tokenDecimals{};
        std::optional<QString> transferType{};
    };
    QCoro::Task<void> recordExternalPendingTransaction(ExternalPendingTransaction transaction);
    /// The delay table of both delayed refreshes: 3 s on 10, 8453 and 42161, 9 s on 56,
    /// 20 s on 137, 12 s elsewhere.
    static std::chrono::milliseconds postBroadcastRefreshDelayForChain(qint64 chainId);

    // ---- pending monitor ----

    /// The `replacedByHash` of the local record with exactly this hash, or nothing.
    QCoro::Task<std::optional<QString>> replacementHashFor(QString hash);
    /// "replaced", "pending", "confirmed" or "failed".
    QCoro::Task<QString> probeTransactionLifecycleStatus(QString hash);

    // ---- speed-up and cancel ----

    struct PendingTransactionCapabilities {
        bool canSpeedUp = false;
        bool canCancel = false;
        QString speedUpLabel{};
        QString cancelLabel{};
        QString policyNote{};
        bool operator==(const PendingTransactionCapabilities&) const = default;
    };
    struct PendingReplacementPreview {
        QString nativeSymbol{};
        BigInt currentFeeWei{};
        BigInt replacementFeeWei{};
        BigInt deltaFeeWei() const { return replacementFeeWei > currentFeeWei ? replacementFeeWei - currentFeeWei : BigInt(0); }
    };
    PendingTransactionCapabilities pendingTransactionCapabilities(const TransactionModel& transaction) const;
    /// The replacement's hash; refusals and node failures are thrown with their message.
    QCoro::Task<QString> speedUpPendingTransaction(TransactionModel transaction);
    QCoro::Task<QString> cancelPendingTransaction(TransactionModel transaction);
    /// Nothing for records of other families than EVM.
    QCoro::Task<std::optional<PendingReplacementPreview>> previewPendingTransactionReplacement(bool cancel,
                                                                                          TransactionModel transaction);
    /// +12.5 % or +1 gwei, whichever is more; 2 gwei for nothing.
    static BigInt bumpGasPriceWei(const BigInt& price);

    // ---- activity history ----

    /// Does nothing without a current address or while a load runs. Failures of the local
    /// list reach the caller; explorer failures only set `historyError()`. The merge is saved
    /// onto the latest stored list, so records written meanwhile survive.
    QCoro::Task<void> loadTransactionHistory();
    /// Every family's records, newest first; EVM records only of the current address (all of
    /// them while there is none).
    QList<TransactionModel> allTransactions() const;
    /// The selected chain's records, newest first; on an EVM chain only the current
    /// address's, and none while there is no address.
    QList<TransactionModel> currentAccountTransactions() const;

    // ---- token approvals and NFT loading ----

    /// Never fails on an allowance read: a failed read is recorded as a refresh error and
    /// marks the list incomplete.
    QCoro::Task<void> loadTokenApprovals();
    /// The last approval scan could not read every allowance, so `tokenApprovals()` may
    /// lack some: screens must not read it as "none".
    bool tokenApprovalsIncomplete() const { return m_tokenApprovalsIncomplete; }
    /// The current account's NFTs on the selected chain (its Solana account on a Solana
    /// chain; nothing on the other non-EVM families). A failure keeps the previous list.
    QCoro::Task<void> loadNfts(bool forceRefresh = false);

    // ===== feeds to other state objects ======================================================

    /// For screens that take a `CurrentEvmAddress`: answers this object's current address
    /// while it lives, nothing afterwards.
    CurrentEvmAddress currentEvmAddressAccessor() const;
    /// The selected chain id, then the ids above 0 of the first 24 transactions.
    QList<int> notificationChainIds() const;

Q_SIGNALS:
    void changed();
    /// A broadcast succeeded (the send gave `hash`), and recording or refreshing after it
    /// failed with `message`.
    void broadcastFollowUpFailed(const QString& hash, const QString& message);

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

    struct BootstrapRun;
    QCoro::Task<void> runBootstrap();
    QCoro::Task<void> runBootstrapBackground(QCoro::Task<void> metadataCleanup);
    /// `restorePrivateKeyFromVault` without the watch-only rule; true when it found a phrase
    /// or an importable key.
    QCoro::Task<bool> restoreKeyMaterial();
    /// The stored watch-only address as the only account, when it parses.
    void restoreWatchOnlyAddress();
    QCoro::Task<void> loadAllAccounts();
    /// `loadHdMnemonic` for the wallet's own restore and unlock, which run only while no hold
    /// is on (or, at start-up, to learn the accounts' addresses).
    QCoro::Task<std::optional<SecretBytes>> readStoredPhrase();
    /// After a hold ends: waits for a running start-up, then restores and unlocks.
    QCoro::Task<void> resumeAfterLockHold();
    /// `switchAccount` up to its refresh: the account, its address and (unlocked) its key.
    QCoro::Task<void> selectAccount(int index);
    void startAutoLock();
    void stopBackgroundTimers();
    void enterVaultCorruptedState();
    /// The held key, only while unlocked and only when it belongs to `address()`: what the
    /// transfer callbacks hand to signing.
    std::optional<EvmPrivateKey> signingKey() const;
    /// Makes `address` the only account, selected.
    void setSingleAccount(const QString& address);

    // ---- wallet creation, import, accounts, backup and removal ----

    QCoro::Task<void> setBackupConfirmed(bool confirmed);
    QCoro::Task<bool> loadBackupConfirmed();
    QCoro::Task<QString> loadFiatCurrencyPreference();
    /// Turns watch-only mode off in memory and in the preferences.
    void endWatchOnlyMode();
    /// The phrase's first account becomes the wallet; stores nothing.
    QCoro::Task<void> becomeHdWallet();

    // ===== security settings and authentication back-off ====================================

    bool canAttemptAuthentication(const QString& method);
    void recordAuthenticationFailure();
    void recordAuthenticationSuccess();
    void loadAuthBackoffState();
    void clearAuthenticationBackoff();
    void persistAuthBackoffState();
    QCoro::Task<void> loadSecurityPreferences();
    void disableBiometricForFallbackPlatform(const QString& reason);

    // ===== refresh and data state ============================================================

    /// Marks the running pass as failed (and as a network failure when the error looks like
    /// one). Loaders of every area report their own failures through it.
    void recordRefreshError(std::exception_ptr error);
    /// Arms the 60 s poll timer (replacing an armed one).
    void startPolling();
    QCoro::Task<void> refreshWalletDataLoop(bool quick);
    QCoro::Task<void> refreshWalletDataOnce(bool quick);
    /// Waits for the load; a failure is recorded, never passed on.
    QCoro::Task<void> guardedLoad(QString label, std::function<QCoro::Task<void>()> load);
    /// `load`, or the options' hook around it.
    QCoro::Task<void> runPassLoad(QString label, std::function<QCoro::Task<void>()> load);
    /// `guardedLoad` without waiting for it.
    void startGuardedLoad(QString label, std::function<QCoro::Task<void>()> load);
    static bool isLikelyNetworkError(std::exception_ptr error);

    // ===== balances, tokens and prices =======================================================

    // ---- balance loading and token rows ----

    /// A loaded row, and whether its balance is a stand-in because the read failed.
    struct LoadedTokenRow {
        TokenModel row;
        bool balanceFellBack = false;
    };
    /// What the two halves of one balance load share.
    struct BalancePass;
    QCoro::Task<void> loadNativeBalanceStep(std::shared_ptr<BalancePass> pass);
    QCoro::Task<void> loadTrackedTokensStep(std::shared_ptr<BalancePass> pass);
    QCoro::Task<void> refreshGasSuggestionsRecordingFailure();
    /// The native row of the selected chain with the held native balance.
    TokenModel nativeTokenRow() const;
    /// `_tokens` becomes the native row followed by `loadedTokens`.
    void publishAssets(const QList<TokenModel>& loadedTokens, bool notify);
    /// "chain id:lower-case address" of the current selection.
    QString tokenRowsOwnerKey() const;
    /// (atomic balance, decimal text) of the current account on the selected chain. Read
    /// failures reach the caller.
    QCoro::Task<QPair<BigInt, QString>> loadNativeBalanceForCurrentChain();
    /// Nothing for an identifier the family does not accept; a stand-in row when the load
    /// fails and discovery or the cache knows the token; else nothing.
    QCoro::Task<std::optional<LoadedTokenRow>> safeLoadTrackedTokenAsset(QString identifier);
    QCoro::Task<LoadedTokenRow> loadTrackedTokenAsset(QString identifier);
    QCoro::Task<LoadedTokenRow> loadTrackedSolanaTokenAsset(QString mint, std::optional<TokenMetadataCacheEntry> cached,
                                                            std::optional<DiscoveredTokenModel> discovered);
    /// One row per canonical id: the last one seen, at the first one's position.
    QList<TokenModel> dedupeLoadedTokenModels(const QList<TokenModel>& rows) const;
    static QString shortTokenIdentifier(const QString& identifier, const QString& prefix);
    /// The first popular row with the identifier's canonical id.
    std::optional<DiscoveredTokenModel> discoveredTokenFor(const QString& identifier) const;
    void scheduleStaleTokenMetadataRefresh(std::optional<TokenMetadataCacheEntry> cached,
                                           std::optional<DiscoveredTokenModel> discovered, QString identifier);
    QCoro::Task<void> runQueuedMetadataRefresh(QString key, qint64 slot, TokenMetadataCacheEntry cached, qint64 chainId,
                                               ChainFamily family, std::optional<DiscoveredTokenModel> discovered,
                                               QString identifier);
    QCoro::Task<void> refreshTokenMetadataInBackground(TokenMetadataCacheEntry cached, qint64 chainId,
                                                       std::optional<DiscoveredTokenModel> discovered,
                                                       ChainFamily family, QString identifier);

    // ---- token sets, discovery and visible rows ----

    QCoro::Task<void> autoDiscoverAndTrackTokens();
    /// Lets `TokenModel` tell a curated stablecoin contract from a token that only borrows
    /// the symbol.
    static void installStablecoinContractCheck();
    QCoro::Task<void> runTokenDiscovery(quint64 epoch);
    /// The stored form of an identifier on the selected family, or nothing when it is not
    /// valid there.
    std::optional<QString> normalizeTrackedTokenIdentifier(const QString& identifier) const;
    /// First identifier per canonical id, in order; blanks dropped.
    QStringList dedupeTrackedTokenIdentifiers(const QStringList& identifiers) const;
    /// The canonical id on the selected family.
    QString canonicalTokenId(const QString& identifier) const;
    /// The canonical id of the identifier's stored form (of the trimmed text when it has none).
    QString trackedTokenId(const QString& identifier) const;
    QCoro::Task<void> autoProtectAgainstSpam(QList<TokenModel> rows);
    static bool isSuspiciousToken(const TokenModel& row);
    static QString invalidTokenIdentifierMessage(ChainFamily family);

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
    /// Key of the last good price of one row (empty lookup key: the native coin) on one
    /// chain in one currency.
    static QString priceMemoKey(qint64 chainId, const QString& currency, const QString& lookupKey);
    /// After a chain change: the native price fields take the selected chain's last good
    /// price in the current currency, or 0; another chain's price never stands for it.
    void adoptNativePriceOfSelectedChain();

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
    /// The suggestion to price a send with: the held one, else one fetched through `client`
    /// (the fallback when that fails). A fetched one is kept only while the selection is
    /// still `epoch` on `chainId`: a suggestion of the chain the user left never lands on
    /// the new one.
    QCoro::Task<GasFeeSuggestion> gasSuggestionForSend(std::shared_ptr<RpcService> client, qint64 chainId,
                                                       quint64 epoch, bool eip1559);

    // ---- sends, previews and signing ----

    EvmTransferOrchestrator& evmTransferOrchestrator();
    SendNativeTransferUseCase& sendNativeTransferUseCase();
    SendErc20TransferUseCase& sendErc20TransferUseCase();
    SendContractTransactionUseCase& sendContractTransactionUseCase();
    SendNftTransferUseCase& sendNftTransferUseCase();
    PreviewNativeTransferUseCase& previewNativeTransferUseCase();
    PreviewErc20TransferUseCase& previewErc20TransferUseCase();
    PreviewNftTransferUseCase& previewNftTransferUseCase();
    EnsureEvmNetworkConsistencyUseCase& ensureEvmNetworkConsistencyUseCase();
    std::unique_ptr<EvmTransferOrchestrator> buildEvmTransferOrchestrator();
    QCoro::Task<EvmGasParams> resolveGasParams(EvmFeeRequest request);
    /// Throws unless the node behind `client` serves `chainId` (an operation's own client and
    /// chain, taken when it started).
    QCoro::Task<void> ensureRpcChainMatchesSelection(std::shared_ptr<RpcService> client, qint64 chainId);
    /// The selection an operation binds itself to when it starts.
    EvmSelectionStamp selectionStamp() const;
    /// The key to sign with for an operation that began under `stamp` as `account`: "Wallet is
    /// locked" without one, `EvmSelectionChangedError` when the selection moved since.
    EvmPrivateKey keyForSelection(const EvmSelectionStamp& stamp, const QString& account) const;
    /// The same check, for the client to run right before it signs.
    EvmSigningGate signingGateFor(const EvmSelectionStamp& stamp, const QString& account) const;
    /// Compares the payload about to be signed with the last previewed one; a mismatch is a
    /// diagnostic only.
    void warnOnSimulationMismatch(const QString& to, const BigInt& valueWei, const QString& dataHex);
    /// The hash of a send; keeps the signed bytes of a maybe-sent one with the chain it was
    /// signed for.
    QString acceptBroadcast(const EvmBroadcastResult& result, qint64 chainId);
    static BigInt decimalStringToRaw(const QString& text);
    static GasFeeSuggestion fallbackGasSuggestion();
    /// The wallet's Solana account at `accountIndex` (a stored key, else the HD phrase's).
    QCoro::Task<std::optional<SolanaAccountModel>> resolveSolanaAccount(int accountIndex);

    // ---- recording broadcast transactions ----

    /// Records a transaction this wallet signed as `sender`; nothing without a sender.
    QCoro::Task<void> recordPendingTransaction(EvmPendingTransactionRecord record, std::optional<QString> sender);
    QCoro::Task<void> trackPendingTransaction(qint64 chainId, QString hash, QString symbol,
                                              std::optional<int> decimals, std::optional<QString> transferType,
                                              BigInt value);
    std::optional<PendingTransactionModel> buildTrackedPendingTransaction(
        qint64 chainId, const QString& hash, const QDateTime& submittedAt, const QString& symbol,
        std::optional<int> decimals, const std::optional<QString>& transferType, const BigInt& value) const;
    void schedulePostBroadcastRefresh(const QString& hash, qint64 chainId);
    void scheduleConfirmationBalanceRefresh(qint64 chainId);
    std::chrono::milliseconds refreshDelayForChain(qint64 chainId) const;

    // ---- speed-up and cancel ----

    struct ReplacementGasParams {
        std::optional<BigInt> gasPrice{};
        std::optional<BigInt> maxPriorityFeePerGas{};
        std::optional<BigInt> maxFeePerGas{};
    };
    QCoro::Task<QString> replacePendingEvmTransaction(bool cancel, TransactionModel transaction);
    QCoro::Task<QString> speedUpPendingBitcoinTransaction(bool cancel, TransactionModel transaction);
    /// The node's copy of the original, checked against the record and its own hash; nothing
    /// when the node does not return it. Throws when the copy does not match.
    QCoro::Task<std::optional<EvmRawTransactionPayload>> readBackOriginal(std::shared_ptr<RpcService> client,
                                                                          TransactionModel transaction);
    /// The replacement's fees on `chain` through `client`, the operation's own.
    QCoro::Task<ReplacementGasParams> resolveReplacementGasParams(std::shared_ptr<RpcService> client, ChainModel chain,
                                                                  TransactionModel transaction);
    static ReplacementGasParams replacementGasParamsFor(const TransactionModel& transaction, bool eip1559,
                                                        const EvmGasParams& suggested,
                                                        const std::optional<GasFeeSuggestion>& held);
    static QList<BtcUtxoModel> candidateBtcUtxosFromTx(const QString& address, const QJsonObject& transaction);
    static bool isRbfSignaled(const QJsonObject& transaction);
    QCoro::Task<void> markTransactionReplaced(QString originalHash, QString replacementHash);

    // ---- activity history ----

    struct HistoryFetchResult {
        QList<TransactionModel> records;
        std::optional<QString> errorText;
    };
    QCoro::Task<HistoryFetchResult> fetchEvmHistory();
    QCoro::Task<HistoryFetchResult> fetchNonEvmHistory();
    QList<ChainModel> buildExplorerChainList(bool hasExplorerKeys) const;
    /// The wallet's Bitcoin, Solana, Tron and Sui addresses at the current account index (empty
    /// where none), from the HD phrase, else from each family's stored key.
    QCoro::Task<QStringList> nonEvmHistoryAddresses();

    // ---- token approvals and NFT loading ----

    // ---- pending monitor ----

    /// Arms (or keeps) the monitor timer at the interval the remaining records need.
    void startPendingMonitor();
    /// Ends after a pass that started no earlier than the call: one running meanwhile is
    /// joined and followed by one more.
    QCoro::Task<void> refreshPendingTransactions();
    QCoro::Task<void> refreshPendingTransactionsLoop();
    QCoro::Task<void> refreshPendingTransactionsOnce();
    QCoro::Task<void> syncPendingTrackerFromLocalTransactions();

    QCoro::Task<PendingTxPollResult> resolveEvmPendingStatus(PendingTransactionModel item);
    QCoro::Task<PendingTxPollResult> resolveSolanaPendingStatus(PendingTransactionModel item);
    void onPendingTxUpdated(const PendingTransactionModel& item);
    void handlePendingTxStatusChange(const PendingTransactionModel& item);

    struct PendingNetworkStatus {
        bool stillPending = true;
        QString status = QStringLiteral("pending");
        std::optional<BigInt> gasUsed{};
        std::optional<qint64> blockNumber{};
        std::optional<QString> failureReason{};
    };
    struct EvmPendingInspection {
        bool foundOnNode = false;
        BigInt pendingNonce{};
    };
    QCoro::Task<void> applyPendingTxStatusChange(PendingTransactionModel item);
    QCoro::Task<std::optional<TransactionModel>> resolveAgedPendingTransaction(qint64 ageSeconds,
                                                                               QList<TransactionModel> records,
                                                                               qint64 nowSeconds,
                                                                               TransactionModel record);
    QCoro::Task<std::optional<EvmPendingInspection>> inspectEvmPendingTransaction(TransactionModel record);
    static std::optional<QString> findReplacementHash(const QList<TransactionModel>& records,
                                                      const TransactionModel& record);
    QCoro::Task<PendingNetworkStatus> resolvePendingStatus(TransactionModel record);
    static std::optional<QString> extractEvmRevertReason(const QString& errorText);
    static TransactionModel copyTransactionWithPendingStatus(const TransactionModel& record,
                                                             std::optional<QString> failureReason, QString status,
                                                             std::optional<qint64> timestamp,
                                                             std::optional<bool> isDropped = std::nullopt,
                                                             std::optional<QString> replacedByHash = std::nullopt);
    /// The wallet's client for the selected chain, else a temporary one the caller disposes.
    std::shared_ptr<RpcService> rpcForChain(qint64 chainId, bool* temporary);
    static bool isPendingRecord(const TransactionModel& record);
    static std::chrono::milliseconds pendingMonitorIntervalFor(qint64 chainId);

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
    std::shared_ptr<BootstrapRun> m_bootstrapOperation;
    /// Raised by every lock, removal, account switch and wallet replacement: a key derived
    /// before it belongs to another state and is dropped.
    quint64 m_keyEpoch = 0;
    /// The application lock covers the window: nothing unlocks and nobody reads the phrase.
    bool m_lockHeld = false;
    /// The hold stopped an unlocked wallet or an unlock: releasing it unlocks.
    bool m_resumeAfterHold = false;
    /// The other families' addresses of each account as last derived while unlocked: what
    /// refreshes under the application lock use instead of the phrase or the keys.
    QHash<int, QStringList> m_nonEvmAddressCache;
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
    /// The running pass loop; every request during it awaits this one task.
    std::shared_ptr<QCoro::Task<void>> m_refreshInFlight;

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
    /// The selection epochs whose loads produced the held token rows and native balance; a
    /// balance of another chain or account is never kept in place of a failed read.
    quint64 m_tokenRowsEpoch = 0;
    quint64 m_nativeBalanceEpoch = 0;
    /// Chain and account (`tokenRowsOwnerKey`) of the held token rows.
    QString m_tokenRowsOwner;
    // -- token sets, discovery and visible rows --
    // -- prices and portfolio values --
    /// Monotonic time of the newest price answer the rows use (the answer's own time).
    std::optional<qint64> m_lastPriceUpdateMonotonicMs;
    /// USD to fiat, with the upper-case currency it was measured for.
    std::optional<QPair<QString, double>> m_usdToFiatRate;
    /// The last good price and 24-hour change of each row, by `priceMemoKey`: what a failed
    /// price read falls back to, never a price of another chain or currency.
    struct PriceMemo {
        double price = 0.0;
        double change24h = 0.0;
    };
    QHash<QString, PriceMemo> m_lastGoodPrices;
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
    /// The running monitor passes; a tick or request meanwhile queues one more, never a
    /// second pass beside it.
    std::shared_ptr<QCoro::Task<void>> m_pendingPassInFlight;
    bool m_pendingPassQueued = false;
    // -- gas suggestions and their cache --
    /// Monotonic time of the last congestion alert; `m_lastGasAlertAt` is its wall time.
    std::optional<qint64> m_lastGasAlertAtMonotonicMs;
    // -- sends, previews and signing --
    std::unique_ptr<EvmTransferOrchestrator> m_evmTransferOrchestrator;
    std::unique_ptr<SendNativeTransferUseCase> m_sendNativeTransferUseCase;
    std::unique_ptr<SendErc20TransferUseCase> m_sendErc20TransferUseCase;
    std::unique_ptr<SendContractTransactionUseCase> m_sendContractTransactionUseCase;
    std::unique_ptr<SendNftTransferUseCase> m_sendNftTransferUseCase;
    std::unique_ptr<PreviewNativeTransferUseCase> m_previewNativeTransferUseCase;
    std::unique_ptr<PreviewErc20TransferUseCase> m_previewErc20TransferUseCase;
    std::unique_ptr<PreviewNftTransferUseCase> m_previewNftTransferUseCase;
    std::unique_ptr<EnsureEvmNetworkConsistencyUseCase> m_ensureEvmNetworkConsistencyUseCase;
    // Signed bytes of broadcasts whose outcome was left unknown, by lower-case hash, with the
    // chain they were signed for.
    struct MaybeSentBroadcast {
        qint64 chainId = 0;
        QByteArray raw{};
    };
    QHash<QString, MaybeSentBroadcast> m_maybeSentRaw;
    // -- recording broadcast transactions --
    // -- pending monitor --
    // -- speed-up and cancel --
    // -- activity history --
    // -- token approvals and NFT loading --
    bool m_tokenApprovalsIncomplete = false;

    // ---- notification ----
    bool m_notifyScheduled = false;

};

/// Feeds the notification state from wallet state and the admin configuration: whenever
/// either changes (and once now), `NotificationProvider::update` gets the selected chain id,
/// the chain ids of the recent transactions and the operator's push switch. The connections
/// end with whichever of the three objects goes first.
void feedNotificationProvider(WalletProvider& wallet, AdminConfigProvider& admin, NotificationProvider& notifications);

} // namespace corvane
