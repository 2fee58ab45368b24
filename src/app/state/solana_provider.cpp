/*
 * Keeps one Solana account's state for the wallet screen and runs its sends, token account closes
 * and key import. initialize finds the account through bootstrap and then calls refresh, which
 * reads balance, tokens and history from the node; an import stores its key first and then
 * refreshes too. sendSol and closeTokenAccount check the request, copy what they need and hand
 * runSend a submit and a confirm step that do not use the provider. Since the object can be
 * destroyed during a wait, the loading methods test a QPointer before they touch members again.
 */
#include "state/solana_provider.h"

#include "core/chain_registry.h"
#include "core/crypto/secret_text.h"
#include "core/multichain/base58_codec.h"
#include "core/non_evm/non_evm_key_loader.h"
#include "core/repositories/bitcoin_repository_impl.h"
#include "core/solana/solana_rpc_service.h"
#include "core/solana/solana_token_service.h"
#include "core/solana/solana_wallet_service.h"
#include "core/non_evm/non_evm_send_reserve.h"
#include "core/vault_service.h"
#include "utils/decimal_amount.h"
#include "utils/typed_amount.h"
#include "utils/errors.h"

#include <QPointer>
#include <limits>
#include <memory>

namespace corvane {

const QString SolanaProvider::kNoAccount = QStringLiteral("No Solana account loaded");
const QString SolanaProvider::kAmountNotPositive = QStringLiteral("Amount must be greater than 0");
const QString SolanaProvider::kAmountTooLarge = QStringLiteral("Amount is too large for one transfer");
const QString SolanaProvider::kSendNotConfirmed = QStringLiteral("Solana transaction was not confirmed");
const QString SolanaProvider::kCloseNotConfirmed = QStringLiteral("Solana account close was not confirmed");

namespace {

/// Base58 key texts are far shorter; anything longer is no key.
constexpr qsizetype kMaxKeyTextLength = 128;

const QString kAccountUnavailable = QStringLiteral("Solana account is not available");
const QString kAccountNotEmpty =
    QStringLiteral("This token account still holds tokens. Only an empty account can be closed; nothing was signed.");

// What bootstrap found. An empty address means no account; the node URL is filled in either case.
struct SolanaBootstrap {
    QString rpcUrl;
    std::optional<QString> address;
    NonEvmKeySource keySource = NonEvmKeySource::vaultKey;
    int accountIndex = 0;
};

/// The address of a Base58 key text; the account's key text is wiped before it is dropped.
QString addressOfKey(const QString& keyText)
{
    SolanaAccountModel account = SolanaWalletService().importFromPrivateKeyBase58(keyText);
    const WipedText key(std::move(account.privateKeyBase58));
    return account.publicKey;
}

QCoro::Task<SolanaBootstrap> bootstrap(std::optional<SecretBytes> phrase)
{
    SolanaBootstrap result;
    // Initialisation ends before the URL is asked for, so the registry is not read half set up.
    QCoro::Task<void> initialising = ChainRegistry::instance().init();
    co_await std::move(initialising);
    result.rpcUrl = ChainRegistry::instance().rpcUrl(ChainFamily::solana);
    result.accountIndex = accountIndexPreference(QString::fromLatin1(SolanaProvider::accountIndexKey));

    // The stored key is the one every other part of the program signs with, so its account is
    // the one to show, also in a wallet made from a phrase.
    QCoro::Task<SecretBytes> loadingStored = loadStoredNonEvmKey(ChainFamily::solana, NonEvmKeySource::vaultKey);
    SecretBytes stored = co_await std::move(loadingStored);
    if (!stored.isEmpty()) {
        const WipedText key(QString::fromUtf8(stored.view()));
        // The text copy above is enough from here on, so the raw bytes are cleared at once instead
        // of staying until the coroutine ends.
        stored.clear();
        result.address = addressOfKey(key.text);
        co_return result;
    }
    const WipedText words(takeTrimmedText(phrase));
    // Having neither a stored key nor a phrase is a normal result and not an error: the address
    // stays empty.
    if (words.text.isEmpty()) co_return result;
    const SolanaWalletService wallet;
    QCoro::Task<SolanaAccountModel> deriving = wallet.deriveFromMnemonicAsync(words.text, result.accountIndex);
    SolanaAccountModel derived = co_await std::move(deriving);
    const WipedText key(std::move(derived.privateKeyBase58));
    result.address = derived.publicKey;
    // Tells later sends and closes to derive the key again from the phrase with this account
    // index, because nothing is stored here.
    result.keySource = NonEvmKeySource::mnemonic;
    co_return result;
}

// Whatever is neither confirmed nor failed counts as pending, so a transaction whose outcome is
// still open is not reported as failed.
ChainConfirmation chainConfirmationOf(SolanaConfirmation confirmation)
{
    if (confirmation == SolanaConfirmation::confirmed) return ChainConfirmation::confirmed;
    if (confirmation == SolanaConfirmation::failed) return ChainConfirmation::failed;
    return ChainConfirmation::pending;
}

// Works on copies only and so does not depend on the provider living through the wait. The RPC
// object is declared before the service that is built on it and stays in the coroutine's frame
// until the answer is in.
QCoro::Task<ChainConfirmation> confirmationOf(QString rpcUrl, QString signature, std::chrono::milliseconds poll,
                                              std::chrono::milliseconds limit)
{
    auto rpc = std::make_shared<SolanaRpcService>(SolanaRpcService::withFallbacks(rpcUrl));
    SolanaTransactionService service(*rpc);
    service.confirmationPollInterval = poll;
    service.confirmationTimeout = limit;
    QCoro::Task<SolanaConfirmation> waiting = service.waitForConfirmation(std::move(signature));
    const SolanaConfirmation confirmation = co_await std::move(waiting);
    co_return chainConfirmationOf(confirmation);
}

// The parameters are taken by value so that they live in this coroutine's own frame; the closure
// that started it may be gone while the send still waits.
QCoro::Task<NonEvmSendResult> sendOnce(NonEvmTransfer transfer, NonEvmSender from)
{
    QCoro::Task<NonEvmSendResult> sending = sendNonEvmTransfer(std::move(transfer), from.readPhrase, from.guard);
    NonEvmSendResult result = co_await std::move(sending);
    co_return result;
}

/// One close of `tokenAccount`, signed once with the key read for it alone. An answer that
/// leaves open whether the cluster took it gives the close's own signature as maybe sent.
QCoro::Task<NonEvmSendResult> closeOnce(NonEvmSender from, QString rpcUrl, QString tokenAccount)
{
    // Asked first, so that a refusal costs neither a network call nor a key read. The sender may
    // come without a guard.
    if (from.guard) from.guard();
    QCoro::Task<void> initialising = ChainRegistry::instance().init();
    co_await std::move(initialising);
    {
        // The list the user saw may be old: the close is signed only for an account that the
        // node says is empty now (closing one that holds tokens fails on chain and costs fees).
        const QString checkUrl =
            rpcUrl.trimmed().isEmpty() ? ChainRegistry::instance().rpcUrl(ChainFamily::solana) : rpcUrl.trimmed();
        SolanaRpcService checkRpc = SolanaRpcService::withFallbacks(checkUrl);
        SolanaTokenService tokens(checkRpc);
        QCoro::Task<BigInt> reading = tokens.loadTokenAccountAmount(tokenAccount, from.address);
        const BigInt held = co_await std::move(reading);
        // Even one smallest unit of the token refuses the close, and this happens before the key
        // is loaded.
        if (held != 0) throw StateError(kAccountNotEmpty);
    }
    QCoro::Task<SecretBytes> loading = loadNonEvmKey(ChainFamily::solana, from.keySource, from.accountIndex, from.readPhrase);
    SecretBytes key = co_await std::move(loading);
    if (key.isEmpty()) throw StateError(kAccountUnavailable);
    QByteArray seed;
    {
        const WipedText keyText(QString::fromUtf8(key.view()).trimmed());
        key.clear();
        // The key read now must still be the shown account's: the entry may have changed.
        if (addressOfKey(keyText.text) != from.address) throw StateError(kAccountUnavailable);
        seed = Base58Codec::decode(keyText.text, kMaxKeyTextLength).value_or(QByteArray());
    }
    // A 64-byte Solana secret is the 32-byte seed followed by the public key, and the signer is
    // given the seed part. A 32-byte key is already the seed and passes unchanged.
    if (seed.size() == 64) seed.truncate(32);
    try {
        // Asked a second time because the node and key reads above take time in which the answer
        // may have changed. This is the last stop before the close is signed.
        if (from.guard) from.guard();
    } catch (...) {
        seed.fill('\0');
        throw;
    }
    const QString endpoint = rpcUrl.trimmed().isEmpty() ? ChainRegistry::instance().rpcUrl(ChainFamily::solana) : rpcUrl.trimmed();
    auto rpc = std::make_shared<SolanaRpcService>(SolanaRpcService::withFallbacks(endpoint));
    SolanaTransactionService service(*rpc);
    NonEvmSendResult result;
    // A failure is held here instead of thrown on the spot, so that the seed is overwritten on
    // every way out of the call: success, maybe sent or error.
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> closing = service.closeTokenAccount(seed, from.address, tokenAccount);
        result.hash = co_await std::move(closing);
    } catch (const SolanaMaybeSentError& maybe) {
        result = NonEvmSendResult{maybe.signature(), true};
    } catch (...) {
        failure = std::current_exception();
    }
    seed.fill('\0');
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

} // namespace

SolanaProvider::SolanaProvider(ChainWalletAccess access, QObject* parent) : ChainWalletProvider(std::move(access), parent)
{
    // Gives the provider a usable node before initialize has read the configured one.
    m_rpcUrl = ChainRegistry::builtInEndpoints(ChainFamily::solana).defaultUrl;
}

// A counter and not a flag, because loads nest: initialize raises it to 1, its refresh to 2, and
// the screen counts as loading until both have ended. Each call needs one matching endLoad.
void SolanaProvider::beginLoad()
{
    ++m_loads;
}

void SolanaProvider::endLoad()
{
    if (m_loads > 0) --m_loads;
}

QCoro::Task<void> SolanaProvider::initialize(std::optional<SecretBytes> phrase)
{
    QPointer<SolanaProvider> self(this);
    beginLoad();
    // Taken before the first wait and compared after it; that is how an import finishing during
    // the bootstrap keeps its account.
    const int generation = accountGeneration();
    m_error.reset();
    notify();
    std::optional<SolanaBootstrap> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<SolanaBootstrap> starting = bootstrap(std::move(phrase));
        result = co_await std::move(starting);
    } catch (...) {
        failure = std::current_exception();
    }
    // The provider may have been destroyed during the wait, so no member is touched before this
    // test.
    if (!self) co_return;
    if (failure) m_error = errorText(failure);
    // The node URL is taken over even when the account found is discarded as older, since the two
    // do not depend on each other.
    if (result) m_rpcUrl = result->rpcUrl;
    // An import that ended meanwhile holds the newer account; the one read here is older.
    if (result && generation == accountGeneration()) {
        m_address = result->address;
        m_keySource = result->keySource;
        m_accountIndex = result->accountIndex;
    }
    if (m_address) {
        QCoro::Task<void> refreshing = refresh();
        co_await std::move(refreshing);
        if (!self) co_return;
    }
    endLoad();
    // Set after a failed start or one without an account too: it says that the attempt is over,
    // not that an address exists.
    m_initialized = true;
    notify();
}

