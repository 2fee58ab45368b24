// Pending monitor: the periodic pass over pending local records with its age rules, the
// tracker's resolvers and its status updates, and the lifecycle queries of swaps.
#include "core/bitcoin/btc_rpc_service.h"
#include "core/chain_registry.h"
#include "core/solana/solana_rpc_service.h"
#include "core/sui/sui_rpc_service.h"
#include "core/tron/tron_rpc_service.h"
#include "platform/clock.h"
#include "state/wallet_provider.h"
#include "utils/logger.h"

#include <QJsonArray>
#include <QPointer>
#include <algorithm>

namespace corvane {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Age in seconds (30 minutes) below which an EVM record is not judged by age at all; from here on
// the node is asked whether the nonce has been used up.
constexpr qint64 kReplacedAfterSeconds = 1800;
// Two hours. The warning text in resolveAgedPendingTransaction spells this figure out, so the two
// have to change together.
constexpr qint64 kDroppedAfterSeconds = 7200;
// Ten minutes, the limit for the families other than EVM, which have no nonce comparison here and
// end as "unknown" instead.
constexpr qint64 kUnknownAfterSeconds = 600;

// Lets callers start work and drop the returned task: an exception ends here because nobody is
// left to receive it. The task is taken by value so that this coroutine's frame owns it while it
// waits.
QCoro::Task<void> ignoringFailure(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

// A missing timestamp counts as 0 and sinks to the end: 50, none, 90 becomes 90, 50, none. The
// sort is stable, so records with equal times keep their stored order.
void sortNewestFirst(QList<TransactionModel>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const TransactionModel& a, const TransactionModel& b) {
        return a.timestamp.value_or(0) > b.timestamp.value_or(0);
    });
}

/// Disposes a temporary client however the check that borrowed it ends.
struct TemporaryClient {
    std::shared_ptr<RpcService> client;
    // False means the client is the provider's shared m_rpc, which must stay usable after the
    // check.
    bool temporary = false;
    ~TemporaryClient()
    {
        // The client is still null when rpcForChain threw before the assignment, so the pointer is
        // tested too.
        if (temporary && client) client->dispose();
    }
};

} // namespace

// Either mark is enough to count as pending. Code that settles a record therefore has to clear
// isPending and also write a status other than "pending", or the next pass picks the record up
// again.
bool WalletProvider::isPendingRecord(const TransactionModel& record)
{
    return record.isPending || record.status.trimmed().toLower() == QLatin1String("pending");
}

// Polling pace per chain. startPendingMonitor takes the smallest value among the pending records,
// so one record on a fast chain sets the pace for the whole pass.
std::chrono::milliseconds WalletProvider::pendingMonitorIntervalFor(qint64 chainId)
{
    switch (chainId) {
    case 1: return seconds(10);
    case 10:
    case 8453:
    case 42161: return seconds(3);
    default: return seconds(5);
    }
}

// The out flag tells the caller who owns the client: false for the shared m_rpc, true for a client
// built just for this call, which the caller must dispose. Callers here hand both to a
// TemporaryClient to get that on every exit path.
std::shared_ptr<RpcService> WalletProvider::rpcForChain(qint64 chainId, bool* temporary)
{
    *temporary = false;
    if (chainId == m_currentChain.chainId) return m_rpc;
    const ChainModel chain = chainModelForChainId(chainId);
    auto client = makeRpcClient(chain);
    *temporary = true;
    return client;
}

// ---- arming -------------------------------------------------------------------------------

void WalletProvider::startPendingMonitor()
{
    // Passes re-arm the timer when they end, which can happen after disposal; this stops them from
    // bringing it back.
    if (m_disposed) return;
    std::optional<milliseconds> interval;
    for (const TransactionModel& record : std::as_const(m_transactions)) {
        if (!isPendingRecord(record)) continue;
        const milliseconds forChain = pendingMonitorIntervalFor(record.chainId);
        // Pending records on chains 1 and 10 give 10 s and 3 s, so the timer runs every 3 s.
        if (!interval || forChain < *interval) interval = forChain;
    }
    // With nothing pending the monitor slows to 15 s rather than stopping, so records that reach
    // the store later are still noticed.
    const milliseconds next = interval.value_or(seconds(15));
    // Each pass ends by calling this method. Leaving a timer with the right interval alone keeps
    // its countdown from starting over each time.
    if (m_pendingMonitorTimer && m_pendingMonitorInterval == next) return;
    if (m_pendingMonitorTimer) m_pendingMonitorTimer->stop();
    m_pendingMonitorInterval = next;
    m_pendingMonitorTimer = std::make_unique<QTimer>();
    m_pendingMonitorTimer->setInterval(next);
    QPointer<WalletProvider> self(this);
    connect(m_pendingMonitorTimer.get(), &QTimer::timeout, this, [self] {
        if (self) ignoringFailure(self->refreshPendingTransactions());
    });
    m_pendingMonitorTimer->start();
}

