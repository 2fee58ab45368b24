#include "state/bridge_provider.h"

#include <QPointer>
#include <algorithm>
#include <exception>

namespace corvane {

namespace {

bool statusDiffers(const BridgeTransferModel& a, const BridgeTransferModel& b)
{
    return a.status != b.status || a.destinationTxHash != b.destinationTxHash || a.failureReason != b.failureReason ||
           a.statusSource != b.statusSource;
}

} // namespace

BridgeProvider::BridgeProvider(BridgeSettlementService::Options settlement, QObject* parent)
    : BridgeTransferSource(parent), m_statusService(std::make_shared<BridgeStatusService>()),
      m_settlementService(std::make_shared<BridgeSettlementService>(std::move(settlement)))
{
    connect(&m_pollTimer, &ClockTimer::timeout, this, &BridgeProvider::pollFired);
    // Armed first, over the empty history: the first poll comes after the idle period even
    // when the first refresh finds open transfers. The refresh is not awaited: the state is
    // usable at once and fills in when it ends.
    startHistoryPolling();
    static_cast<void>(refreshHistory());
}

BridgeProvider::~BridgeProvider() { dispose(); }

void BridgeProvider::dispose()
{
    m_disposed = true;
    m_pollTimer.stop();
}

void BridgeProvider::setRuntimePolicy(bool liveQuotes, bool liveExecution)
{
    const bool differs =
        m_bridgeService.liveQuotesEnabled() != liveQuotes || m_bridgeService.liveExecutionEnabled() != liveExecution;
    m_bridgeService.configureRuntimePolicy(liveQuotes, liveExecution);
    if (differs) Q_EMIT changed();
}

std::chrono::milliseconds BridgeProvider::pollPeriod() const
{
    const bool anyOpen = std::any_of(m_history.cbegin(), m_history.cend(),
                                     [](const BridgeTransferModel& t) { return isOpenBridgeTransferStatus(t.status); });
    return anyOpen ? kOpenPollPeriod : kIdlePollPeriod;
}

void BridgeProvider::startHistoryPolling()
{
    m_pollTimer.stop();
    if (m_disposed) return;
    m_pollTimer.start(pollPeriod());
}

void BridgeProvider::pollFired()
{
    // The period comes from the history as it stood before this tick's refresh.
    const std::chrono::milliseconds period = pollPeriod();
    // A refresh still running (each request may take 8 s) is not doubled: two at once could
    // both see the same completion and post it twice.
    if (!isRefreshing()) static_cast<void>(refreshHistory());
    if (m_disposed) return;
    m_pollTimer.start(period);
}

QCoro::Task<void> BridgeProvider::refreshHistory()
{
    QPointer<BridgeProvider> self(this);
    ++m_refreshes;
    const int generation = ++m_refreshGeneration;
    Q_EMIT changed();
    const std::shared_ptr<BridgeStatusService> store = m_statusService;
    auto loading = store->loadHistory();
    const QList<BridgeTransferModel> loaded = co_await std::move(loading);
    // A state gone meanwhile takes nothing.
    if (!self) co_return;
    auto reconciling = reconcileLiveHistory(loaded);
    QList<BridgeTransferModel> next = co_await std::move(reconciling);
    if (!self) co_return;
    // A refresh started later read the store later: this older answer is stale.
    if (generation != m_refreshGeneration) {
        --m_refreshes;
        Q_EMIT changed();
        co_return;
    }
    m_history = next;
    for (const BridgeTransferModel& t : std::as_const(m_history)) {
        const auto seen = m_lastSeen.constFind(t.id);
        const bool hadSeen = seen != m_lastSeen.constEnd();
        const BridgeTransferStatus before = hadSeen ? *seen : t.status;
        m_lastSeen.insert(t.id, t.status);
        if (hadSeen && before != t.status && t.status == BridgeTransferStatus::completed) {
            const QString route = QString::number(t.sourceChainId) + QStringLiteral(" \u2192 ") + QString::number(t.destinationChainId);
            // Not awaited: the notice is stored on its own; a failure there changes nothing here.
            static_cast<void>(m_notifications.emitBridgeStatus(route, t.id));
        }
    }
    --m_refreshes;
    ++m_completedRefreshes;
    Q_EMIT changed();
}

QCoro::Task<QList<BridgeTransferModel>> BridgeProvider::reconcileLiveHistory(QList<BridgeTransferModel> loaded)
{
    QPointer<BridgeProvider> self(this);
    const std::shared_ptr<BridgeStatusService> store = m_statusService;
    const std::shared_ptr<BridgeSettlementService> settlement = m_settlementService;
    QList<BridgeTransferModel> result;
    result.reserve(loaded.size());
    for (const BridgeTransferModel& transfer : std::as_const(loaded)) {
        if (transfer.isSimulated || !isOpenBridgeTransferStatus(transfer.status)) {
            result.append(transfer);
            continue;
        }
        BridgeTransferModel next = transfer;
        try {
            auto reconciling = settlement->reconcileTransfer(transfer);
            const BridgeTransferModel reconciled = co_await std::move(reconciling);
            if (!self) co_return result;
            if (statusDiffers(reconciled, transfer)) {
                auto storing = store->updateTransfer(reconciled);
                co_await std::move(storing);
                if (!self) co_return result;
            }
            next = reconciled;
        } catch (const std::exception&) {
            next = transfer;
        }
        result.append(next);
    }
    std::stable_sort(result.begin(), result.end(), [](const BridgeTransferModel& a, const BridgeTransferModel& b) {
        return a.createdAtUs() > b.createdAtUs();
    });
    co_return result;
}

} // namespace corvane
