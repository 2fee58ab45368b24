// Key, accounts and lock; wallet creation, import, accounts, backup and removal.
#include "state/wallet_provider.h"

#include "state/wallet_removal_steps.h"

#include "core/chains.h"
#include "core/crypto/secret_text.h"
#include "core/encoding/eip55.h"
#include "core/firebase/user_presence_service.h"
#include "core/hd_wallet.h"
#include "core/prefs/prefs_service.h"
#include "utils/errors.h"
#include "utils/logger.h"

#include <QPointer>

namespace corvane {

namespace {

bool isAsciiSpace(std::uint8_t byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f' || byte == '\v';
}

// Trims and lower-cases in a new wiping buffer; the phrase is ASCII words separated by
// blanks, so bytes outside ASCII are kept as they are.
SecretBytes normalizedPhrase(const SecretBytes& phrase)
{
    // The range from begin to end is half-open. For "  Ab c\n", seven bytes long, begin stops at 2
    // and end at 6, so mid(2, 4) gives "Ab c" and the result is "ab c"; inner blanks are kept as
    // they are. Input that is all blanks ends with begin equal to end and gives an empty buffer,
    // which readStoredPhrase reports as no phrase.
    qsizetype begin = 0;
    qsizetype end = phrase.size();
    while (begin < end && isAsciiSpace(phrase.data()[begin])) ++begin;
    while (end > begin && isAsciiSpace(phrase.data()[end - 1])) --end;
    SecretBytes result = phrase.mid(begin, end - begin);
    for (qsizetype i = 0; i < result.size(); ++i) {
        std::uint8_t& byte = result.data()[i];
        // The arithmetic runs in int, hence the cast back: 'Q' is 81, and 81 - 65 + 97 = 113,
        // which is 'q'. It works in place, so the phrase never passes through a QString that would
        // need its own wiping.
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<std::uint8_t>(byte - 'A' + 'a');
    }
    return result;
}

// importWatchOnlyAddress writes both records, while endWatchOnlyMode resets just the flag. A
// stored address therefore means nothing unless the flag is true.
const QString kWatchOnlyKey = QStringLiteral("wallet.is_watch_only");
const QString kWatchOnlyAddressKey = QStringLiteral("wallet.watch_only_address");

SecretBytes utf8Secret(const QString& text)
{
    // The caller's string is left untouched, so whoever passes a secret in must still wipe its own
    // copy.
    QByteArray bytes = text.toUtf8();
    return SecretBytes::adopt(std::move(bytes));
}

} // namespace

bool WalletProvider::hasWalletMaterial() const
{
    // One of the three is enough: a watch-only or locked wallet may have no key in memory and is
    // still recognised by its address or accounts.
    return m_privateKey.has_value() || m_address.has_value() || !m_accounts.isEmpty();
}

QCoro::Task<std::optional<SecretBytes>> WalletProvider::loadHdMnemonic()
{
    // The lock is tested here and not in readStoredPhrase, so code that must respect a held lock
    // has to come through this method.
    if (m_lockHeld) co_return std::nullopt;
    auto reading = readStoredPhrase();
    std::optional<SecretBytes> phrase = co_await std::move(reading);
    co_return phrase;
}

QCoro::Task<std::optional<SecretBytes>> WalletProvider::readStoredPhrase()
{
    if (!m_isHdWallet) co_return std::nullopt;
    // The provider can be destroyed while a coroutine is suspended. QPointer then turns null, and
    // since it lives in the coroutine frame it can still be tested; members must not be touched
    // after a co_await until that test has passed. The other coroutines here follow the same
    // pattern.
    QPointer<WalletProvider> self(this);
    std::optional<SecretBytes> stored = co_await m_vault.loadMnemonic();
    if (!self || !stored) co_return std::nullopt;
    SecretBytes phrase = normalizedPhrase(*stored);
    // The copy as read from the vault is cleared as soon as the normalized one exists, so one
    // buffer with the phrase is left to hand back.
    stored->clear();
    if (phrase.isEmpty()) co_return std::nullopt;
    co_return phrase;
}

// ---- creation and import -----------------------------------------------------------------

QString WalletProvider::generateMnemonic(int wordCount)
{
    // Anything other than 24 falls back to 12 words, so a request for 15 gives 12.
    return HDWallet::generateMnemonic(wordCount == 24 ? 24 : 12);
}

void WalletProvider::endWatchOnlyMode()
{
    m_isWatchOnly = false;
    PrefsService::store().setBool(kWatchOnlyKey, false);
}

QCoro::Task<void> WalletProvider::becomeHdWallet()
{
    // A new wallet replaces the old one's key and accounts at once; keys derived for the old
    // one are dropped when they arrive.
    ++m_keyEpoch;
    // Both epochs move before the first suspension point in this method, so work still in flight
    // for the old wallet can see that it is stale by the time it resumes.
    advanceSelectionEpoch();
    m_privateKey.reset();
    HDWallet::clearSeedCache();
    m_nonEvmAddressCache.clear();
    // This must be set before the accounts are loaded, because readStoredPhrase returns nothing
    // while it is false.
    m_isHdWallet = true;
    co_await loadAllAccounts();
}

QCoro::Task<void> WalletProvider::saveSeedAndUnlock(QString phrase)
{
    QPointer<WalletProvider> self(this);
    // The new secret is stored before the old one goes, so a refused store loses nothing.
    SecretBytes stored = utf8Secret(phrase);
    // The phrase is taken by value, so this wipes the coroutine's own copy before the first
    // suspension; from here on the secret travels in the wiping buffer.
    wipeText(phrase);
    auto storing = m_vault.storeMnemonic(std::move(stored));
    co_await std::move(storing);
    co_await m_vault.clearPrivateKey();
    if (!self) co_return;
    endWatchOnlyMode();
    // A phrase saved this way starts as backed up, so no reminder is shown. importFromMnemonic
    // records the opposite.
    co_await setBackupConfirmed(true);
    if (!self) co_return;
    co_await becomeHdWallet();
    if (!self) co_return;
    co_await unlock();
    if (!self) co_return;
    UserPresenceService::instance().recordPresence(PresenceMarks{.walletCreated = true});
}

QCoro::Task<void> WalletProvider::importFromMnemonic(QString phrase)
{
    QPointer<WalletProvider> self(this);
    // Validation comes before the vault is touched, so a mistyped phrase throws with the current
    // wallet intact. The rejected text is wiped too, as it may be nearly correct.
    if (!HDWallet::isValidMnemonic(phrase)) {
        wipeText(phrase);
        throw InvalidArgumentError(QStringLiteral("Invalid seed phrase"));
    }
    const WipedText normalized = HDWallet::normalizeMnemonic(phrase);
    wipeText(phrase);
    SecretBytes stored = utf8Secret(normalized.text);
    auto storing = m_vault.storeMnemonic(std::move(stored));
    co_await std::move(storing);
    // The old private key goes after the new phrase is stored; if storing throws, this line is not
    // reached and the old key remains.
    co_await m_vault.clearPrivateKey();
    if (!self) co_return;
    endWatchOnlyMode();
    m_tokenDiscoveryRequested = true;
    m_lastDiscoveryChainId.reset();
    // With the flag false, shouldShowBackupReminder turns true as soon as the accounts are loaded.
    co_await setBackupConfirmed(false);
    if (!self) co_return;
    co_await becomeHdWallet();
    if (!self) co_return;
    co_await unlock();
    if (!self) co_return;
    UserPresenceService::instance().recordPresence(PresenceMarks{.walletImported = true});
}

QCoro::Task<void> WalletProvider::importFromPrivateKey(QString key)
{
    QPointer<WalletProvider> self(this);
    QString text = key.trimmed();
    wipeText(key);
    m_nonEvmAddressCache.clear();
    std::optional<EvmPrivateKey> imported;
    try {
        // Parsing first means a malformed key throws before anything in the vault changes. The
        // parsed key is kept and becomes m_privateKey further down.
        imported = HDWallet::importFromPrivateKey(text);
    } catch (...) {
        wipeText(text);
        throw;
    }
    // The vault gets one form whether or not the prefix was typed: "ab12…" is stored as "0xab12…".
    if (!text.startsWith(QStringLiteral("0x"))) text.prepend(QStringLiteral("0x"));
    // The exception is held back so that a single wipe below covers both success and failure
    // before it is rethrown.
    std::exception_ptr failure;
    try {
        auto storePrivateKeyTask = m_vault.storePrivateKey(utf8Secret(text));
        co_await std::move(storePrivateKeyTask);
    } catch (...) {
        failure = std::current_exception();
    }
    wipeText(text);
    if (failure) std::rethrow_exception(failure);
    co_await m_vault.clearMnemonic();
    if (!self) co_return;
    endWatchOnlyMode();
    ++m_keyEpoch;
    advanceSelectionEpoch();
    HDWallet::clearSeedCache();
    m_isHdWallet = false;
    m_tokenDiscoveryRequested = true;
    m_lastDiscoveryChainId.reset();
    // The address has to be read before the next line moves the key out of imported.
    setSingleAccount(imported->address());
    m_privateKey = std::move(imported);
    co_await setBackupConfirmed(true);
    if (!self) co_return;
    co_await unlock();
    if (!self) co_return;
    UserPresenceService::instance().recordPresence(PresenceMarks{.walletImported = true});
}

QCoro::Task<void> WalletProvider::importWatchOnlyAddress(QString address)
{
    QPointer<WalletProvider> self(this);
    // 42 characters are the two of "0x" plus 40 hex digits, which is a 20-byte address.
    if (!address.startsWith(QStringLiteral("0x")) || address.size() != 42)
        throw InvalidArgumentError(QStringLiteral("Invalid EVM address. Must be 0x… with 42 characters."));
    const QString checksummed = Eip55::checksumAddress(QStringView(address));

    // Stored first: a refused write leaves the wallet as it was.
    PreferencesStore& store = PrefsService::store();
    store.setString(kWatchOnlyAddressKey, checksummed);
    store.setBool(kWatchOnlyKey, true);
    co_await setBackupConfirmed(true);
    if (!self) co_return;

    ++m_keyEpoch;
    advanceSelectionEpoch();
    m_privateKey.reset();
    HDWallet::clearSeedCache();
    // This path does not touch the vault. With the flag false, readStoredPhrase returns nothing,
    // so phrase-based steps such as addAccount stop early.
    m_isHdWallet = false;
    m_isWatchOnly = true;
    setSingleAccount(checksummed);
    // There is no key to load for a watched address, so the state is opened directly instead of
    // going through unlock().
    m_isLocked = false;
    scheduleNotify();
    refreshWalletData(false);
}

// ---- accounts ----------------------------------------------------------------------------

QCoro::Task<void> WalletProvider::addAccount()
{
    if (!m_isHdWallet) co_return;
    QPointer<WalletProvider> self(this);
    // Taken before the first suspension, so that a wallet change during the phrase read or the
    // derivation shows up in the comparison below.
    const quint64 keyEpoch = m_keyEpoch;
    std::optional<SecretBytes> phrase = co_await loadHdMnemonic();
    if (!self || !phrase) co_return;
    // Account indices run from 0 without gaps, so the count is the next free index: with accounts
    // 0, 1 and 2 the new one is 3.
    const int index = static_cast<int>(m_accounts.size());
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
    // The wipe runs before the rethrow, so a failed derivation does not leave the phrase in this
    // string.
    wipeText(text);
    if (failure) std::rethrow_exception(failure);
    // Another wallet, a lock or a second add came meanwhile: this index is no longer next.
    if (!self || keyEpoch != m_keyEpoch || index != m_accounts.size()) co_return;
    m_accounts.append(key->address());
    // Balances run parallel to m_accounts by index, so both lists must grow together and before
    // switchAccount uses the new index.
    m_accountBalances.append(QStringLiteral("0"));
    key.reset();
    co_await switchAccount(index);
}

QCoro::Task<void> WalletProvider::renameAccount(int index, QString label)
{
    QPointer<WalletProvider> self(this);
    // The edit is made on a copy that replaces the member after the save, so a failed save leaves
    // the visible labels as they were.
    QMap<int, QString> labels = m_accountLabels;
    const QString trimmed = label.trimmed();
    // A blank label removes the entry, and labelForAccount then falls back to its numbered
    // default.
    if (trimmed.isEmpty()) labels.remove(index);
    else labels.insert(index, trimmed);
    co_await m_preferences.saveAccountLabels(labels);
    if (!self) co_return;
    m_accountLabels = std::move(labels);
    notifyNow();
}

QString WalletProvider::labelForAccount(int index) const
{
    const auto found = m_accountLabels.constFind(index);
    if (found != m_accountLabels.constEnd()) return *found;
    // Indices start at 0 but the shown number starts at 1, so index 0 reads "Account 1".
    return QStringLiteral("Account %1").arg(index + 1);
}

// ---- backup ------------------------------------------------------------------------------

QCoro::Task<void> WalletProvider::setBackupConfirmed(bool confirmed)
{
    QPointer<WalletProvider> self(this);
    auto saveBoolTask = m_preferences.saveBool(QString::fromLatin1(WalletPreferencesRepository::backupConfirmedKey), confirmed);
    co_await std::move(saveBoolTask);
    // The member follows the stored value: if the save throws, it keeps its old state.
    if (self) m_backupConfirmed = confirmed;
}

QCoro::Task<bool> WalletProvider::loadBackupConfirmed()
{
    auto loadBoolTask = m_preferences.loadBool(QString::fromLatin1(WalletPreferencesRepository::backupConfirmedKey));
    const bool confirmed = co_await std::move(loadBoolTask);
    co_return confirmed;
}

QCoro::Task<void> WalletProvider::confirmBackupCompleted()
{
    QPointer<WalletProvider> self(this);
    co_await setBackupConfirmed(true);
    if (self) notifyNow();
}

bool WalletProvider::shouldShowBackupReminder() const
{
    // This concerns phrase wallets alone; a wallet from a single private key gives false whatever
    // the flag says. hasUnconfirmedBackupWallet below covers both kinds and leaves out watch-only
    // ones.
    return m_isHdWallet && !m_accounts.isEmpty() && !m_backupConfirmed;
}

bool WalletProvider::hasUnconfirmedBackupWallet() const
{
    return !m_isWatchOnly && hasWalletMaterial() && !m_backupConfirmed;
}

QCoro::Task<std::optional<SecretBytes>> WalletProvider::getMnemonicForBackup()
{
    if (!m_isHdWallet) co_return std::nullopt;
    QPointer<WalletProvider> self(this);
    auto authenticateForSensitiveOperationTask = authenticateForSensitiveOperation(QStringLiteral("Authenticate to view your recovery phrase"));
    const bool confirmed = co_await std::move(authenticateForSensitiveOperationTask);
    if (!self || !confirmed) co_return std::nullopt;
    // Authentication does not replace the lock test: loadHdMnemonic still returns nothing while
    // the lock is held. Callers get the same empty result for a refused prompt, a held lock and a
    // missing phrase.
    std::optional<SecretBytes> phrase = co_await loadHdMnemonic();
    co_return phrase;
}

QCoro::Task<QString> WalletProvider::exportEncryptedBackupBlob(SecretBytes passphrase)
{
    QPointer<WalletProvider> self(this);
    auto authenticateForSensitiveOperationTask = authenticateForSensitiveOperation(QStringLiteral("Authenticate to export an encrypted backup"));
    const bool confirmed = co_await std::move(authenticateForSensitiveOperationTask);
    // A refusal throws here instead of returning an empty string, so a caller cannot mistake it
    // for a finished export.
    if (!self || !confirmed) throw AppError(QStringLiteral("Authentication failed"));
    const QString blob = co_await m_vault.exportEncryptedBackupBlob(std::move(passphrase));
    co_return blob;
}

QCoro::Task<void> WalletProvider::importEncryptedBackupBlob(QString blob, SecretBytes passphrase)
{
    QPointer<WalletProvider> self(this);
    auto authenticateForSensitiveOperationTask = authenticateForSensitiveOperation(QStringLiteral("Authenticate to import an encrypted backup"));
    const bool confirmed = co_await std::move(authenticateForSensitiveOperationTask);
    if (!self || !confirmed) throw AppError(QStringLiteral("Authentication required to import a backup"));
    co_await m_vault.importEncryptedBackupBlob(std::move(blob), std::move(passphrase));
    if (!self) co_return;
    // The vault now holds the backup's secrets; whatever was held for the old ones goes.
    ++m_keyEpoch;
    advanceSelectionEpoch();
    m_privateKey.reset();
    HDWallet::clearSeedCache();
    const bool restored = co_await restoreKeyMaterial();
    if (!self) co_return;
    // The restored phrase has not been confirmed on this device, so the reminder is switched on
    // again. A restored private-key wallet keeps its current flag.
    if (m_isHdWallet && restored) {
        co_await setBackupConfirmed(false);
        if (!self) co_return;
    }
    if (restored) {
        endWatchOnlyMode();
        co_await unlock();
        co_return;
    }
    // Nothing usable was restored, so the wallet is not unlocked; listeners are still told,
    // because the in-memory key was dropped above.
    notifyNow();
}

// ---- removal -----------------------------------------------------------------------------

QCoro::Task<void> WalletProvider::removeWalletFromDevice()
{
    QPointer<WalletProvider> self(this);
    if (m_autoLockTimer) m_autoLockTimer->stop();
    stopBackgroundTimers();
    // Whatever would write the wallet's records back ends before the stores are cleared.
    auto ending = WalletRemovalSteps::instance().run();
    co_await std::move(ending);
    if (!self) co_return;

    co_await m_vault.clearVault();
    if (!self) co_return;
    // The vault's clear never fails on its own; asking again tells whether it worked.
    const std::optional<bool> vaultStillHolds = co_await m_vault.findAnyWallet();
    if (!self) co_return;
    QStringList failures;
    // An unknown answer counts as a failure: false means cleared, while true and no value both add
    // the secure store to the list.
    if (vaultStillHolds.value_or(true)) failures.append(QStringLiteral("the secure store"));
    try {
        // A throw is noted rather than passed on, so the in-memory reset below still runs.
        PrefsService::store().clear();
    } catch (...) {
        failures.append(QStringLiteral("the preferences"));
    }

    // Everything in memory goes, whatever the stores did.
    ++m_keyEpoch;
    advanceSelectionEpoch();
    m_privateKey.reset();
    HDWallet::clearSeedCache();
    m_address.reset();
    m_isHdWallet = true;
    m_isWatchOnly = false;
    m_backupConfirmed = false;
    m_isLocked = true;
    m_isRefreshingData = false;
    m_currentAccountIndex = 0;
    m_accounts.clear();
    m_accountBalances.clear();
    m_accountLabels.clear();
    m_nativeBalance = QStringLiteral("0");
    m_nativeBalanceWei = 0;
    m_nativePrice = m_nativePriceChange24h = m_nativePriceChange7d = m_nativePriceChange30d = 0.0;
    m_portfolioValue = m_portfolioChange24h = 0.0;
    m_fiatCurrency = QStringLiteral("USD");
    m_tokens.clear();
    m_popularTokens.clear();
    m_nfts.clear();
    m_transactions.clear();
    m_nonEvmAddressCache.clear();
    m_tokenApprovals.clear();
    m_hiddenTokenIds.clear();
    m_favoriteTokenIds.clear();
    m_spamTokenIds.clear();
    m_trustedTokenIds.clear();
    m_trackedTokenIds.clear();
    m_customNetworks.clear();
    m_vaultCorruptionMessage.reset();
    m_dataState = WalletDataState::idle;
    invalidateVisibleTokenAssetsCache();
    const ChainModel ethereum = Chains::builtIn().first();
    // The chain id alone is not enough, since a custom network may reuse it with another RPC
    // address. If all three match, the present client and gas suggestion stay.
    if (m_currentChain.chainId != ethereum.chainId || m_currentChain.rpcUrl != ethereum.rpcUrl
        || m_currentChain.isCustom) {
        m_currentChain = ethereum;
        installRpcClient(makeRpcClient(ethereum));
        m_gasSuggestion.reset();
    }
    // Listeners see the emptied state before the throw below, so the display is right even when
    // the removal is reported as incomplete.
    notifyNow();

    // With both stores failing, the message reads "the secure store and the preferences could not
    // be cleared".
    if (!failures.isEmpty())
        throw StorageError(QStringLiteral("The wallet was not fully removed: %1 could not be cleared")
                               .arg(failures.join(QStringLiteral(" and "))));
}

// ---- fiat currency -----------------------------------------------------------------------

QCoro::Task<QString> WalletProvider::loadFiatCurrencyPreference()
{
    const QString code = co_await m_preferences.loadFiatCurrency();
    co_return code;
}

QCoro::Task<void> WalletProvider::setFiatCurrency(QString code)
{
    QPointer<WalletProvider> self(this);
    const QString normalized = code.trimmed().toUpper();
    // " eur " becomes "EUR" first, so retyping the current currency in another case causes no save
    // and no refresh.
    if (normalized.isEmpty() || normalized == m_fiatCurrency) co_return;
    co_await m_preferences.saveFiatCurrency(normalized);
    if (!self) co_return;
    m_fiatCurrency = normalized;
    scheduleNotify();
    // Prices and totals held so far are in the old currency, so the data is fetched again after
    // the code has changed.
    co_await refreshWalletData(false);
}

} // namespace corvane