// ---- one pass -----------------------------------------------------------------------------

QCoro::Task<void> WalletProvider::refreshPendingTransactions()
{
    // One pass at a time: behind a slow node, ticks would otherwise pile passes up.
    std::shared_ptr<QCoro::Task<void>> flight = m_pendingPassInFlight;
    // A pass is running and may have read the store already, so the caller joins it and asks for
    // one more. Since the request is a flag, any number of callers during one pass add a single
    // extra pass.
    if (flight) {
        m_pendingPassQueued = true;
    } else {
        flight = std::make_shared<QCoro::Task<void>>(refreshPendingTransactionsLoop());
        // The loop starts running inside the call above and may finish without suspending. It has
        // then already reset m_pendingPassInFlight, and storing the finished task would make every
        // later call join it and start no new pass.
        if (!flight->isReady()) m_pendingPassInFlight = flight;
    }
    // The local shared_ptr keeps the task alive here, because the loop resets the member before it
    // has fully finished.
    co_await *flight;
}

// Runs one pass, then repeats for as long as callers queued another meanwhile. Callers that joined
// the flight resume after the last of these passes.
QCoro::Task<void> WalletProvider::refreshPendingTransactionsLoop()
{
    QPointer<WalletProvider> self(this);
    std::exception_ptr failure;
    try {
        auto first = refreshPendingTransactionsOnce();
        co_await std::move(first);
        // The provider can be destroyed while a pass is suspended, so self is tested before any
        // member is read.
        while (self && m_pendingPassQueued) {
            // Cleared before the pass starts, so that a request arriving during it sets the flag
            // again and is not lost.
            m_pendingPassQueued = false;
            auto next = refreshPendingTransactionsOnce();
            co_await std::move(next);
        }
    } catch (...) {
        // The exception is held back until the in-flight state has been cleared; otherwise one
        // failed pass would block the ones after it. A failure also ends the loop and discards a
        // queued request.
        failure = std::current_exception();
    }
    if (self) {
        m_pendingPassInFlight.reset();
        m_pendingPassQueued = false;
    }
    if (failure) std::rethrow_exception(failure);
}

