#pragma once

#include "core/bridge/bridge_service.h"
#include "core/bridge/bridge_settlement_service.h"
#include "core/bridge/bridge_status_service.h"
#include "core/notifications/notification_center_service.h"
#include "platform/clock_timer.h"
#include "state/activity_feed_sources.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <chrono>
#include <memory>

namespace corvane {

/// The bridge state (graph slot 9): the stored bridge transfers as of the last refresh,
/// newest first, kept current by a poll that reconciles every open live transfer, stores what
/// changed and posts "Bridge completed" once per transfer that completes while it watches.
/// Lives for the whole process; UI thread only.
class BridgeProvider : public BridgeTransferSource {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kOpenPollPeriod{10'000};
    static constexpr std::chrono::milliseconds kIdlePollPeriod{30'000};

    /// Starts a refresh at once (not awaited) and arms the poll.
    explicit BridgeProvider(BridgeSettlementService::Options settlement = {}, QObject* parent = nullptr);
    ~BridgeProvider() override;

    QList<BridgeTransferModel> history() const override { return m_history; }

    /// Hands the flags to the bridge service; notifies when either changed.
    void setRuntimePolicy(bool liveQuotes, bool liveExecution);
    const BridgeService& bridgeService() const { return m_bridgeService; }

    /// Loads the stored history (decoded off the UI thread), reconciles each open live
    /// transfer in turn, stores what changed and replaces `history`. Completes when the
    /// history has been replaced, or, when a newer refresh started meanwhile, leaves the
    /// history to that one.
    QCoro::Task<void> refreshHistory();
    bool isRefreshing() const { return m_refreshes > 0; }
    /// Refreshes that ran to their end since creation.
    int completedRefreshes() const { return m_completedRefreshes; }

    /// The running poll timer (its period follows the open transfers).
    const ClockTimer& pollTimer() const { return m_pollTimer; }
    /// The period the next poll is armed with: 10 s while a transfer in `history` is open,
    /// else 30 s.
    std::chrono::milliseconds pollPeriod() const;

    /// Stops the poll.
    void dispose();

private:
    QCoro::Task<QList<BridgeTransferModel>> reconcileLiveHistory(QList<BridgeTransferModel> loaded);
    void startHistoryPolling();
    void pollFired();

    BridgeService m_bridgeService;
    std::shared_ptr<BridgeStatusService> m_statusService;
    std::shared_ptr<BridgeSettlementService> m_settlementService;
    NotificationCenterService m_notifications;
    QHash<QString, BridgeTransferStatus> m_lastSeen;
    ClockTimer m_pollTimer;
    QList<BridgeTransferModel> m_history;
    int m_refreshes = 0;
    /// Counts refreshes started; only the one started last replaces the history.
    int m_refreshGeneration = 0;
    int m_completedRefreshes = 0;
    bool m_disposed = false;
};

} // namespace corvane
