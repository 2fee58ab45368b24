// Recording broadcast transactions: the local pending record, the tracker item, the pending
// notice and the delayed refreshes after a broadcast and after confirmations.
#include "state/wallet_provider.h"
#include "platform/clock.h"
#include "utils/decimal_amount.h"

#include <QPointer>
#include <QCoro/QCoroTimer>
#include <algorithm>

namespace corvane {

namespace {

// Runs a task whose outcome nobody waits for. The task is moved into this coroutine's frame, so it
// lives until it ends, and the catch drops whatever it throws. Used for notices and monitor
// refreshes that must not undo a record already saved.
QCoro::Task<void> ignoringFailure(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

// Gives addresses one comparable form: " ABcd " becomes "0xabcd". Neither the length nor the
// digits are checked, and an empty text comes back as "0x".
QString lowerEvmAddress(const QString& address)
{
    QString text = address.trimmed().toLower();
    if (!text.startsWith(QStringLiteral("0x"))) text.prepend(QStringLiteral("0x"));
    return text;
}

// Record timestamps are whole seconds, cut off and not rounded: 1700000000999 ms gives 1700000000.
qint64 nowSeconds()
{
    return Clock::instance().nowMs() / 1000;
}

void sortNewestFirst(QList<TransactionModel>& list)
{
    // A record without a timestamp counts as 0 and so sinks below the dated ones. The stable sort
    // keeps the stored order between equal timestamps, which happens easily at one-second
    // resolution.
    std::stable_sort(list.begin(), list.end(), [](const TransactionModel& a, const TransactionModel& b) {
        return a.timestamp.value_or(0) > b.timestamp.value_or(0);
    });
}

std::optional<qint64> nonceValue(const std::optional<BigInt>& nonce)
{
    // A negative nonce or one above the qint64 range is stored as absent instead of being wrapped
    // to a wrong number. A later replacement then takes the nonce from the node's copy.
    if (!nonce || *nonce < 0 || *nonce > BigInt(std::numeric_limits<qint64>::max())) return std::nullopt;
    return nonce->convert_to<qint64>();
}

} // namespace

std::chrono::milliseconds WalletProvider::postBroadcastRefreshDelayForChain(qint64 chainId)
{
    using std::chrono::seconds;
    // The wait before a sent transaction is looked at again, chosen by chain id: 3 seconds for the
    // first group, up to 20 for 137, and 12 for an id not listed.
    switch (chainId) {
    case 10:
    case 8453:
    case 42161: return seconds(3);
    case 56: return seconds(9);
    case 137: return seconds(20);
    default: return seconds(12);
    }
}

std::chrono::milliseconds WalletProvider::refreshDelayForChain(qint64 chainId) const
{
    // A delay function set in the options replaces the built-in table for all chains, including
    // the confirmation refresh below.
    if (m_options.postBroadcastRefreshDelay) return m_options.postBroadcastRefreshDelay(chainId);
    return postBroadcastRefreshDelayForChain(chainId);
}

// ---- the tracker record -------------------------------------------------------------------

std::optional<PendingTransactionModel> WalletProvider::buildTrackedPendingTransaction(
    qint64 chainId, const QString& hash, const QDateTime& submittedAt, const QString& symbol,
    std::optional<int> decimals, const std::optional<QString>& transferType, const BigInt& value) const
{
    // The tracker item knows two chain types here. Any other family, Bitcoin included, yields
    // nothing, and trackPendingTransaction then skips the tracker while the local record still
    // stands.
    const ChainFamily family = ChainAdapterRegistry::resolveFamilyByChainId(chainId);
    ChainType chainType;
    if (family == ChainFamily::evm) chainType = ChainType::evm;
    else if (family == ChainFamily::solana) chainType = ChainType::solana;
    else return std::nullopt;

    const QString kind = transferType.value_or(QString()).trimmed().toLower();
    // An absent or unknown transfer type is tracked as a send. The text is trimmed and lowercased
    // first, so " Swap " still counts as a swap.
    PendingTxType type = PendingTxType::send;
    if (kind == QLatin1String("swap")) type = PendingTxType::swap;
    else if (kind == QLatin1String("bridge")) type = PendingTxType::bridge;
    else if (kind == QLatin1String("approve")) type = PendingTxType::approve;

    PendingTransactionModel item;
    // The id joins chain and lowercase hash, such as 1:0xab12, so one hash written in different
    // case gives one id, and equal hashes on two chains stay apart. The txHash field keeps the
    // hash as it was given.
    item.id = QString::number(chainId) + u':' + hash.toLower();
    item.txHash = hash;
    item.chainType = chainType;
    item.type = type;
    item.fromTokenSymbol = symbol;
    item.toTokenSymbol = symbol;
    // Without decimals the family's native coin is assumed: 1500000000 units read with 9 decimals
    // on Solana are 1.5, while an EVM amount is read with 18.
    item.amount = approximateAtomicUnits(value, decimals.value_or(family == ChainFamily::solana ? 9 : 18));
    item.submittedAt = submittedAt;
    item.status = PendingTxStatus::pending;
    item.chainId = chainId;
    return item;
}

// The arguments are taken by value because the coroutine may still be suspended in add() after the
// caller's own variables are gone. A failure of add() reaches the caller.
QCoro::Task<void> WalletProvider::trackPendingTransaction(qint64 chainId, QString hash, QString symbol,
                                                          std::optional<int> decimals,
                                                          std::optional<QString> transferType, BigInt value)
{
    const std::optional<PendingTransactionModel> item =
        buildTrackedPendingTransaction(chainId, hash, Clock::instance().now().toLocalTime(), symbol, decimals, transferType, value);
    if (!item) co_return;
    auto adding = m_pendingTxService->add(*item);
    co_await std::move(adding);
}

// ---- recording ----------------------------------------------------------------------------

QCoro::Task<void> WalletProvider::recordPendingTransaction(EvmPendingTransactionRecord record,
                                                           std::optional<QString> sender)
{
    // The provider can be destroyed during any co_await below. Members may be touched again only
    // after this guarded pointer has been checked.
    QPointer<WalletProvider> self(this);
    // The sender is the account whose key signed; a lock or account switch since then does
    // not lose the record of a transaction that is already out.
    if (!sender) sender = m_address;
    // With neither a given sender nor a current address there is no account to file the record
    // under, so nothing is stored, tracked or announced.
    if (!sender) co_return;
    // Filed, tracked and announced under the chain it was signed for: the selection may have
    // moved on while the broadcast was waiting for its answer.
    if (record.chainId <= 0) throw InvalidArgumentError(QStringLiteral("A broadcast record needs its chain id"));
    const qint64 chainId = record.chainId;
    const QString chainName = chainModelForChainId(chainId).name;

    TransactionModel local{
        .hash = record.hash,
        .from = lowerEvmAddress(*sender),
        .to = record.to,
        .valueWei = record.valueWei,
        .timestamp = nowSeconds(),
        .isIncoming = false,
        .isPending = true,
        .chainId = chainId,
        .symbol = record.symbol,
        .tokenAddress = record.tokenAddress,
        .tokenDecimals = record.tokenDecimals,
        .transferType = record.transferType,
        .gasPriceWei = record.gasPriceWei,
        .maxFeePerGasWei = record.maxFeePerGasWei,
        .maxPriorityFeePerGasWei = record.maxPriorityFeePerGasWei,
        .nonce = nonceValue(record.nonce),
        .status = QStringLiteral("pending"),
        .replacementOfHash = record.replacementOfHash,
        .replacedByHash = record.replacedByHash,
        .isDropped = false,
    };
    // When it is unknown whether the broadcast arrived, the signed bytes are kept under the
    // normalized hash. markTransactionReplaced removes the entry with the same trimmed, lowercase
    // key, so both places must keep that form.
    if (record.broadcastStatus == EvmBroadcastStatus::maybeSent && !record.raw.isEmpty())
        m_maybeSentRaw.insert(record.hash.trimmed().toLower(), MaybeSentBroadcast{chainId, record.raw});

    // The new record goes to the front and a stored one with exactly the same hash is dropped, so
    // recording a hash twice leaves one entry. The change works on the stored list handed to it,
    // not on m_transactions.
    auto saving = m_transactionService.updateLocalTransactions([local](QList<TransactionModel> stored) {
        QList<TransactionModel> next{local};
        for (const TransactionModel& entry : stored)
            if (entry.hash != local.hash) next.append(entry);
        return next;
    });
    QList<TransactionModel> saved = co_await std::move(saving);
    if (!self) co_return;
    m_transactions = std::move(saved);

    // Tracking starts only after the local record is saved. If the tracker fails, the exception
    // leaves this method before the notice and the refreshes, but the saved record remains.
    auto tracking = trackPendingTransaction(chainId, record.hash, record.symbol, record.tokenDecimals,
                                            record.transferType, record.valueWei);
    co_await std::move(tracking);
    if (!self) co_return;

    ignoringFailure(m_notificationCenter.emitTxPending(chainName, record.symbol, record.hash));
    // This has to follow the save: when the delay is over, the scheduled check looks for the hash
    // among the stored records and does nothing if it finds no pending one.
    schedulePostBroadcastRefresh(record.hash, chainId);
    startPendingMonitor();
    ignoringFailure(refreshPendingTransactions());
    scheduleNotify();
}

// Records a transaction sent outside the EVM record path, such as a Bitcoin replacement. The
// addresses are stored as given, without the 0x form, and no fee fields or nonce are kept.
QCoro::Task<void> WalletProvider::recordExternalPendingTransaction(ExternalPendingTransaction transaction)
{
    QPointer<WalletProvider> self(this);
    TransactionModel local{
        .hash = transaction.hash,
        .from = transaction.from,
        .to = transaction.to,
        .valueWei = transaction.value,
        .timestamp = nowSeconds(),
        .isIncoming = false,
        .isPending = true,
        .chainId = transaction.chainId,
        .symbol = transaction.symbol,
        .tokenAddress = transaction.tokenAddress,
        .tokenDecimals = transaction.tokenDecimals,
        .status = QStringLiteral("pending"),
        .replacementOfHash = transaction.replacementOfHash,
        .isDropped = false,
    };
    auto saving = m_transactionService.updateLocalTransactions([local](QList<TransactionModel> stored) {
        QList<TransactionModel> next{local};
        for (const TransactionModel& entry : stored)
            if (entry.hash != local.hash) next.append(entry);
        return next;
    });
    QList<TransactionModel> saved = co_await std::move(saving);
    if (!self) co_return;
    // The list shown to users is put in date order here; the sort touches only this copy, after
    // the store has already been written.
    sortNewestFirst(saved);
    m_transactions = std::move(saved);

    auto tracking = trackPendingTransaction(transaction.chainId, transaction.hash, transaction.symbol,
                                            transaction.tokenDecimals, transaction.transferType, transaction.value);
    co_await std::move(tracking);
    if (!self) co_return;

    const QString chainName = chainModelForChainId(transaction.chainId).name;
    ignoringFailure(m_notificationCenter.emitTxPending(chainName, transaction.symbol, transaction.hash));
    schedulePostBroadcastRefresh(transaction.hash, transaction.chainId);
    startPendingMonitor();
    ignoringFailure(refreshPendingTransactions());
    scheduleNotify();
}

// ---- delayed refreshes --------------------------------------------------------------------

void WalletProvider::schedulePostBroadcastRefresh(const QString& hash, qint64 chainId)
{
    const QString key = hash.trimmed().toLower();
    // One refresh at a time waits per hash. A second request during the delay is dropped, and so
    // is an empty hash, which could match no record.
    if (key.isEmpty() || m_scheduledBroadcastRefreshes.contains(key)) return;
    m_scheduledBroadcastRefreshes.insert(key);
    const std::chrono::milliseconds delay = refreshDelayForChain(chainId);
    // The lambda captures nothing and gets its values as parameters. Parameters are copied into
    // the coroutine frame, whereas captures would die with the temporary lambda at the first
    // suspension.
    [](QPointer<WalletProvider> self, QString key, std::chrono::milliseconds delay) -> QCoro::Task<void> {
        auto pause = QCoro::sleepFor(delay);
        co_await std::move(pause);
        if (!self) co_return;
        // The wallet may have been locked or disposed during the pause. The work is then skipped,
        // but control still reaches the removal of the key below.
        if (!self->m_isLocked && self->m_address && !self->m_disposed) {
            try {
                auto loading = self->m_transactionService.loadLocalTransactions();
                const QList<TransactionModel> stored = co_await std::move(loading);
                // A full refresh is costly, so it runs only while the record still counts as
                // pending; a monitor may have settled it during the delay.
                bool stillPending = false;
                for (const TransactionModel& entry : stored)
                    if (entry.hash.trimmed().toLower() == key && isPendingRecord(entry)) stillPending = true;
                if (self && stillPending) {
                    auto refreshing = self->refreshWalletData(false);
                    co_await std::move(refreshing);
                }
            } catch (...) {
            }
        }
        // The key is released after success, skip and failure alike. Otherwise this hash could not
        // be scheduled again while the provider lives.
        if (self) self->m_scheduledBroadcastRefreshes.remove(key);
    }(QPointer<WalletProvider>(this), key, delay);
}

void WalletProvider::scheduleConfirmationBalanceRefresh(qint64 chainId)
{
    const int key = static_cast<int>(chainId);
    // Confirmations on one chain share a single balance load: three that arrive within the delay
    // cause one.
    if (m_scheduledConfirmationRefreshes.contains(key)) return;
    m_scheduledConfirmationRefreshes.insert(key);
    const std::chrono::milliseconds delay = refreshDelayForChain(chainId);
    [](QPointer<WalletProvider> self, qint64 chainId, std::chrono::milliseconds delay) -> QCoro::Task<void> {
        auto pause = QCoro::sleepFor(delay);
        co_await std::move(pause);
        if (!self) co_return;
        // loadBalances works for the selected chain, so a chain switch during the pause makes this
        // refresh pointless and it is dropped.
        if (!self->m_isLocked && self->m_address && !self->m_disposed && self->m_currentChain.chainId == chainId) {
            try {
                auto loading = self->loadBalances();
                co_await std::move(loading);
            } catch (...) {
            }
        }
        if (self) self->m_scheduledConfirmationRefreshes.remove(static_cast<int>(chainId));
    }(QPointer<WalletProvider>(this), chainId, delay);
}

} // namespace corvane