// Reads the stored records, asks the age rules and then the network about each pending one,
// collects the settled copies and merges them into the store in a single update at the end.
QCoro::Task<void> WalletProvider::refreshPendingTransactionsOnce()
{
    QPointer<WalletProvider> self(this);
    // Whatever happens, the timer follows the records that remain.
    struct Rearm {
        QPointer<WalletProvider> self;
        ~Rearm()
        {
            // Runs on normal return, early return and exception alike. On the path that settles
            // records, m_transactions has been replaced by then, so the interval is computed from
            // the new list.
            if (self) self->startPendingMonitor();
        }
    } rearm{self};

    auto loading = m_transactionService.loadLocalTransactions();
    const QList<TransactionModel> records = co_await std::move(loading);
    if (!self) co_return;
    // Record timestamps are in seconds, the clock gives milliseconds.
    const qint64 now = Clock::instance().nowMs() / 1000;

    // Settled records, by hash and chain: applied to the latest stored list at the end, so
    // records stored by others while this pass waited survive it.
    QList<TransactionModel> settled;
    QSet<qint64> confirmedChains;
    // Set by a verdict from the network but not by an age rule, so a pass that merely aged records
    // out does not reload the history.
    bool finalised = false;
    for (const TransactionModel& record : records) {
        if (!isPendingRecord(record)) continue;
        // Without a timestamp the age is 0, which is below every limit, so such a record can be
        // settled by the network but not by age.
        const qint64 age = record.timestamp ? now - *record.timestamp : 0;
        // The age rules come first and settle the record if they return a copy. An empty result
        // means they have no verdict, and the ordinary network check follows.
        auto aged = resolveAgedPendingTransaction(age, records, now, record);
        std::optional<TransactionModel> resolution = co_await std::move(aged);
        if (!self) co_return;
        if (resolution) {
            settled.append(*resolution);
            continue;
        }
        auto asking = resolvePendingStatus(record);
        const PendingNetworkStatus network = co_await std::move(asking);
        if (!self) co_return;
        // A check that failed with an exception also reports still pending, so an unreachable node
        // leaves the record as it is for the next pass.
        if (network.stillPending) continue;

        const bool confirmed = network.status == QLatin1String("confirmed");
        const QString chainName = chainModelForChainId(record.chainId).name;
        if (confirmed) confirmedChains.insert(record.chainId);
        ignoringFailure(m_notificationCenter.emitTxResult(chainName, confirmed, record.symbol,
                                                          record.transferType.value_or(QString()), record.hash));
        TransactionModel next = record;
        next.isPending = false;
        // Here and below, a value from the network wins and the record's own value stays where the
        // network gave none.
        next.failureReason = network.failureReason ? network.failureReason : record.failureReason;
        next.timestamp = record.timestamp ? record.timestamp : std::optional<qint64>(now);
        next.gasUsed = network.gasUsed ? network.gasUsed : record.gasUsed;
        // The fee is price times gas actually used: 20000000000 wei × 21000 = 420000000000000 wei.
        // Unless both are known, the copied fee stays.
        if (record.gasPriceWei && network.gasUsed) next.gasFeeWei = *record.gasPriceWei * *network.gasUsed;
        next.blockNumber = network.blockNumber ? network.blockNumber : record.blockNumber;
        next.status = network.status;
        next.isDropped = false;
        settled.append(next);
        finalised = true;
    }
    // Nothing to write or announce; the timer is still re-armed by the guard above.
    if (settled.isEmpty()) co_return;

    // The hash is trimmed and lowercased to form the key, as in applyPendingTxStatusChange; a
    // differently written key would leave the entry behind.
    for (const TransactionModel& record : std::as_const(settled)) m_maybeSentRaw.remove(record.hash.trimmed().toLower());
    // The updater receives the list as it is stored now, not the copy read at the start, and
    // captures settled by value so that it does not depend on this frame.
    auto saving = m_transactionService.updateLocalTransactions([settled](QList<TransactionModel> stored) {
        for (TransactionModel& entry : stored) {
            // An entry that something else settled while this pass was waiting keeps that result.
            if (!isPendingRecord(entry)) continue;
            for (const TransactionModel& done : settled)
                if (done.hash == entry.hash && done.chainId == entry.chainId) entry = done;
        }
        return stored;
    });
    QList<TransactionModel> saved = co_await std::move(saving);
    if (!self) co_return;
    // Records added to the store during the pass come along, because the saved list is taken over
    // whole.
    m_transactions = std::move(saved);
    scheduleNotify();
    if (finalised) ignoringFailure(loadTransactionHistory());
    // Balances are reloaded at once for the chain on display; each confirmed chain, this one
    // included, also gets the scheduled refresh below.
    if (confirmedChains.contains(m_currentChain.chainId)) ignoringFailure(loadBalances());
    for (const qint64 chainId : std::as_const(confirmedChains)) scheduleConfirmationBalanceRefresh(chainId);
}

// ---- age rules ----------------------------------------------------------------------------

TransactionModel WalletProvider::copyTransactionWithPendingStatus(const TransactionModel& record,
                                                                  std::optional<QString> failureReason, QString status,
                                                                  std::optional<qint64> timestamp,
                                                                  std::optional<bool> isDropped,
                                                                  std::optional<QString> replacedByHash)
{
    // Starts from the full record, so fields not named here survive. The failure reason, status
    // and timestamp are overwritten even when empty, while replacedByHash and isDropped change
    // only if the caller passes a value.
    TransactionModel copy = record;
    copy.isPending = false;
    copy.failureReason = std::move(failureReason);
    copy.status = std::move(status);
    copy.timestamp = timestamp;
    if (replacedByHash) copy.replacedByHash = std::move(replacedByHash);
    if (isDropped) copy.isDropped = *isDropped;
    return copy;
}

// Looks for a local record that took this one's place, either through an explicit
// replacementOfHash link or through the same sender and nonce. The first match in list order wins.
std::optional<QString> WalletProvider::findReplacementHash(const QList<TransactionModel>& records,
                                                           const TransactionModel& record)
{
    for (const TransactionModel& other : records) {
        // Nonces are counted per chain, so an equal nonce on another chain says nothing about
        // replacement.
        if (other.hash == record.hash || other.chainId != record.chainId) continue;
        if (other.replacementOfHash == record.hash) return other.hash;
        // The record's nonce must be present first, because two empty optionals compare equal and
        // would match unrelated records. Addresses are compared without case since hex addresses
        // may carry checksum capitals.
        if (record.nonce && other.nonce == record.nonce &&
            other.from.compare(record.from, Qt::CaseInsensitive) == 0)
            return other.hash;
    }
    return std::nullopt;
}

