/*
 * Keeps the state of one Sui account: finds or derives the account, loads its on-chain data, sends
 * SUI and imports a key. initialize runs bootstrap for the endpoint and the account, then refresh
 * fills the balances, objects, history and gas price. A send checks the typed amount against the
 * last loaded balance, then gives runSend two callables that hold copies and not the provider.
 * Coroutines here can outlive the object, so a QPointer is tested after a wait before members are
 * touched, and generation numbers keep an older answer from overwriting a newer one.
 */
#include "state/sui_provider.h"

#include "core/chain_registry.h"
#include "core/crypto/secret_text.h"
#include "core/non_evm/non_evm_key_loader.h"
#include "core/repositories/bitcoin_repository_impl.h"
#include "core/sui/sui_rpc_service.h"
#include "core/sui/sui_transaction_service.h"
#include "core/sui/sui_wallet_service.h"
#include "core/non_evm/non_evm_send_reserve.h"
#include "core/vault_service.h"
#include "utils/decimal_amount.h"
#include "utils/typed_amount.h"
#include "utils/errors.h"

#include <QPointer>
#include <limits>
#include <memory>

namespace corvane {

const QString SuiProvider::kNoAccount = QStringLiteral("No Sui account loaded");
const QString SuiProvider::kNotConfirmed = QStringLiteral("Sui transaction was not confirmed");

namespace {

/// Base64 key texts are far shorter; anything longer is no key.
constexpr qsizetype kMaxKeyTextLength = 128;

// What bootstrap found. No address means there is no account, which is not an error. An address
// together with storeFailure is a usable account whose key did not reach the vault, so keySource
// then says mnemonic.
struct SuiBootstrap {
    QString rpcUrl;
    std::optional<QString> address;
    NonEvmKeySource keySource = NonEvmKeySource::vaultKey;
    int accountIndex = 0;
    /// The derived key could not be written into the empty entry.
    std::exception_ptr storeFailure;
};

// The import returns the key text beside the address; moving it into a WipedText has that copy
// wiped when the function ends. The caller still owns keyText and wipes it.
QString addressOfKey(const QString& keyText)
{
    SuiAccountModel account = SuiWalletService().importFromPrivateKeyBase64(keyText);
    const WipedText key(std::move(account.privateKeyBase64));
    return account.address;
}

// Reads the endpoint and account index first, then tries the vault entry, then the phrase. An
// exception from any step but the final vault write leaves through the task and becomes the error
// text in initialize.
QCoro::Task<SuiBootstrap> bootstrap(std::optional<SecretBytes> phrase)
{
    SuiBootstrap result;
    QCoro::Task<void> initialising = ChainRegistry::instance().init();
    co_await std::move(initialising);
    result.rpcUrl = ChainRegistry::instance().rpcUrl(ChainFamily::sui);
    result.accountIndex = accountIndexPreference(QString::fromLatin1(SuiProvider::accountIndexKey));

    // A key held in the entry stays, and it is the one the program signs with: its account is
    // the one to show.
    QCoro::Task<SecretBytes> loadingStored = loadStoredNonEvmKey(ChainFamily::sui, NonEvmKeySource::vaultKey);
    SecretBytes stored = co_await std::move(loadingStored);
    if (!stored.isEmpty()) {
        const WipedText key(QString::fromUtf8(stored.view()));
        stored.clear();
        result.address = addressOfKey(key.text);
        co_return result;
    }
    const WipedText words(takeTrimmedText(phrase));
    if (words.text.isEmpty()) co_return result;
    const SuiWalletService wallet;
    QCoro::Task<SuiAccountModel> deriving = wallet.deriveFromMnemonicAsync(words.text, result.accountIndex);
    SuiAccountModel derived = co_await std::move(deriving);
    SecretBytes key = SecretBytes::adopt(derived.privateKeyBase64.toUtf8());
    wipeText(derived.privateKeyBase64);
    // Set before the vault write, so the account is shown even when that write fails.
    result.address = derived.address;
    try {
        auto vault = std::make_shared<VaultService>();
        QCoro::Task<void> storing = vault->storeSuiPrivateKey(std::move(key));
        co_await std::move(storing);
    } catch (...) {
        // Sends then derive the key from the phrase, as the entry holds none.
        result.keySource = NonEvmKeySource::mnemonic;
        result.storeFailure = std::current_exception();
    }
    co_return result;
}

// Follows one digest without the provider: endpoint and times come by value, so the wait does not
// need the object that asked for it. An answer other than confirmed or failed is reported as
// pending, not as a failure.
QCoro::Task<ChainConfirmation> confirmationOf(QString rpcUrl, QString digest, std::chrono::milliseconds poll,
                                              std::chrono::milliseconds limit)
{
    SuiTransactionService service(SuiRpcService::withFallbacks(rpcUrl));
    service.pollInterval = poll;
    service.confirmationWindow = limit;
    QCoro::Task<SuiConfirmation> waiting = service.waitForConfirmation(std::move(digest));
    const SuiConfirmation confirmation = co_await std::move(waiting);
    if (confirmation == SuiConfirmation::confirmed) co_return ChainConfirmation::confirmed;
    if (confirmation == SuiConfirmation::failed) co_return ChainConfirmation::failed;
    co_return ChainConfirmation::pending;
}

// Takes both arguments by value, so the transfer, the phrase reader and the guard live in this
// coroutine's frame until the send ends, whatever becomes of the callable that started it.
QCoro::Task<NonEvmSendResult> sendOnce(NonEvmTransfer transfer, NonEvmSender from)
{
    QCoro::Task<NonEvmSendResult> sending = sendNonEvmTransfer(std::move(transfer), from.readPhrase, from.guard);
    NonEvmSendResult result = co_await std::move(sending);
    co_return result;
}

} // namespace

SuiProvider::SuiProvider(ChainWalletAccess access, QObject* parent) : ChainWalletProvider(std::move(access), parent)
{
    // Gives refresh an endpoint before initialize has read the configured one; it also stays in
    // place when bootstrap fails.
    m_rpcUrl = ChainRegistry::builtInEndpoints(ChainFamily::sui).defaultUrl;
}

QCoro::Task<void> SuiProvider::initialize(std::optional<SecretBytes> phrase)
{
    QPointer<SuiProvider> self(this);
    // Read before bootstrap starts, since a number taken after the wait would always match.
    const int generation = accountGeneration();
    m_error.reset();
    notify();
    std::optional<SuiBootstrap> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<SuiBootstrap> starting = bootstrap(std::move(phrase));
        result = co_await std::move(starting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) m_error = errorText(failure);
    if (result) m_rpcUrl = result->rpcUrl;
    // An import that ended meanwhile holds the newer account; the one read here is older.
    if (result && generation == accountGeneration()) {
        m_address = result->address;
        m_keySource = result->keySource;
        m_accountIndex = result->accountIndex;
    }
    // Tests the member and not the result, so an account imported during bootstrap is refreshed
    // too.
    if (m_address) {
        QCoro::Task<void> refreshing = refresh();
        co_await std::move(refreshing);
        if (!self) co_return;
    }
    // Shown after the refresh, which clears the error text when it starts.
    if (result && result->storeFailure && !m_error) m_error = errorText(result->storeFailure);
    m_initialized = true;
    notify();
}

QCoro::Task<void> SuiProvider::refresh()
{
    if (!m_address) co_return;
    QPointer<SuiProvider> self(this);
    const int generation = beginRefresh();
    m_error.reset();
    notify();
    const QString address = *m_address;
    const SuiRpcService rpc = SuiRpcService::withFallbacks(m_rpcUrl);
    const SuiAssetService assets(rpc);
    const SuiTransactionService transactions(rpc);
    // Started together; each is awaited before this frame (and the clients) go away.
    QCoro::Task<BigInt> balance = assets.loadSuiBalanceMist(address);
    QCoro::Task<QList<SuiCoinBalanceModel>> coins = assets.loadAllCoinBalances(address);
    QCoro::Task<QList<SuiOwnedObjectModel>> objects = assets.loadOwnedObjects(address);
    QCoro::Task<QList<SuiTransactionModel>> history = transactions.loadHistory(address);
    QCoro::Task<qint64> gasPrice = rpc.getReferenceGasPrice();

    std::optional<BigInt> balanceValue;
    std::optional<QList<SuiCoinBalanceModel>> coinsValue;
    std::optional<QList<SuiOwnedObjectModel>> objectsValue;
    std::optional<QList<SuiTransactionModel>> historyValue;
    std::optional<qint64> gasPriceValue;
    // Keeps the first failure in the order of the awaits, not of time. Each load has its own try,
    // so that one failing does not skip the awaits after it and end this frame while a load still
    // uses the clients.
    std::exception_ptr failure;
    try {
        balanceValue = co_await std::move(balance);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        coinsValue = co_await std::move(coins);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    try {
        objectsValue = co_await std::move(objects);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    try {
        historyValue = co_await std::move(history);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    try {
        gasPriceValue = co_await std::move(gasPrice);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (!self) co_return;
    // Of overlapping refreshes only the one started last writes; an older answer is stale.
    if (endRefresh(generation)) {
        // A load that failed leaves its optional empty, and the value from an earlier refresh
        // stays.
        if (balanceValue) {
            m_suiMist = *balanceValue;
            // The double may be rounded; sendSui compares with the exact m_suiMist. 1500000000
            // MIST gives 1.5 here.
            m_suiBalance = approximateAtomicUnits(*balanceValue, 9);
        }
        if (coinsValue) m_coinBalances = *coinsValue;
        if (objectsValue) m_ownedObjects = *objectsValue;
        if (historyValue) m_history = *historyValue;
        // A price is taken only from a refresh that fully succeeded.
        if (!failure && gasPriceValue) m_referenceGasPrice = *gasPriceValue;
        if (failure) m_error = errorText(failure);
    }
    notify();
}

QCoro::Task<ChainSendResult> SuiProvider::sendSui(QString amountText, QString recipient)
{
    // QCoro starts a task at once, so these checks run during the call itself, but what they throw
    // reaches the caller when it awaits the task.
    if (!m_address) throw AppError(kNoAccount);
    requireUnlocked();
    // Refused, never cut or read as 0 MIST: what is signed is what was typed.
    const TypedAmount typed =
        parseTypedAmount(amountText, 9, QStringLiteral("SUI"), BigInt(std::numeric_limits<quint64>::max()));
    if (!typed.ok()) throw RangeError(typed.refusal);
    const BigInt mist = *typed.atomic;
    // Within the balance, the payment must still leave the gas budget it locks, as the send
    // wizard keeps it back; more than the balance is the service's "Insufficient SUI balance".
    const BigInt spendable = non_evm_reserve::spendableAtomic(
        ChainFamily::sui, m_suiMist, non_evm_reserve::fallbackFeeAtomic(ChainFamily::sui), 9);
    // If 9 of a balance of 10 can be spent, 9 passes, 10 is refused here and 11 goes on to the
    // service. The balance is the one last loaded by refresh, not one read for this send.
    if (mist <= m_suiMist && mist > spendable)
        throw RangeError(non_evm_reserve::exceedsSpendableText(spendable, 9, QStringLiteral("SUI")));

    // One snapshot of everything the send uses, taken before the first wait.
    NonEvmSender from = sender();
    NonEvmTransfer transfer;
    transfer.family = ChainFamily::sui;
    transfer.from = from.address;
    transfer.to = recipient.trimmed();
    transfer.atomic = mist;
    transfer.keySource = from.keySource;
    transfer.accountIndex = from.accountIndex;
    transfer.rpcUrl = m_rpcUrl;
    const QString rpcUrl = m_rpcUrl;
    const auto poll = confirmationPollInterval;
    const auto limit = confirmationTimeout;
    std::function<QCoro::Task<NonEvmSendResult>()> submit = [transfer, from] { return sendOnce(transfer, from); };
    std::function<QCoro::Task<ChainConfirmation>(QString)> confirm = [rpcUrl, poll, limit](QString digest) {
        return confirmationOf(rpcUrl, std::move(digest), poll, limit);
    };
    QCoro::Task<ChainSendResult> running = runSend(std::move(submit), std::move(confirm), kNotConfirmed);
    ChainSendResult result = co_await std::move(running);
    co_return result;
}

QCoro::Task<void> SuiProvider::importPrivateKeyBase64(SecretBytes keyText)
{
    QPointer<SuiProvider> self(this);
    if (isLocked()) {
        keyText.clear();
        m_error = QStringLiteral("Exception: ") + kWalletLocked;
        notify();
        co_return;
    }
    m_error.reset();
    notify();
    std::optional<QString> address;
    std::exception_ptr failure;
    try {
        // Declared outside the inner block, so the typed key text is wiped at that block's closing
        // brace, before the wait for the vault, while the account lives on.
        SuiAccountModel account;
        {
            const WipedText text(QString::fromUtf8(keyText.view()).trimmed());
            keyText.clear();
            if (text.text.size() > kMaxKeyTextLength) throw AppError(QStringLiteral("Invalid Sui private key length"));
            account = SuiWalletService().importFromPrivateKeyBase64(text.text);
        }
        SecretBytes key = SecretBytes::adopt(account.privateKeyBase64.toUtf8());
        wipeText(account.privateKeyBase64);
        auto vault = std::make_shared<VaultService>();
        QCoro::Task<void> storing = vault->storeSuiPrivateKey(std::move(key));
        co_await std::move(storing);
        address = account.address;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        m_error = errorText(failure);
        notify();
        co_return;
    }
    // The account changes only after the key is in the vault, so a failed write leaves the
    // previous one in place.
    m_address = address;
    // The account before may have signed with a key derived from the phrase; sends must now use
    // the imported key.
    m_keySource = NonEvmKeySource::vaultKey;
    accountImported();
    notify();
    QCoro::Task<void> refreshing = refresh();
    co_await std::move(refreshing);
    if (!self) co_return;
    notify();
}

// Gives the URL back once the registry's start and the write have both succeeded. An exception
// from either goes to whoever awaits the task, so a URL that was not stored is not returned.
QCoro::Task<QString> SuiProvider::saveRpcUrl(QString url)
{
    QCoro::Task<void> initialising = ChainRegistry::instance().init();
    co_await std::move(initialising);
    QCoro::Task<void> saving = ChainRegistry::instance().setRpcUrl(ChainFamily::sui, url);
    co_await std::move(saving);
    co_return url;
}

} // namespace corvane
