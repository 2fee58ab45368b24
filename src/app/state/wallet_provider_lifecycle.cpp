// Bootstrap, unlock, lock and app lifecycle.
#include "state/wallet_provider.h"

#include "core/chain_registry.h"
#include "core/chains.h"
#include "core/crypto/secret_text.h"
#include "core/encoding/eip55.h"
#include "core/firebase/user_presence_service.h"
#include "core/hd_wallet.h"
#include "core/prefs/prefs_service.h"
#include "utils/logger.h"
#include "utils/next_turn.h"

#include <QPointer>
#include <coroutine>
#include <vector>

namespace corvane {

namespace {

const QString kWatchOnlyKey = QStringLiteral("wallet.is_watch_only");
const QString kWatchOnlyAddressKey = QStringLiteral("wallet.watch_only_address");
const QString kVaultCorruptedMessage =
    QStringLiteral("GCM authentication tag mismatch — vault data is corrupted or tampered");

// Turns stored text into the checksummed address form. Blank text gives nullopt before the parser
// is called, and text that makes the parser throw gives nullopt too, so callers test one empty
// result instead of handling exceptions.
std::optional<QString> parsedEvmAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    try {
        return Eip55::checksumAddress(QStringView(trimmed));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}


} // namespace

/// The running bootstrap: callers that arrive while it runs wait for its end.
struct WalletProvider::BootstrapRun {
    // Set before any waiter is released, so a caller that starts awaiting after the end does not
    // suspend and is never added to a list that nobody will drain again.
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        // Shared ownership keeps the run alive for its waiters after the provider has dropped
        // m_bootstrapOperation or has itself been destroyed.
        std::shared_ptr<BootstrapRun> run;
        bool await_ready() const noexcept { return run->done; }
        void await_suspend(std::coroutine_handle<> handle) { run->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    // Swaps the waiter list for an empty one and resumes each handle from the event loop, not from
    // inside this call. A resumed caller therefore cannot run in the middle of the loop or on the
    // stack of the bootstrap that is ending.
    void finish()
    {
        done = true;
        for (std::coroutine_handle<> handle : std::exchange(waiters, {}))
            QTimer::singleShot(0, [handle] { handle.resume(); });
    }
};

// ---- bootstrap ---------------------------------------------------------------------------

QCoro::Task<void> WalletProvider::bootstrap()
{
    if (m_bootstrapOperation) {
        // Named, not a braced temporary: GCC 12 destroys an awaited temporary twice.
        BootstrapRun::Awaiter end{m_bootstrapOperation};
        co_await end;
        co_return;
    }
    auto run = std::make_shared<BootstrapRun>();
    // Published before runBootstrap is called, because a QCoro task starts running at once. A
    // second call made during that first stretch must already find the run and wait for it.
    m_bootstrapOperation = run;
    QPointer<WalletProvider> self(this);
    QCoro::Task<void> running = runBootstrap();
    co_await std::move(running);
    // Only the run that is still registered is cleared, which lets a later call bootstrap afresh.
    // The waiters are released even if the provider is gone, since the local pointer owns the run.
    if (self && m_bootstrapOperation == run) m_bootstrapOperation.reset();
    run->finish();
}

// Starts the preference reads together, then applies their results in a fixed order: custom
// networks, watch-only mode, security settings, chain, display preferences, key material and
// finally the unlock. Later steps depend on earlier ones, so awaits cannot be reordered freely. An
// exception skips the remaining steps but still reaches the code after the try block, which ends
// the bootstrapping state.
QCoro::Task<void> WalletProvider::runBootstrap()
{
    // The provider can be destroyed while a coroutine is suspended. QPointer then reads as null,
    // so members are touched after an await only once self has been checked; the same pattern runs
    // through the other coroutines here.
    QPointer<WalletProvider> self(this);
    m_isBootstrapping = true;
    scheduleNotify();
    // Remembered before the first suspension so that the saved chain is applied only if no
    // selection change happened during the awaits that follow.
    const quint64 selectionAtStart = m_selectionEpoch;

    try {
        auto initTask = ChainRegistry::instance().init();
        co_await std::move(initTask);
        if (!self) co_return;

        // Started together; the preferences reads finish at once, the gas restore and the
        // metadata clean-up are awaited where their results are needed.
        auto customNetworks = m_networkService.loadCustomNetworks();
        auto backupConfirmed = loadBackupConfirmed();
        auto securityPreferences = loadSecurityPreferences();
        loadAuthBackoffState();
        auto savedChainId = m_networkService.loadSelectedChainId();
        auto fiatCurrency = loadFiatCurrencyPreference();
        auto spotlightSymbols = loadHomeSpotlightSymbols();
        auto accountLabels = m_preferences.loadAccountLabels();
        // Taken before the restore starts, because m_currentChain may change before its result is
        // used. If the restore began on chain 1 and the saved chain turns out to be 137, the ids
        // differ below and the suggestion is discarded.
        const qint64 gasChainId = m_currentChain.chainId;
        auto gasRestore = restoreCachedGasSuggestion();
        auto metadataCleanup = m_tokenMetadataCache->clearExpired();
        auto localTransactions = m_transactionService.loadLocalTransactions();

        QList<ChainModel> networks = co_await std::move(customNetworks);
        if (!self) co_return;
        m_customNetworks = std::move(networks);
        const bool confirmed = co_await std::move(backupConfirmed);
        if (!self) co_return;
        m_backupConfirmed = confirmed;

        // Watch-only wins over key material stored before the watch-only import: no key is
        // derived for its address.
        auto loadBoolTask = m_preferences.loadBool(kWatchOnlyKey);
        const bool watchOnly = co_await std::move(loadBoolTask);
        if (!self) co_return;
        if (watchOnly) {
            m_isWatchOnly = true;
            // Clearing the HD flag keeps unlock out of its derivation branch, and
            // restorePrivateKeyFromVault returns early for watch-only wallets, so neither path
            // reads a key for this address.
            m_isHdWallet = false;
            restoreWatchOnlyAddress();
        }

        co_await std::move(securityPreferences);
        if (!self) co_return;
        auto ensureAuthenticationCompatibilityTask = ensureAuthenticationCompatibility();
        co_await std::move(ensureAuthenticationCompatibilityTask);
        if (!self) co_return;

        const std::optional<qint64> chainId = co_await std::move(savedChainId);
        if (!self) co_return;
        // A chain chosen while the bootstrap ran (a switch) stays chosen.
        if (isSelectionCurrent(selectionAtStart)) {
            const ChainRegistry& registry = ChainRegistry::instance();
            std::optional<ChainModel> next;
            if (!chainId) {
                const ChainModel preferred = registry.applyEvmRpcPreference(m_currentChain);
                // With no saved chain, next stays empty unless the preference changes the
                // endpoint, so an unchanged URL does not rebuild the client.
                if (preferred.rpcUrl != m_currentChain.rpcUrl) next = preferred;
            } else {
                // The lookup takes the custom networks, so they must have been stored in
                // m_customNetworks by now. A saved id that matches no network falls back to the
                // current chain.
                const std::optional<ChainModel> saved = Chains::tryByChainId(*chainId, m_customNetworks);
                next = saved ? registry.applyEvmRpcPreference(*saved) : m_currentChain;
            }
            if (next) {
                try {
                    // The client is built before any member changes. If building it throws,
                    // m_currentChain and the installed client still belong together.
                    std::shared_ptr<RpcService> client = makeRpcClient(*next);
                    m_currentChain = *next;
                    installRpcClient(std::move(client));
                } catch (...) {
                    // A saved network without a usable endpoint keeps the current one.
                    Logger::error(QStringLiteral("WalletProvider.bootstrap: saved chain has no usable endpoint"),
                                  std::current_exception());
                }
            }
            // Read again after the chain was applied, because the token sets belong to this
            // selection. If the selection moves while they load, they are dropped rather than
            // shown under another chain.
            const quint64 epoch = m_selectionEpoch;
            auto loadChainTokenSetsTask = loadChainTokenSets(m_currentChain.chainId);
            ChainTokenSets sets = co_await std::move(loadChainTokenSetsTask);
            if (!self) co_return;
            if (isSelectionCurrent(epoch)) applyChainTokenSets(std::move(sets));
        }

        const QString currency = co_await std::move(fiatCurrency);
        if (!self) co_return;
        m_fiatCurrency = currency;
        QStringList spotlight = co_await std::move(spotlightSymbols);
        if (!self) co_return;
        m_homeSpotlightSymbols = std::move(spotlight);
        const QMap<int, QString> labels = co_await std::move(accountLabels);
        if (!self) co_return;
        // Merges instead of replacing: a stored label overwrites the one in memory for the same
        // index, and labels for other indexes stay.
        m_accountLabels.insert(labels);
        co_await std::move(gasRestore);
        if (!self) co_return;
        // The restore ran for the chain selected before the saved one was applied.
        if (m_currentChain.chainId != gasChainId) m_gasSuggestion.reset();
        QList<TransactionModel> transactions = co_await std::move(localTransactions);
        if (!self) co_return;
        m_transactions = std::move(transactions);

        if (!hasWalletMaterial()) {
            try {
                auto restorePrivateKeyFromVaultTask = restorePrivateKeyFromVault();
                co_await std::move(restorePrivateKeyFromVaultTask);
            } catch (const VaultCorruptedException&) {
                // The corrupted state is shown first, then the exception goes on to the outer
                // handler, which skips the biometric probe, the unlock and the background warm-up.
                if (self) enterVaultCorruptedState();
                throw;
            }
            if (!self) co_return;
        }

        if (!m_biometricsProbed) {
            try {
                auto getAvailableBiometricsTask = localAuth().getAvailableBiometrics();
                const QList<BiometricType> kinds = co_await std::move(getAvailableBiometricsTask);
                if (!self) co_return;
                m_biometricsAvailable = !kinds.isEmpty();
                // Set only after the query succeeded. A failed probe reports no biometrics for
                // now, and the next bootstrap asks again.
                m_biometricsProbed = true;
            } catch (...) {
                if (!self) co_return;
                m_biometricsAvailable = false;
            }
        }

        // Restoring an HD wallet while it is locked fills in the addresses but derives no signing
        // key, because selectAccount skips that step. This unlock derives it.
        if (hasWalletMaterial()) {
            auto unlockTask = unlock();
            co_await std::move(unlockTask);
            if (!self) co_return;
        }

        // Deliberately not awaited, so the start-up state ends without waiting for the token list
        // and the transaction tracker. The clean-up task moves along and is finished there.
        runBootstrapBackground(std::move(metadataCleanup));
    } catch (...) {
        // The bootstrap ends where it failed; the object stays locked unless it already
        // unlocked.
    }
    if (!self) co_return;
    m_isBootstrapping = false;
    // A chain switch the operator's configuration asked for was held back while
    // bootstrapping.
    if (m_adminConfig) applyAdminRuntimeConfig(*m_adminConfig);
    scheduleNotify();
}

QCoro::Task<void> WalletProvider::runBootstrapBackground(QCoro::Task<void> metadataCleanup)
{
    QPointer<WalletProvider> self(this);
    try {
        auto nextTurnTask = nextTurn();
        co_await std::move(nextTurnTask);
        // The task was moved into this coroutine's own frame, so it can be awaited before self is
        // checked; members are used only after the check.
        co_await std::move(metadataCleanup);
        if (!self) co_return;
        auto loadPopularTokensTask = loadPopularTokens();
        co_await std::move(loadPopularTokensTask);
        if (!self) co_return;
        auto syncPendingTrackerFromLocalTransactionsTask = syncPendingTrackerFromLocalTransactions();
        co_await std::move(syncPendingTrackerFromLocalTransactionsTask);
        if (!self) co_return;
        scheduleNotify();
    } catch (...) {
        // Warm-up only: the next refresh loads the same data.
    }
}

// ---- key material ------------------------------------------------------------------------

QCoro::Task<void> WalletProvider::restorePrivateKeyFromVault()
{
    if (m_isWatchOnly) {
        // A watch-only wallet never holds a key; its material is the stored address.
        if (!hasWalletMaterial()) restoreWatchOnlyAddress();
        co_return;
    }
    co_await restoreKeyMaterial();
}

// Prefers a stored recovery phrase over a stored private key and returns false when neither yields
// usable material. The phrase read here only answers whether one exists: its copy is cleared at
// once and loadAllAccounts reads it again for the derivation.
QCoro::Task<bool> WalletProvider::restoreKeyMaterial()
{
    QPointer<WalletProvider> self(this);
    const quint64 keyEpoch = m_keyEpoch;
    std::optional<SecretBytes> phrase = co_await m_vault.loadMnemonic();
    if (!self) co_return false;
    const bool hasPhrase = !isBlankSecret(phrase);
    if (phrase) phrase->clear();
    if (hasPhrase) {
        // Must be set before the call below, which returns immediately for a wallet not marked as
        // HD.
        m_isHdWallet = true;
        co_await loadAllAccounts();
        co_return true;
    }

    // The key is read only when no phrase is stored: nothing decrypts a secret it will
    // not use.
    std::optional<SecretBytes> stored = co_await m_vault.loadPrivateKey();
    if (!self) co_return false;
    if (isBlankSecret(stored)) co_return false;
    QString text = QString::fromUtf8(stored->view()).trimmed();
    stored->clear();
    std::optional<EvmPrivateKey> key;
    try {
        key = HDWallet::importFromPrivateKey(text);
    } catch (...) {
        // Deleting it would lose the only copy of a key that a later version might read.
        Logger::error(QStringLiteral("WalletProvider.restorePrivateKeyFromVault: import failed — key kept in vault"),
                      std::current_exception());
    }
    wipeText(text);
    // A lock or an account selection during the vault read raises m_keyEpoch. The key then belongs
    // to an outdated state and is dropped instead of being installed.
    if (!key || keyEpoch != m_keyEpoch) co_return false;
    m_isHdWallet = false;
    // The address is read before the key is moved away. Both members have to agree, since
    // signingKey compares them.
    setSingleAccount(key->address());
    m_privateKey = std::move(key);
    co_return true;
}

// A missing or unparsable stored address leaves the accounts as they are, so the wallet gains no
// material from it.
void WalletProvider::restoreWatchOnlyAddress()
{
    const std::optional<QString> stored = PrefsService::store().getString(kWatchOnlyAddressKey);
    if (!stored) return;
    if (const std::optional<QString> address = parsedEvmAddress(*stored)) setSingleAccount(*address);
}

// Resets the account fields together: m_accounts and m_accountBalances are parallel lists, and
// index 0 is valid for the single entry. The balance of 0 is a placeholder until a refresh.
void WalletProvider::setSingleAccount(const QString& address)
{
    m_accounts = QStringList{address};
    m_accountBalances = QStringList{QStringLiteral("0")};
    m_currentAccountIndex = 0;
    m_address = address;
}

// Derives the accounts from the stored phrase but keeps only their addresses, then selects the
// first one. Outside an HD wallet, without a phrase, or after a key epoch change during
// derivation, the existing lists remain untouched.
QCoro::Task<void> WalletProvider::loadAllAccounts()
{
    if (!m_isHdWallet) co_return;
    QPointer<WalletProvider> self(this);
    const quint64 keyEpoch = m_keyEpoch;
    auto reading = readStoredPhrase();
    std::optional<SecretBytes> phrase = co_await std::move(reading);
    if (!self || !phrase) co_return;
    QString text = QString::fromUtf8(phrase->view());
    phrase->clear();
    QList<EvmPrivateKey> keys;
    // The failure is held back so that the plain text phrase is wiped on both the success and the
    // error path before the exception goes on.
    std::exception_ptr failure;
    try {
        auto deriveAccountsAsyncTask = HDWallet::deriveAccountsAsync(text);
        keys = co_await std::move(deriveAccountsAsyncTask);
    } catch (...) {
        failure = std::current_exception();
    }
    wipeText(text);
    if (failure) std::rethrow_exception(failure);
    if (!self || keyEpoch != m_keyEpoch) co_return;
    m_accounts.clear();
    m_accountBalances.clear();
    for (const EvmPrivateKey& key : keys) {
        m_accounts.append(key.address());
        m_accountBalances.append(QStringLiteral("0"));
    }
    // The derived keys are released as soon as their addresses are copied. selectAccount derives
    // the one key it needs, and only for an unlocked wallet.
    keys.clear();
    if (m_accounts.isEmpty()) co_return;
    QCoro::Task<void> selecting = selectAccount(0);
    co_await std::move(selecting);
    if (!self) co_return;
    // Restoring the wallet never waits for its data: the start-up screen waits for this, and
    // the first pass ends when the network answers.
    refreshWalletData(false);
}

QCoro::Task<void> WalletProvider::switchAccount(int index)
{
    // With three accounts, indexes 0 to 2 pass. The check is repeated here although selectAccount
    // has its own, because a rejected index must not trigger a refresh either.
    if (index < 0 || index >= m_accounts.size()) co_return;
    QPointer<WalletProvider> self(this);
    QCoro::Task<void> selecting = selectAccount(index);
    co_await std::move(selecting);
    if (!self) co_return;
    QCoro::Task<void> refresh = refreshWalletData(false);
    co_await std::move(refresh);
}

QCoro::Task<void> WalletProvider::selectAccount(int index)
{
    if (index < 0 || index >= m_accounts.size()) co_return;
    QPointer<WalletProvider> self(this);
    advanceSelectionEpoch();
    // Gives this selection its own number. If switching to account 1 takes epoch 5 and a quick
    // switch to account 2 takes epoch 6, the slower first derivation finds 5 against 6 and
    // discards its key.
    const quint64 keyEpoch = ++m_keyEpoch;
    m_currentAccountIndex = index;
    m_address = m_accounts.at(index);
    if (m_isHdWallet) {
        // The previous account's key never pairs with the new address, not even for the
        // length of the derivation.
        m_privateKey.reset();
        // Keys are held only while unlocked; `unlock` derives the key of a locked wallet.
        if (!m_isLocked) {
            std::optional<SecretBytes> phrase = co_await loadHdMnemonic();
            if (!self) co_return;
            if (phrase) {
                QString text = QString::fromUtf8(phrase->view());
                phrase->clear();
                std::optional<EvmPrivateKey> key;
                std::exception_ptr failure;
                try {
                    auto deriveAccountAsyncTask = HDWallet::deriveAccountAsync(text, index);
                    key = co_await std::move(deriveAccountAsyncTask);
                } catch (...) {
                    failure = std::current_exception();
                }
                wipeText(text);
                if (failure) std::rethrow_exception(failure);
                if (!self) co_return;
                // The lock state is tested again because the wallet may have been locked during
                // the derivation, and a locked wallet must not receive a key.
                if (keyEpoch == m_keyEpoch && !m_isLocked) m_privateKey = std::move(key);
            }
        }
    }
    scheduleNotify();
}

// Returns a copy of the key only when the wallet is unlocked, not watch-only, and the key's
// address equals the selected one. The comparison ignores case because letter case in an EVM
// address carries only a checksum. While an account switch is still deriving, the result is
// nullopt.
std::optional<EvmPrivateKey> WalletProvider::signingKey() const
{
    if (m_isLocked || m_isWatchOnly || !m_privateKey || !m_address) return std::nullopt;
    if (m_privateKey->address().compare(*m_address, Qt::CaseInsensitive) != 0) return std::nullopt;
    return m_privateKey;
}

// ---- unlock and lock ---------------------------------------------------------------------

QCoro::Task<void> WalletProvider::unlock()
{
    // The application lock covers the window: the unlock waits for its release.
    if (m_lockHeld) {
        // Records the request, so setLockHeld repeats the unlock when the hold is released.
        m_resumeAfterHold = true;
        co_return;
    }
    QPointer<WalletProvider> self(this);
    const quint64 keyEpoch = m_keyEpoch;
    try {
        if (m_isHdWallet && !m_accounts.isEmpty()) {
            // Keeps the index inside the list: with three accounts, a stored index of 5 becomes 2.
            // The non-empty check above is required, since clamp needs an upper bound of at least
            // 0.
            const int index = std::clamp(m_currentAccountIndex, 0, static_cast<int>(m_accounts.size()) - 1);
            auto loadHdMnemonicTask = readStoredPhrase();
            std::optional<SecretBytes> phrase = co_await std::move(loadHdMnemonicTask);
            if (!self) co_return;
            std::optional<EvmPrivateKey> key;
            if (phrase) {
                QString text = QString::fromUtf8(phrase->view());
                phrase->clear();
                std::exception_ptr failure;
                try {
                    auto deriveAccountAsyncTask = HDWallet::deriveAccountAsync(text, index);
                    key = co_await std::move(deriveAccountAsyncTask);
                } catch (...) {
                    failure = std::current_exception();
                }
                wipeText(text);
                if (failure) std::rethrow_exception(failure);
                if (!self) co_return;
            }
            // A lock, removal or other wallet that came meanwhile owns the state now.
            if (keyEpoch != m_keyEpoch || index >= m_accounts.size()) co_return;
            m_currentAccountIndex = index;
            m_address = m_accounts.at(index);
            m_privateKey = std::move(key);
        } else if (!m_isHdWallet && !m_privateKey) {
            // A single-key wallet lost its key and address in lock, so both are read back from the
            // vault; a watch-only wallet gets its stored address instead. The branch is skipped if
            // a key is already held.
            auto restorePrivateKeyFromVaultTask = restorePrivateKeyFromVault();
            co_await std::move(restorePrivateKeyFromVaultTask);
            if (!self) co_return;
        }
    } catch (const VaultCorruptedException&) {
        // Unlike the bootstrap's restore step, this ends here without rethrowing: the wallet stays
        // locked and the data state carries the reason to the caller.
        if (self) enterVaultCorruptedState();
        co_return;
    }
    if (!self) co_return;
    // A hold that came while the vault answered: the key read meanwhile goes, nothing unlocks.
    if (m_lockHeld) {
        m_privateKey.reset();
        m_resumeAfterHold = true;
        co_return;
    }
    // Nothing to unlock: an empty wallet stays locked.
    if (!hasWalletMaterial()) co_return;

    // The flag must change before touchSession, which does nothing while the wallet is locked.
    m_isLocked = false;
    touchSession();
    startPolling();
    startPendingMonitor();

    co_await restoreCachedGasSuggestion();
    if (!self) co_return;
    co_await refreshWalletData(false);
    if (!self) co_return;

    UserPresenceService::instance().recordPresence();
    UserPresenceService::instance().startPresenceHeartbeat();
    validateRpcHealthAndApplyPreference();
    scheduleNotify();
}

void WalletProvider::enterVaultCorruptedState()
{
    m_vaultCorruptionMessage = kVaultCorruptedMessage;
    setDataState(WalletDataState::vaultCorrupted);
    scheduleNotify();
}

// Drops the signing key and the cached seed. Raising both epochs makes derivations and loads still
// in flight fail their comparison when they return, so a late result cannot put a key back.
// Listeners are notified last, when the locked state is complete.
void WalletProvider::lock()
{
    if (m_autoLockTimer) m_autoLockTimer->stop();
    advanceSelectionEpoch();
    ++m_keyEpoch;
    m_privateKey.reset();
    HDWallet::clearSeedCache();
    // An HD wallet keeps its addresses so that unlock can derive the selected account again by
    // index. Other wallets drop theirs and read them back through restorePrivateKeyFromVault.
    if (!m_isHdWallet) {
        m_address.reset();
        m_accounts.clear();
        m_accountBalances.clear();
    }
    stopBackgroundTimers();
    m_isLocked = true;
    notifyNow();
}

// Applies or releases the application lock; repeating the current value has no effect. Whether to
// resume must be decided before lock is called, because lock sets m_isLocked and would hide that
// the wallet had been open.
void WalletProvider::setLockHeld(bool held)
{
    if (held == m_lockHeld) return;
    m_lockHeld = held;
    if (held) {
        // An unlocked wallet, or one whose start-up will unlock it, comes back on release.
        if (!m_isLocked || m_isBootstrapping) m_resumeAfterHold = true;
        lock();
        return;
    }
    if (!m_resumeAfterHold) return;
    // Cleared before the resume starts, because a new hold arriving during that unlock may set it
    // again and must not be erased.
    m_resumeAfterHold = false;
    resumeAfterLockHold();
}

QCoro::Task<void> WalletProvider::resumeAfterLockHold()
{
    QPointer<WalletProvider> self(this);
    try {
        if (m_isBootstrapping) {
            // While a bootstrap is running, this call joins it and waits for its end instead of
            // starting another.
            auto starting = bootstrap();
            co_await std::move(starting);
            if (!self) co_return;
        }
        // Checked after the wait, since the bootstrap may have unlocked the wallet already or a
        // new hold may have begun.
        if (m_lockHeld || !m_isLocked) co_return;
        if (hasWalletMaterial()) {
            // The accounts stayed: the selected one's key is derived again, nothing else moves.
            auto unlocking = unlock();
            co_await std::move(unlocking);
        } else {
            auto restoring = unlockWithAuthenticationPolicy();
            co_await std::move(restoring);
        }
    } catch (...) {
        // The locked-wallet screen stays and offers its own attempt.
        Logger::error(QStringLiteral("WalletProvider: unlock after the application lock failed"), std::current_exception());
    }
}

// Stops both timers, tolerating ones not created yet, and forgets the monitor interval so that it
// does not outlive the monitor it belonged to.
void WalletProvider::stopBackgroundTimers()
{
    if (m_pollTimer) m_pollTimer->stop();
    if (m_pendingMonitorTimer) m_pendingMonitorTimer->stop();
    m_pendingMonitorInterval.reset();
}

// ---- session and lifecycle ---------------------------------------------------------------

void WalletProvider::touchSession()
{
    if (!m_isLocked) startAutoLock();
}

// The wallet never locks itself after idle minutes (the app lock owns that); a touch only
// cancels a timer that something armed.
void WalletProvider::startAutoLock()
{
    if (m_autoLockTimer) m_autoLockTimer->stop();
}

// Resuming restarts timers, refreshes and presence only for an unlocked wallet; one locked in the
// background is not unlocked here. The refreshes are not awaited, so the handler does not wait for
// the network.
void WalletProvider::onAppLifecycleChanged(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::resumed:
        touchSession();
        if (!m_isLocked) {
            startPolling();
            startPendingMonitor();
            refreshWalletData(false);
            refreshPendingTransactions();
            UserPresenceService::instance().startPresenceHeartbeat();
        }
        return;
    case AppLifecycleState::inactive:
        // Losing focus pauses only the timers: presence continues and the key stays in memory,
        // unlike the background states below.
        stopBackgroundTimers();
        return;
    case AppLifecycleState::paused:
    case AppLifecycleState::detached:
    case AppLifecycleState::hidden:
        stopBackgroundTimers();
        UserPresenceService::instance().stopPresence();
        // The timers are stopped above regardless of this setting, so a wallet that stays unlocked
        // in the background does not keep polling.
        if (m_lockOnBackground) lock();
        return;
    }
}

} // namespace corvane