// Gathers the two facts the EVM age rules need: whether the node knows the transaction, and the
// sender's pending nonce. An empty result means the check failed, which callers must keep apart
// from a successful check with foundOnNode false.
QCoro::Task<std::optional<WalletProvider::EvmPendingInspection>>
WalletProvider::inspectEvmPendingTransaction(TransactionModel record)
{
    bool temporary = false;
    TemporaryClient lease;
    try {
        lease.client = rpcForChain(record.chainId, &temporary);
        lease.temporary = temporary;
        auto reading = lease.client->getTransactionPayloadByHash(record.hash);
        const std::optional<EvmRawTransactionPayload> payload = co_await std::move(reading);
        auto nonceRead = lease.client->getPendingNonce(record.from);
        const BigInt nonce = co_await std::move(nonceRead);
        co_return EvmPendingInspection{payload.has_value(), nonce};
    } catch (...) {
        co_return std::nullopt;
    }
}

// Returns a settled copy when age justifies one, and nothing when the record should go on to the
// normal status check. Arguments are taken by value because they must outlive the suspensions.
QCoro::Task<std::optional<TransactionModel>> WalletProvider::resolveAgedPendingTransaction(
    qint64 ageSeconds, QList<TransactionModel> records, qint64 nowSeconds, TransactionModel record)
{
    QPointer<WalletProvider> self(this);
    const ChainFamily family = ChainAdapterRegistry::resolveFamilyByChainId(record.chainId);
    // The original time is kept if there is one, so settling does not move the record in the time
    // order.
    const std::optional<qint64> settledAt = record.timestamp ? record.timestamp : std::optional<qint64>(nowSeconds);
    const QString chainName = chainModelForChainId(record.chainId).name;

    if (family != ChainFamily::evm) {
        if (ageSeconds < kUnknownAfterSeconds) co_return std::nullopt;
        // Not confirmed yet is pending: the network gets a last look before the record is
        // given up as unknown.
        auto asking = resolvePendingStatus(record);
        const PendingNetworkStatus network = co_await std::move(asking);
        // If the network has a final answer, nothing is returned here;
        // refreshPendingTransactionsOnce then asks again and records that answer with its details
        // and notification.
        if (!self || !network.stillPending) co_return std::nullopt;
        ignoringFailure(m_notificationCenter.emitTxUnknown(chainName, record.hash));
        // A failure reason already on the record is kept in preference to the general text.
        co_return copyTransactionWithPendingStatus(
            record,
            record.failureReason.value_or(
                QStringLiteral("Confirmation is taking longer than expected. The current status is unknown.")),
            QStringLiteral("unknown"), settledAt);
    }

    // Without a nonce there is nothing to compare, so an EVM record lacking one is not settled by
    // age however old it gets.
    if (!record.nonce || ageSeconds < kReplacedAfterSeconds) co_return std::nullopt;
    auto inspecting = inspectEvmPendingTransaction(record);
    const std::optional<EvmPendingInspection> inspection = co_await std::move(inspecting);
    // A transaction the node still knows is left to the receipt check, and a failed inspection
    // gives no grounds for a verdict.
    if (!self || !inspection || inspection->foundOnNode) co_return std::nullopt;

    // A pending nonce above the record's means that slot is taken. With record nonce 7, a pending
    // nonce of 8 leads to "replaced", while 7 means the slot is still open and the dropped rule
    // applies.
    if (BigInt(*record.nonce) < inspection->pendingNonce) {
        const std::optional<QString> replacement = findReplacementHash(records, record);
        const QString reason = replacement ? QStringLiteral("Replaced by ") + *replacement
                                           : QStringLiteral("Replaced by another transaction using the same nonce.");
        co_return copyTransactionWithPendingStatus(record, reason, QStringLiteral("replaced"), settledAt, false,
                                                   replacement.value_or(record.replacedByHash.value_or(QString())));
    }
    // An age of 3000 s with the nonce still open is past the first limit but not this one, so the
    // record stays pending.
    if (ageSeconds < kDroppedAfterSeconds) co_return std::nullopt;
    const QJsonObject metadata{{QStringLiteral("txHash"), record.hash},
                               {QStringLiteral("chainName"), chainName},
                               {QStringLiteral("chainId"), record.chainId}};
    // The copy returned below is no longer pending, so once it is stored later passes skip the
    // record and do not repeat this warning.
    ignoringFailure(m_notificationCenter.emitSecurityWarning(
        QStringLiteral("Transaction may be stuck"),
        chainName + QStringLiteral(" • ") + record.hash +
            QStringLiteral(" has been pending for more than 2 hours. Consider speeding it up with higher gas."),
        metadata));
    co_return copyTransactionWithPendingStatus(
        record, QStringLiteral("Transaction may be stuck — consider speeding it up with higher gas."),
        QStringLiteral("dropped"), settledAt, true);
}