QCoro::Task<void> SolanaProvider::refresh()
{
    // Without an account there is nothing to read, and listeners are not notified.
    if (!m_address) co_return;
    QPointer<SolanaProvider> self(this);
    // Numbers this refresh; endRefresh is given the number later to tell whether a newer one has
    // started.
    const int generation = beginRefresh();
    beginLoad();
    m_error.reset();
    notify();
    // Address and URL are copied so that all the reads concern one account on one node, even if an
    // import or a new URL arrives between them.
    const QString address = *m_address;
    const QString url = m_rpcUrl;

    // One after the other; a failure ends the sequence and what came before it stays.
    std::optional<qint64> balance;
    std::optional<QList<SolanaTokenBalanceModel>> tokens;
    std::optional<QList<SolanaTransactionModel>> history;
    std::exception_ptr failure;
    try {
        auto rpc = std::make_shared<SolanaRpcService>(SolanaRpcService::withFallbacks(url));
        SolanaTokenService tokenService(*rpc);
        // Exact lamports: a send is judged against them.
        QCoro::Task<qint64> loadingBalance = rpc->getBalanceLamports(address);
        balance = co_await std::move(loadingBalance);
        QCoro::Task<QList<SolanaTokenBalanceModel>> loadingTokens = tokenService.loadSplTokenBalances(address, true);
        tokens = co_await std::move(loadingTokens);
        auto historyRpc = std::make_shared<SolanaRpcService>(SolanaRpcService::withFallbacks(url));
        SolanaTransactionService transactions(*historyRpc);
        QCoro::Task<QList<SolanaTransactionModel>> loadingHistory = transactions.loadHistory(address);
        history = co_await std::move(loadingHistory);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Of overlapping refreshes only the one started last writes; an older answer is stale.
    if (endRefresh(generation)) {
        // Each part is written only if it was read. If the balance arrives and the token call
        // throws, the new balance is shown with the earlier tokens and history, plus the error.
        if (balance) {
            m_solLamports = *balance;
            // The floating-point value is for display: 1500000000 lamports become 1.5. Checks use
            // the integer, as a double cannot hold every 64-bit count exactly.
            m_solBalance = approximateAtomicUnits(BigInt(*balance), 9);
        }
        if (tokens) m_splTokens = *tokens;
        if (history) m_history = *history;
        if (failure) m_error = errorText(failure);
    }
    // Runs for an outdated refresh as well, because that one raised the counter too.
    endLoad();
    notify();
}

QCoro::Task<ChainSendResult> SolanaProvider::sendSol(QString amountText, QString recipient, double amount)
{
    if (!m_address) throw AppError(kNoAccount);
    // Written as a negation so that NaN, which compares false with everything, is refused as well.
    if (!(amount > 0)) throw AppError(kAmountNotPositive);
    // The transfer instruction holds a signed 64-bit count; digits beyond 9 decimals and
    // values beyond that range are refused, never cut.
    const TypedAmount typed =
        parseTypedAmount(amountText, 9, QStringLiteral("SOL"), BigInt(std::numeric_limits<qint64>::max()));
    // The amount sent comes from the text alone: "1.5" gives 1500000000 lamports. The
    // floating-point argument serves only the test above, so its rounding cannot reach the
    // transfer.
    if (!typed.ok()) throw RangeError(typed.refusal);
    const std::optional<BigInt> lamports = typed.atomic;
    requireUnlocked();
    // A whole balance keeps the fee and the rent-exempt reserve back, as the send wizard does.
    const BigInt spendable = non_evm_reserve::spendableAtomic(
        ChainFamily::solana, BigInt(m_solLamports), non_evm_reserve::fallbackFeeAtomic(ChainFamily::solana), 9);
    // Judged against the balance of the last refresh; no new reading is made here.
    if (*lamports > spendable) throw RangeError(non_evm_reserve::exceedsSpendableText(spendable, 9, QStringLiteral("SOL")));

    // One snapshot of everything the send uses, taken before the first wait.
    NonEvmSender from = sender();
    NonEvmTransfer transfer;
    transfer.family = ChainFamily::solana;
    transfer.from = from.address;
    transfer.to = recipient.trimmed();
    transfer.atomic = *lamports;
    transfer.keySource = from.keySource;
    transfer.accountIndex = from.accountIndex;
    transfer.rpcUrl = m_rpcUrl;
    const QString rpcUrl = m_rpcUrl;
    const auto poll = confirmationPollInterval;
    const auto limit = confirmationTimeout;
    // Both steps capture copies and not the provider, so a send that is under way does not depend
    // on the screen's object or on later changes to its settings.
    std::function<QCoro::Task<NonEvmSendResult>()> submit = [transfer, from] { return sendOnce(transfer, from); };
    std::function<QCoro::Task<ChainConfirmation>(QString)> confirm = [rpcUrl, poll, limit](QString signature) {
        return confirmationOf(rpcUrl, std::move(signature), poll, limit);
    };
    QCoro::Task<ChainSendResult> running = runSend(std::move(submit), std::move(confirm), kSendNotConfirmed);
    ChainSendResult result = co_await std::move(running);
    co_return result;
}

// Takes the same path as sendSol, with another submit step and another text for an unconfirmed
// result. The account and lock checks come before anything starts; whether the token account is
// empty is asked later, in closeOnce.
QCoro::Task<ChainSendResult> SolanaProvider::closeTokenAccount(QString tokenAccount)
{
    if (!m_address) throw AppError(kNoAccount);
    requireUnlocked();
    const NonEvmSender from = sender();
    const QString rpcUrl = m_rpcUrl;
    const QString account = tokenAccount.trimmed();
    const auto poll = confirmationPollInterval;
    const auto limit = confirmationTimeout;
    std::function<QCoro::Task<NonEvmSendResult>()> submit = [from, rpcUrl, account] { return closeOnce(from, rpcUrl, account); };
    std::function<QCoro::Task<ChainConfirmation>(QString)> confirm = [rpcUrl, poll, limit](QString signature) {
        return confirmationOf(rpcUrl, std::move(signature), poll, limit);
    };
    QCoro::Task<ChainSendResult> running = runSend(std::move(submit), std::move(confirm), kCloseNotConfirmed);
    ChainSendResult result = co_await std::move(running);
    co_return result;
}

QCoro::Task<void> SolanaProvider::importPrivateKeyBase58(SecretBytes keyText)
{
    QPointer<SolanaProvider> self(this);
    if (isLocked()) {
        // The key text is cleared on this early way out too, since the import will not use it.
        keyText.clear();
        m_error = QStringLiteral("Exception: ") + kWalletLocked;
        notify();
        co_return;
    }
    // Held until the refresh at the end is done, so the screen shows one unbroken load.
    beginLoad();
    m_error.reset();
    notify();
    std::optional<QString> address;
    std::exception_ptr failure;
    try {
        SolanaAccountModel account;
        {
            const WipedText text(QString::fromUtf8(keyText.view()).trimmed());
            keyText.clear();
            // The length is tested before decoding, so an oversized paste is refused without
            // Base58 work.
            if (text.text.size() > kMaxKeyTextLength) throw AppError(QStringLiteral("Invalid Solana private key"));
            account = SolanaWalletService().importFromPrivateKeyBase58(text.text);
        }
        SecretBytes key = SecretBytes::adopt(account.privateKeyBase58.toUtf8());
        wipeText(account.privateKeyBase58);
        auto vault = std::make_shared<VaultService>();
        QCoro::Task<void> storing = vault->storeSolanaPrivateKey(std::move(key));
        co_await std::move(storing);
        // Reached only after the vault has stored the key. If storing throws, the address stays
        // unset and the members keep the previous account.
        address = account.publicKey;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        m_error = errorText(failure);
        endLoad();
        notify();
        co_return;
    }
    m_address = address;
    m_keySource = NonEvmKeySource::vaultKey;
    accountImported();
    // Listeners see the new address now and need not wait for the node to answer the refresh.
    notify();
    QCoro::Task<void> refreshing = refresh();
    co_await std::move(refreshing);
    if (!self) co_return;
    endLoad();
    notify();
}

QCoro::Task<QString> SolanaProvider::saveRpcUrl(QString url)
{
    QCoro::Task<void> initialising = ChainRegistry::instance().init();
    co_await std::move(initialising);
    QCoro::Task<void> saving = ChainRegistry::instance().setRpcUrl(ChainFamily::solana, url);
    co_await std::move(saving);
    // Gives the text back as it came in. Only the registry is written here; the provider's own URL
    // is not changed by this method.
    co_return url;
}

} // namespace corvane
