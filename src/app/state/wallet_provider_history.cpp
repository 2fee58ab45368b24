// Activity history loading and merging.
#include "state/wallet_provider.h"

#include "core/chain_registry.h"
#include "core/chains.h"
#include "core/config/api_key_repository.h"
#include "core/crypto/secret_text.h"
#include "core/non_evm/non_evm_transaction_history_service.h"
#include "state/transaction_history_merge.h"
#include "utils/logger.h"

#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace corvane {

namespace {

const QString kHistoryUnavailable = QStringLiteral("Unable to load transaction history. Please try again.");

// The stored key as trimmed text, or nothing when missing or blank; the buffer is wiped.
std::optional<QString> keyText(std::optional<SecretBytes> secret)
{
    if (!secret) return std::nullopt;
    QString text = QString::fromUtf8(secret->view()).trimmed();
    // Cleared before the blank check, so the early return for a blank key leaves no filled buffer
    // behind. The returned text is still a secret, and the caller has to wipe it.
    secret->clear();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Takes "0x" and exactly 40 lowercase hex digits. A checksummed address in mixed case fails, so
// the input goes through lowerEvmAddress() first.
bool isLowerEvmAddress(const QString& address)
{
    static const QRegularExpression pattern(QStringLiteral("^0x[0-9a-f]{40}$"));
    return pattern.match(address).hasMatch();
}

// A missing address becomes an empty string: isLowerEvmAddress() rejects it, while
// allTransactions() takes it as "do not filter by address".
QString lowerEvmAddress(const std::optional<QString>& address)
{
    return address ? address->trimmed().toLower() : QString();
}

// Only the record's side is lowered here, so lowerAddress must be lowercase already or nothing
// matches. Sender and recipient both count, which keeps incoming transfers in the list.
bool involves(const TransactionModel& record, const QString& lowerAddress)
{
    return record.from.toLower() == lowerAddress || record.to.toLower() == lowerAddress;
}

// Never fails: a failed chain answers nothing. The service copies what it needs before its
// first wait, so the wallet may go away meanwhile.
QCoro::Task<std::optional<QList<TransactionModel>>> fetchChain(const TransactionService* service, QString address,
                                                              ChainModel chain)
{
    try {
        auto fetchExplorerTransactionsTask = service->fetchExplorerTransactions(std::move(address), std::move(chain));
        QList<TransactionModel> records = co_await std::move(fetchExplorerTransactionsTask);
        co_return records;
    } catch (...) {
        // Not the same as an empty list: fetchEvmHistory() counts an empty list as an answer, and
        // reports an error only if every chain came back as nullopt.
        co_return std::nullopt;
    }
}

// The values are indexes into the four-slot address list of nonEvmHistoryAddresses(): bitcoin 0,
// solana 1, tron 2, sui 3. A new family needs the list sizes of 4 raised as well.
enum class NonEvmFamily { bitcoin, solana, tron, sui };

} // namespace

// Publishes the history in two steps: first the stored list alone, then that list merged with the
// fetched EVM and non-EVM records. Network failures end up in m_historyError, but a failure to
// read the stored list is thrown to the caller.
QCoro::Task<void> WalletProvider::loadTransactionHistory()
{
    // m_isLoadingHistory doubles as the guard against overlapping loads, so every path that leaves
    // a living provider has to reset it, or no later load would start.
    if (!m_address || m_isLoadingHistory) co_return;
    // The provider can be destroyed while this coroutine waits, so self is checked after a wait
    // before members are touched again.
    QPointer<WalletProvider> self(this);
    const quint64 epoch = m_selectionEpoch;
    m_isLoadingHistory = true;
    m_historyError.reset();
    scheduleNotify();

    QList<TransactionModel> stored;
    try {
        auto loadLocalTransactionsTask = m_transactionService.loadLocalTransactions();
        stored = co_await std::move(loadLocalTransactionsTask);
    } catch (...) {
        // Without this reset the guard at the top would turn away every later load.
        if (self) {
            m_isLoadingHistory = false;
            scheduleNotify();
        }
        throw;
    }
    if (!self) co_return;
    // The stored list shows at once; it is the wallet's whole history, not the selection's.
    m_transactions = history::mergeHistory(stored, {}, {});
    scheduleNotify();

    // QCoro tasks start running when they are created, so both fetches are under way before the
    // first co_await. Awaiting them in turn only collects the results.
    QCoro::Task<HistoryFetchResult> evmTask = fetchEvmHistory();
    QCoro::Task<HistoryFetchResult> nonEvmTask = fetchNonEvmHistory();
    HistoryFetchResult evm = co_await std::move(evmTask);
    if (!self) co_return;
    HistoryFetchResult nonEvm = co_await std::move(nonEvmTask);
    if (!self) co_return;

    if (!isSelectionCurrent(epoch)) {
        // These pages belong to the account or chain that was selected when they were asked
        // for; the new selection gets its own load.
        m_isLoadingHistory = false;
        scheduleNotify();
        // The flag is already cleared above, otherwise this nested call would return at its own
        // guard. A locked wallet, or one without an address, keeps the stored list shown earlier.
        if (!m_isLocked && m_address) co_await loadTransactionHistory();
        co_return;
    }

    // The merge goes onto the list as stored now, inside the one writer of the list, so a
    // record written while the pages were fetched (a send, the pending monitor) is kept.
    struct Outcome {
        QList<TransactionModel> merged;
        bool computed = false;
    };
    // Held jointly by this coroutine and the change callback, so the callback can write its result
    // here and the coroutine can read it even if the save fails afterwards.
    auto outcome = std::make_shared<Outcome>();
    // The records are copied, not moved, because the fallback merge below still needs them if the
    // callback does not run.
    TransactionService::LocalTransactionsChange change = [outcome, evmRecords = evm.records,
                                                          nonEvmRecords = nonEvm.records](QList<TransactionModel> latest) {
        outcome->merged = history::mergeHistory(latest, evmRecords, nonEvmRecords);
        outcome->computed = true;
        // Only the capped list goes to storage; outcome keeps the full merge, which is the one
        // shown.
        return history::cappedForStorage(outcome->merged);
    };
    try {
        auto updateLocalTransactionsTask = m_transactionService.updateLocalTransactions(std::move(change));
        co_await std::move(updateLocalTransactionsTask);
    } catch (...) {
        // Saving is best effort: the merged history still shows.
    }
    if (!self) co_return;
    // Reached when the update ended before the callback had finished, so the merge falls back on
    // the list in memory. If only the save failed, computed is true and the callback's merge is
    // used.
    if (!outcome->computed) outcome->merged = history::mergeHistory(m_transactions, evm.records, nonEvm.records);

    if (evm.errorText) m_historyError = evm.errorText;
    // An EVM error shows even beside a filled list, a non-EVM error only when there is nothing to
    // show. With three stored records and a failed Bitcoin page, for instance, no error appears.
    if (!m_historyError && outcome->merged.isEmpty() && nonEvm.errorText) m_historyError = nonEvm.errorText;
    m_transactions = std::move(outcome->merged);
    m_isLoadingHistory = false;
    scheduleNotify();
}

// The current chain comes first, followed by the extra chains that are not listed yet. On chain
// 137 with keys the result is 137, 1, 56, 42161, 8453, 10; without keys it is 137, 1.
QList<ChainModel> WalletProvider::buildExplorerChainList(bool hasExplorerKeys) const
{
    QList<ChainModel> chains{m_currentChain};
    const auto listed = [&chains](qint64 chainId) {
        return std::any_of(chains.cbegin(), chains.cend(), [chainId](const ChainModel& c) { return c.chainId == chainId; });
    };
    if (hasExplorerKeys) {
        const QList<ChainModel> table = Chains::withCustom({});
        for (qint64 chainId : {1, 56, 137, 42161, 8453, 10}) {
            // Skipping the current chain here keeps it from being fetched twice.
            if (listed(chainId)) continue;
            const auto found = std::find_if(table.cbegin(), table.cend(),
                                            [chainId](const ChainModel& c) { return c.chainId == chainId; });
            if (found != table.cend()) chains.append(*found);
        }
    } else if (!listed(1)) {
        if (const auto ethereum = Chains::tryByChainId(1)) chains.append(*ethereum);
    }
    return chains;
}

// Fetches explorer records for the current address over several chains. Errors do not leave this
// method: they become an errorText, and chains that fail individually are tolerated as long as one
// answers.
QCoro::Task<WalletProvider::HistoryFetchResult> WalletProvider::fetchEvmHistory()
{
    QPointer<WalletProvider> self(this);
    HistoryFetchResult result;
    try {
        const QString address = lowerEvmAddress(m_address);
        // Thrown inside the try on purpose: the catch below records it and turns it into the usual
        // "unavailable" result.
        if (!isLowerEvmAddress(address)) throw StateError(QStringLiteral("No EVM address for explorer history"));
        auto getEtherscanKeyTask = ApiKeyRepository::getEtherscanKey();
        const QString etherscanKey = co_await std::move(getEtherscanKeyTask);
        if (!self) co_return result;
        auto getAlchemyApiKeyTask = ApiKeyRepository::getAlchemyApiKey();
        const QString alchemyKey = co_await std::move(getAlchemyApiKeyTask);
        if (!self) co_return result;
        // One key that is not blank is enough. The keys are not handed on from here; they only
        // decide which chains are asked and whether that happens at once or one by one.
        const bool hasKeys = !etherscanKey.trimmed().isEmpty() || !alchemyKey.trimmed().isEmpty();
        const QList<ChainModel> chains = buildExplorerChainList(hasKeys);
        // Points into the provider, so it may be used only while self is set. That is why the
        // one-by-one loop checks self before it starts the next chain.
        const TransactionService* service = &m_transactionService;

        std::vector<std::optional<QList<TransactionModel>>> answers;
        answers.reserve(chains.size());
        if (hasKeys) {
            std::vector<QCoro::Task<std::optional<QList<TransactionModel>>>> running;
            running.reserve(chains.size());
            // Each fetch starts as it is pushed, so all chains are queried side by side, and the
            // loop below gathers the answers in chain order.
            for (const ChainModel& chain : chains) running.push_back(fetchChain(service, address, chain));
            for (auto& task : running) {
                std::optional<QList<TransactionModel>> answer = co_await std::move(task);
                answers.push_back(std::move(answer));
            }
        } else {
            // Without a key the chains are asked strictly one after another; the next request
            // starts only when the previous one has ended.
            for (const ChainModel& chain : chains) {
                auto fetchChainTask = fetchChain(service, address, chain);
                std::optional<QList<TransactionModel>> answer = co_await std::move(fetchChainTask);
                answers.push_back(std::move(answer));
                if (!self) co_return HistoryFetchResult{};
            }
        }
        if (!self) co_return HistoryFetchResult{};
        // If five of six chains fail and the sixth answers with an empty list, the result is empty
        // but carries no error.
        bool anyAnswered = false;
        for (auto& answer : answers) {
            if (!answer) continue;
            anyAnswered = true;
            result.records.append(std::move(*answer));
        }
        if (!anyAnswered) result.errorText = kHistoryUnavailable;
    } catch (...) {
        if (self) recordRefreshError(std::current_exception());
        co_return HistoryFetchResult{{}, kHistoryUnavailable};
    }
    co_return result;
}

// Returns four slots in NonEvmFamily order, an empty string meaning "no address". The addresses
// come from the cache while locked, from the mnemonic if there is one, and otherwise from the
// separately stored keys.
QCoro::Task<QStringList> WalletProvider::nonEvmHistoryAddresses()
{
    QPointer<WalletProvider> self(this);
    // Taken before the first wait, so the addresses are cached under the account they were derived
    // for, even if the user switches accounts meanwhile.
    const int index = m_currentAccountIndex;
    const QString accountSuffix = QString::number(index) + QStringLiteral(")");
    QStringList addresses(4);
    // Under the application lock nothing secret is read: the addresses known from before.
    if (m_lockHeld) co_return m_nonEvmAddressCache.value(index, QStringList(4));

    std::optional<SecretBytes> phrase = co_await loadHdMnemonic();
    if (!self) co_return QStringList(4);
    if (phrase && !phrase->isEmpty()) {
        QString words = QString::fromUtf8(phrase->view());
        phrase->clear();
        // Each family has its own try block: a failed derivation is logged and leaves one slot
        // empty, the others still run, and the wipe of the words at the end is reached.
        try {
            auto deriveFromMnemonicAsyncTask4 = m_btcWalletService.deriveFromMnemonicAsync(words, index);
            BtcAccountModel account = co_await std::move(deriveFromMnemonicAsyncTask4);
            // Only the address is wanted here, so the derived private key is wiped as soon as it
            // arrives.
            wipeText(account.privateKeyHex);
            addresses[int(NonEvmFamily::bitcoin)] = account.address;
        } catch (...) {
            Logger::error(QStringLiteral("WalletProvider: BTC address derivation from mnemonic failed (account ") + accountSuffix,
                          std::current_exception());
        }
        try {
            auto deriveFromMnemonicAsyncTask3 = m_solanaWalletService.deriveFromMnemonicAsync(words, index);
            SolanaAccountModel account = co_await std::move(deriveFromMnemonicAsyncTask3);
            wipeText(account.privateKeyBase58);
            // A Solana account's address is its public key, so there is no separate address to
            // read.
            addresses[int(NonEvmFamily::solana)] = account.publicKey;
        } catch (...) {
            Logger::error(QStringLiteral("WalletProvider: Solana address derivation from mnemonic failed (account ") +
                              accountSuffix,
                          std::current_exception());
        }
        try {
            auto deriveFromMnemonicAsyncTask2 = m_tronWalletService.deriveFromMnemonicAsync(words, index);
            TronAccountModel account = co_await std::move(deriveFromMnemonicAsyncTask2);
            wipeText(account.privateKeyHex);
            addresses[int(NonEvmFamily::tron)] = account.address;
        } catch (...) {
            Logger::error(QStringLiteral("WalletProvider: Tron address derivation from mnemonic failed (account ") + accountSuffix,
                          std::current_exception());
        }
        try {
            auto deriveFromMnemonicAsyncTask = m_suiWalletService.deriveFromMnemonicAsync(words, index);
            SuiAccountModel account = co_await std::move(deriveFromMnemonicAsyncTask);
            wipeText(account.privateKeyBase64);
            addresses[int(NonEvmFamily::sui)] = account.address;
        } catch (...) {
            Logger::error(QStringLiteral("WalletProvider: SUI address derivation from mnemonic failed (account ") + accountSuffix,
                          std::current_exception());
        }
        // Comes before the check of self, so the mnemonic text is wiped even if the provider has
        // gone.
        wipeText(words);
        if (!self) co_return QStringList(4);
        // This method reads the cache only under the lock. An unlocked call derives again and
        // replaces the entry, so a slot left empty by a failure is filled on a later success.
        m_nonEvmAddressCache.insert(index, addresses);
        co_return addresses;
    }

    // No mnemonic, so each family is looked up by its own stored key. These loads take no account
    // index; the index serves only as the cache key at the end.
    std::optional<SecretBytes> bitcoinStored = co_await m_vault.loadBitcoinPrivateKey();
    std::optional<QString> bitcoinKey = keyText(std::move(bitcoinStored));
    if (!self) co_return QStringList(4);
    if (bitcoinKey) {
        try {
            BtcAccountModel account = m_btcWalletService.importFromPrivateKey(*bitcoinKey);
            wipeText(account.privateKeyHex);
            addresses[int(NonEvmFamily::bitcoin)] = account.address;
        } catch (...) {
            Logger::error(QStringLiteral("WalletProvider: BTC address import from private key failed"), std::current_exception());
        }
        wipeText(*bitcoinKey);
    }
    std::optional<SecretBytes> solanaStored = co_await m_vault.loadSolanaPrivateKey();
    std::optional<QString> solanaKey = keyText(std::move(solanaStored));
    if (!self) co_return QStringList(4);
    if (solanaKey) {
        try {
            SolanaAccountModel account = m_solanaWalletService.importFromPrivateKeyBase58(*solanaKey);
            wipeText(account.privateKeyBase58);
            addresses[int(NonEvmFamily::solana)] = account.publicKey;
        } catch (...) {
            Logger::error(QStringLiteral("WalletProvider: Solana address import from private key failed"),
                          std::current_exception());
        }
        wipeText(*solanaKey);
    }
    std::optional<SecretBytes> tronStored = co_await m_vault.loadTronPrivateKey();
    std::optional<QString> tronKey = keyText(std::move(tronStored));
    if (!self) co_return QStringList(4);
    if (tronKey) {
        try {
            TronAccountModel account = m_tronWalletService.importFromPrivateKeyHex(*tronKey);
            wipeText(account.privateKeyHex);
            addresses[int(NonEvmFamily::tron)] = account.address;
        } catch (...) {
            Logger::error(QStringLiteral("WalletProvider: Tron address import from private key failed"), std::current_exception());
        }
        wipeText(*tronKey);
    }
    // Tron and EVM accounts use the same kind of secp256k1 key, so the EVM key also yields a Tron
    // address. It is tried only if the stored Tron key was missing or could not be imported.
    if (addresses.at(int(NonEvmFamily::tron)).isEmpty()) {
        std::optional<SecretBytes> evmStored = co_await m_vault.loadPrivateKey();
        std::optional<QString> evmKey = keyText(std::move(evmStored));
        if (!self) co_return QStringList(4);
        if (evmKey) {
            try {
                TronAccountModel account = m_tronWalletService.importFromPrivateKeyHex(*evmKey);
                wipeText(account.privateKeyHex);
                addresses[int(NonEvmFamily::tron)] = account.address;
            } catch (...) {
                Logger::error(QStringLiteral("WalletProvider: Tron address import from EVM private key failed"),
                              std::current_exception());
            }
            wipeText(*evmKey);
        }
    }
    std::optional<SecretBytes> suiStored = co_await m_vault.loadSuiPrivateKey();
    std::optional<QString> suiKey = keyText(std::move(suiStored));
    if (!self) co_return QStringList(4);
    if (suiKey) {
        try {
            SuiAccountModel account = m_suiWalletService.importFromPrivateKeyBase64(*suiKey);
            wipeText(account.privateKeyBase64);
            addresses[int(NonEvmFamily::sui)] = account.address;
        } catch (...) {
            Logger::error(QStringLiteral("WalletProvider: SUI address import from private key failed"), std::current_exception());
        }
        wipeText(*suiKey);
    }
    // Kept so that a later call under the lock can still answer without reading any key.
    m_nonEvmAddressCache.insert(index, addresses);
    co_return addresses;
}

// Asks each family that has an address for one page of history. Exceptions become an errorText, so
// the caller can await this without a try block of its own.
QCoro::Task<WalletProvider::HistoryFetchResult> WalletProvider::fetchNonEvmHistory()
{
    QPointer<WalletProvider> self(this);
    try {
        auto nonEvmHistoryAddressesTask = nonEvmHistoryAddresses();
        const QStringList addresses = co_await std::move(nonEvmHistoryAddressesTask);
        if (!self) co_return HistoryFetchResult{};
        ChainRegistry& registry = ChainRegistry::instance();
        auto initTask = registry.init();
        // The registry has to be initialised before the rpcUrl() calls below, which supply the
        // endpoint for each family's client.
        co_await std::move(initTask);
        if (!self) co_return HistoryFetchResult{};

        const NonEvmTransactionHistoryService service;
        std::vector<QCoro::Task<NonEvmHistoryPage>> running;
        running.reserve(4);
        const QString& bitcoin = addresses.at(int(NonEvmFamily::bitcoin));
        const QString& solana = addresses.at(int(NonEvmFamily::solana));
        const QString& tron = addresses.at(int(NonEvmFamily::tron));
        const QString& sui = addresses.at(int(NonEvmFamily::sui));
        // A family without an address is left out and does not count as failed, so a wallet with
        // none of the four gets an empty result and no error.
        if (!bitcoin.isEmpty())
            running.push_back(service.fetchBitcoin(bitcoin, BtcRpcService::withFallbacks(registry.rpcUrl(ChainFamily::bitcoin))));
        if (!solana.isEmpty())
            running.push_back(service.fetchSolana(solana, SolanaRpcService::withFallbacks(registry.rpcUrl(ChainFamily::solana))));
        if (!tron.isEmpty())
            running.push_back(service.fetchTron(tron, TronRpcService::withFallbacks(registry.rpcUrl(ChainFamily::tron))));
        if (!sui.isEmpty())
            running.push_back(service.fetchSui(sui, SuiRpcService::withFallbacks(registry.rpcUrl(ChainFamily::sui))));

        HistoryFetchResult result;
        bool pageFailed = false;
        // The requests were started when they were pushed and run side by side; this loop only
        // collects them, which fixes the record order as Bitcoin, Solana, Tron, Sui.
        for (auto& task : running) {
            NonEvmHistoryPage page = co_await std::move(task);
            result.records.append(std::move(page.items));
            // A page can bring items and an error together; its items are kept either way.
            if (page.error && !page.error->trimmed().isEmpty()) pageFailed = true;
        }
        // One failed family is passed over if another delivered: a Bitcoin error beside three
        // Solana records gives three records and no error text.
        if (result.records.isEmpty() && pageFailed) result.errorText = kHistoryUnavailable;
        co_return result;
    } catch (...) {
        co_return HistoryFetchResult{{}, kHistoryUnavailable};
    }
}

// m_transactions covers the whole wallet, so EVM records are narrowed to the current address here.
// Non-EVM records all pass, since their addresses are not compared, and without an EVM address
// nothing is filtered out.
QList<TransactionModel> WalletProvider::allTransactions() const
{
    const QString address = lowerEvmAddress(m_address);
    QList<TransactionModel> listed;
    for (const TransactionModel& record : m_transactions) {
        // Judged by the record's own chain, not the selected one, because the list mixes chains.
        const bool evm = ChainAdapterRegistry::resolveFamilyByChainId(record.chainId) == ChainFamily::evm;
        if (!evm || address.isEmpty() || involves(record, address)) listed.append(record);
    }
    // Sorts the copy; m_transactions keeps its order.
    history::sortNewestFirst(listed);
    return listed;
}

// Narrower than allTransactions(): only records of the selected chain, and on an EVM chain only
// those that involve the current address. On other chains the chain id alone decides.
QList<TransactionModel> WalletProvider::currentAccountTransactions() const
{
    const bool evmChain = m_currentChain.chainFamily == ChainFamily::evm;
    // Needed because a missing address would become an empty string, and involves() would then
    // match any record whose sender or recipient is blank.
    if (evmChain && !m_address) return {};
    const QString address = lowerEvmAddress(m_address);
    QList<TransactionModel> listed;
    for (const TransactionModel& record : m_transactions) {
        if (record.chainId != m_currentChain.chainId) continue;
        if (evmChain && !involves(record, address)) continue;
        listed.append(record);
    }
    history::sortNewestFirst(listed);
    return listed;
}

} // namespace corvane