// ---- network status -----------------------------------------------------------------------

std::optional<QString> WalletProvider::extractEvmRevertReason(const QString& errorText)
{
    // Gives nothing for text that does not mention a revert, so the caller can keep an earlier
    // reason.
    const QString text = errorText.trimmed();
    if (text.isEmpty()) return std::nullopt;
    const qsizetype at = text.indexOf(QLatin1String("execution reverted"), 0, Qt::CaseInsensitive);
    if (at < 0) return std::nullopt;
    // The search starts at the phrase, so colons before it are ignored: "rpc: execution reverted:
    // low balance" yields "low balance". With no colon, or nothing after it, the general sentence
    // is returned.
    const qsizetype colon = text.indexOf(u':', at);
    const QString rest = colon < 0 ? QString() : text.mid(colon + 1).trimmed();
    return rest.isEmpty() ? QStringLiteral("Transaction reverted by contract") : rest;
}

// Asks the record's own network for a final verdict. Anything short of one, including an
// exception, which is logged, comes back as still pending, so a faulty connection cannot settle a
// record.
QCoro::Task<WalletProvider::PendingNetworkStatus> WalletProvider::resolvePendingStatus(TransactionModel record)
{
    const PendingNetworkStatus stillPending{};
    const ChainFamily family = ChainAdapterRegistry::resolveFamilyByChainId(record.chainId);
    switch (family) {
    case ChainFamily::bitcoin: {
        try {
            // The registry is initialised before its URL is read for the client; the other
            // families that use it keep the same order.
            auto init = ChainRegistry::instance().init();
            co_await std::move(init);
            BtcRpcService client = BtcRpcService::withFallbacks(ChainRegistry::instance().rpcUrl(ChainFamily::bitcoin));
            auto reading = client.getTransaction(record.hash);
            const QJsonObject tx = co_await std::move(reading);
            const QJsonValue status = tx.value(QStringLiteral("status"));
            // Bitcoin yields either confirmed or still pending here; an unconfirmed transaction or
            // a missing status object falls through to the latter.
            if (status.isObject() && status.toObject().value(QStringLiteral("confirmed")).toBool()) {
                PendingNetworkStatus confirmed{false, QStringLiteral("confirmed")};
                const QJsonValue height = status.toObject().value(QStringLiteral("block_height"));
                if (height.isDouble()) confirmed.blockNumber = static_cast<qint64>(height.toDouble());
                co_return confirmed;
            }
        } catch (...) {
            Logger::error(QStringLiteral("WalletProvider: Bitcoin pending tx status check failed for ") + record.hash,
                          std::current_exception());
        }
        co_return stillPending;
    }
    case ChainFamily::solana: {
        try {
            auto init = ChainRegistry::instance().init();
            co_await std::move(init);
            SolanaRpcService client = SolanaRpcService::withFallbacks(ChainRegistry::instance().rpcUrl(ChainFamily::solana));
            auto reading = client.getSignatureStatus(record.hash);
            const std::optional<QJsonObject> status = co_await std::move(reading);
            if (!status) co_return stillPending;
            const QJsonValue err = status->value(QStringLiteral("err"));
            // A missing key reads as undefined and an explicit null as null; both mean no error,
            // and any other value is a failure. This comes before the level check because a failed
            // transaction can also reach a confirmed level.
            if (!err.isNull() && !err.isUndefined()) co_return PendingNetworkStatus{false, QStringLiteral("failed")};
            const QString level = status->value(QStringLiteral("confirmationStatus")).toString().toLower();
            // A lower level such as "processed" falls through and stays pending.
            if (level == QLatin1String("confirmed") || level == QLatin1String("finalized"))
                co_return PendingNetworkStatus{false, QStringLiteral("confirmed")};
        } catch (...) {
            Logger::error(QStringLiteral("WalletProvider: Solana pending tx status check failed for ") + record.hash,
                          std::current_exception());
        }
        co_return stillPending;
    }
    case ChainFamily::evm: {
        // Declared outside the try block so that the client outlives all the calls made in it and
        // is disposed on each way out of the case.
        TemporaryClient lease;
        try {
            bool temporary = false;
            lease.client = rpcForChain(record.chainId, &temporary);
            lease.temporary = temporary;
            auto reading = lease.client->getTransactionReceipt(record.hash);
            const std::optional<EvmTransactionReceipt> receipt = co_await std::move(reading);
            if (!receipt) co_return stillPending;
            PendingNetworkStatus result;
            result.stillPending = false;
            // A receipt that carries no success flag counts as success.
            const bool success = receipt->succeeded.value_or(true);
            result.status = success ? QStringLiteral("confirmed") : QStringLiteral("failed");
            result.gasUsed = receipt->gasUsed;
            result.blockNumber = receipt->blockNumber;
            // The receipt says that the call failed but not why, so the original call is simulated
            // again with the same sender, target, value and data to obtain an error text.
            if (!success) {
                auto payloadRead = lease.client->getTransactionPayloadByHash(record.hash);
                const std::optional<EvmRawTransactionPayload> payload = co_await std::move(payloadRead);
                if (payload) {
                    EvmCallRequest call;
                    call.from = payload->from;
                    call.to = payload->to;
                    call.value = payload->value;
                    call.data = payload->input.value_or(QByteArray());
                    auto simulating = lease.client->simulateTransaction(std::move(call));
                    const QJsonObject simulation = co_await std::move(simulating);
                    const QString error = simulation.value(QStringLiteral("error")).toString();
                    // Without a recognisable revert text the reason stays empty, and the pass
                    // keeps whatever reason the record had.
                    if (!error.trimmed().isEmpty()) result.failureReason = extractEvmRevertReason(error);
                }
            }
            co_return result;
        } catch (...) {
            Logger::error(QStringLiteral("WalletProvider: EVM pending tx status check failed for ") + record.hash,
                          std::current_exception());
        }
        co_return stillPending;
    }
    case ChainFamily::sui: {
        try {
            auto init = ChainRegistry::instance().init();
            co_await std::move(init);
            SuiRpcService client = SuiRpcService::withFallbacks(ChainRegistry::instance().rpcUrl(ChainFamily::sui));
            auto reading = client.getTransactionBlock(record.hash);
            const QJsonObject block = co_await std::move(reading);
            const QJsonValue effects = block.value(QStringLiteral("effects"));
            // An empty block or one without effects is treated as not yet executed.
            if (block.isEmpty() || !effects.isObject()) co_return stillPending;
            // The verdict sits two levels down, at effects.status.status; missing levels give an
            // empty string, which matches neither outcome and leaves the record pending.
            const QString status = effects.toObject()
                                       .value(QStringLiteral("status"))
                                       .toObject()
                                       .value(QStringLiteral("status"))
                                       .toString()
                                       .toLower();
            if (status == QLatin1String("success")) co_return PendingNetworkStatus{false, QStringLiteral("confirmed")};
            if (status == QLatin1String("failure")) co_return PendingNetworkStatus{false, QStringLiteral("failed")};
        } catch (...) {
            Logger::error(QStringLiteral("WalletProvider: SUI pending tx status check failed for ") + record.hash,
                          std::current_exception());
        }
        co_return stillPending;
    }
    case ChainFamily::tron: {
        try {
            auto init = ChainRegistry::instance().init();
            co_await std::move(init);
            TronRpcService client = TronRpcService::withFallbacks(ChainRegistry::instance().rpcUrl(ChainFamily::tron));
            auto reading = client.getTransactionInfoById(record.hash);
            const std::optional<QJsonObject> info = co_await std::move(reading);
            if (!info || info->isEmpty()) co_return stillPending;
            const QJsonValue receipt = info->value(QStringLiteral("receipt"));
            // Once the info exists, a receipt without a result field counts as confirmed, since
            // plain transfers carry none.
            if (!receipt.isObject() || !receipt.toObject().contains(QStringLiteral("result")))
                co_return PendingNetworkStatus{false, QStringLiteral("confirmed")};
            const QString result = receipt.toObject().value(QStringLiteral("result")).toString().toUpper();
            if (result == QLatin1String("SUCCESS")) co_return PendingNetworkStatus{false, QStringLiteral("confirmed")};
            if (result == QLatin1String("FAILED") || result == QLatin1String("REVERT"))
                co_return PendingNetworkStatus{false, QStringLiteral("failed")};
        } catch (...) {
            Logger::error(QStringLiteral("WalletProvider: Tron pending tx status check failed for ") + record.hash,
                          std::current_exception());
        }
        co_return stillPending;
    }
    // No status check exists for this family, so its records stay pending until the age rule turns
    // them into "unknown".
    case ChainFamily::monero: break;
    }
    co_return stillPending;
}

// ---- the tracker's resolvers and updates --------------------------------------------------

QCoro::Task<PendingTxPollResult> WalletProvider::resolveEvmPendingStatus(PendingTransactionModel item)
{
    // The default result doubles as "no verdict": it is also returned when there is no receipt or
    // the call throws, so the tracker does not see the difference.
    if (!item.chainId) co_return PendingTxPollResult{};
    TemporaryClient lease;
    try {
        bool temporary = false;
        lease.client = rpcForChain(*item.chainId, &temporary);
        lease.temporary = temporary;
        auto reading = lease.client->getTransactionReceipt(item.txHash);
        const std::optional<EvmTransactionReceipt> receipt = co_await std::move(reading);
        if (!receipt) co_return PendingTxPollResult{};
        // Reads the flag as resolvePendingStatus does, so the tracker and the monitor reach the
        // same verdict from one receipt.
        if (receipt->succeeded.value_or(true))
            co_return PendingTxPollResult{PendingTxStatus::confirmed, std::nullopt, receipt->blockNumber, 1};
        co_return PendingTxPollResult{PendingTxStatus::failed, QStringLiteral("Transaction failed on-chain."),
                                      receipt->blockNumber, 0};
    } catch (...) {
        co_return PendingTxPollResult{};
    }
}

QCoro::Task<PendingTxPollResult> WalletProvider::resolveSolanaPendingStatus(PendingTransactionModel item)
{
    try {
        auto init = ChainRegistry::instance().init();
        co_await std::move(init);
        SolanaRpcService client = SolanaRpcService::withFallbacks(ChainRegistry::instance().rpcUrl(ChainFamily::solana));
        auto reading = client.getSignatureStatus(item.txHash);
        const std::optional<QJsonObject> status = co_await std::move(reading);
        if (!status) co_return PendingTxPollResult{};
        const QJsonValue err = status->value(QStringLiteral("err"));
        // The error is tested before the level, so a failed transaction is not reported as
        // confirmed.
        if (!err.isNull() && !err.isUndefined())
            co_return PendingTxPollResult{PendingTxStatus::failed, QStringLiteral("Transaction failed on-chain.")};
        const QString level = status->value(QStringLiteral("confirmationStatus")).toString().toLower();
        if (level == QLatin1String("finalized"))
            co_return PendingTxPollResult{PendingTxStatus::confirmed, std::nullopt, std::nullopt, 32};
        if (level == QLatin1String("confirmed"))
            co_return PendingTxPollResult{PendingTxStatus::confirmed, std::nullopt, std::nullopt, 1};
    } catch (...) {
    }
    co_return PendingTxPollResult{};
}

void WalletProvider::onPendingTxUpdated(const PendingTransactionModel& item)
{
    const QPair<QString, PendingTxStatus> key(item.txHash, item.status);
    // Drops a repeat of the update handled last. Just one hash and status pair is remembered, so
    // the same pair is handled again if another update came between.
    if (m_lastPendingUpdate && *m_lastPendingUpdate == key) return;
    m_lastPendingUpdate = key;
    handlePendingTxStatusChange(item);
}

void WalletProvider::handlePendingTxStatusChange(const PendingTransactionModel& item)
{
    // The coroutine takes its own copy of the item, so the caller's reference may expire while it
    // is still waiting.
    ignoringFailure(applyPendingTxStatusChange(item));
}

QCoro::Task<void> WalletProvider::applyPendingTxStatusChange(PendingTransactionModel item)
{
    QPointer<WalletProvider> self(this);
    // A hash alone does not identify a record, so without a chain nothing is stored and listeners
    // are merely notified.
    if (!item.chainId) {
        scheduleNotify();
        co_return;
    }
    // The tracker gives up on its own after 30 minutes; that is not a verdict of the
    // network. The record stays pending and the monitor's age rules decide.
    const bool trackerGaveUp = item.status == PendingTxStatus::dropped;
    const QString status = pendingTxStatusName(item.status);
    if (!trackerGaveUp) {
        bool matched = false;
        // Capturing matched by reference works because this frame stays suspended, and the
        // variable alive, until the update has finished.
        auto saving = m_transactionService.updateLocalTransactions([item, status, &matched](QList<TransactionModel> stored) {
            for (TransactionModel& entry : stored) {
                if (entry.chainId != *item.chainId || entry.hash.compare(item.txHash, Qt::CaseInsensitive) != 0) continue;
                matched = true;
                // The flag and the status text are written together, since isPendingRecord looks
                // at both.
                entry.isPending = item.status == PendingTxStatus::pending;
                // Empty fields in the update leave stored values in place, so a later update does
                // not erase a known reason or block number.
                if (item.errorMessage) entry.failureReason = item.errorMessage;
                if (item.blockNumber) entry.blockNumber = item.blockNumber;
                entry.status = status;
            }
            return stored;
        });
        QList<TransactionModel> saved = co_await std::move(saving);
        if (!self) co_return;
        // An update for a hash with no local record leaves the list in memory untouched.
        if (matched) {
            sortNewestFirst(saved);
            m_transactions = std::move(saved);
            m_maybeSentRaw.remove(item.txHash.trimmed().toLower());
        }
    }
    if (item.status == PendingTxStatus::confirmed) {
        // Balances are awaited before the history, so the notification at the end finds both
        // reloaded. For another chain there is no balance reload here.
        if (*item.chainId == m_currentChain.chainId) {
            auto balances = loadBalances();
            co_await std::move(balances);
            if (!self) co_return;
        }
        auto history = loadTransactionHistory();
        co_await std::move(history);
    } else if (item.status != PendingTxStatus::pending) {
        auto history = loadTransactionHistory();
        co_await std::move(history);
    }
    if (self) scheduleNotify();
}

// Rebuilds the tracker's pending items from the local records, which are the source of truth, and
// keeps its finished items.
QCoro::Task<void> WalletProvider::syncPendingTrackerFromLocalTransactions()
{
    QPointer<WalletProvider> self(this);
    auto init = m_pendingTxService->init();
    co_await std::move(init);
    if (!self) co_return;
    QList<PendingTransactionModel> built;
    const QDateTime now = Clock::instance().now().toLocalTime();
    for (const TransactionModel& record : std::as_const(m_transactions)) {
        if (!isPendingRecord(record)) continue;
        // Timestamps are stored in seconds and Qt expects milliseconds; a record without one is
        // tracked as submitted now.
        const QDateTime submitted =
            record.timestamp ? QDateTime::fromMSecsSinceEpoch(*record.timestamp * 1000).toLocalTime() : now;
        // The builder may return nothing for a record, which is then left out of tracking.
        if (auto item = buildTrackedPendingTransaction(record.chainId, record.hash, submitted, record.symbol,
                                                       record.tokenDecimals, record.transferType, record.valueWei))
            built.append(*item);
    }
    // With no trackable pending record, the tracker's list is left as it is rather than replaced.
    if (built.isEmpty()) co_return;
    QList<PendingTransactionModel> items;
    // Old pending items are left out because the built list supplies them anew; keeping them would
    // produce duplicates.
    for (const PendingTransactionModel& item : m_pendingTxService->items())
        if (item.status != PendingTxStatus::pending) items.append(item);
    items.append(built);
    auto replacing = m_pendingTxService->replaceAll(items);
    co_await std::move(replacing);
}

// ---- lifecycle queries --------------------------------------------------------------------

QCoro::Task<std::optional<QString>> WalletProvider::replacementHashFor(QString hash)
{
    auto loading = m_transactionService.loadLocalTransactions();
    const QList<TransactionModel> records = co_await std::move(loading);
    // The first record with exactly this hash decides. An empty result means either that no record
    // was found or that the record has no replacement.
    for (const TransactionModel& record : records)
        if (record.hash == hash) co_return record.replacedByHash;
    co_return std::nullopt;
}

// Answers from the local record where it can, then from the network status of a pending record,
// and otherwise from a receipt on the current chain.
QCoro::Task<QString> WalletProvider::probeTransactionLifecycleStatus(QString hash)
{
    QPointer<WalletProvider> self(this);
    auto loading = m_transactionService.loadLocalTransactions();
    const QList<TransactionModel> records = co_await std::move(loading);
    if (!self) co_return QStringLiteral("pending");
    for (const TransactionModel& record : records) {
        if (record.hash != hash) continue;
        // Answered locally because a replaced transaction has no receipt of its own, so the lookup
        // below would report it as pending.
        if (record.status.toLower() == QLatin1String("replaced")) co_return QStringLiteral("replaced");
        if (record.isPending) {
            auto asking = resolvePendingStatus(record);
            const PendingNetworkStatus network = co_await std::move(asking);
            co_return network.status;
        }
        // A record that is already settled is not taken at its word; the receipt lookup below
        // decides.
        break;
    }
    // The local copy keeps this client alive across the wait even if m_rpc is exchanged meanwhile.
    const std::shared_ptr<RpcService> client = m_rpc;
    std::optional<EvmTransactionReceipt> receipt;
    try {
        auto reading = client->getTransactionReceipt(hash);
        std::optional<EvmTransactionReceipt> value = co_await std::move(reading);
        receipt = std::move(value);
    } catch (...) {
    }
    // A failed lookup and a missing receipt look the same here, and both are reported as pending
    // rather than as a failure.
    if (!receipt) co_return QStringLiteral("pending");
    co_return receipt->succeeded.value_or(true) ? QStringLiteral("confirmed") : QStringLiteral("failed");
}

} // namespace corvane
