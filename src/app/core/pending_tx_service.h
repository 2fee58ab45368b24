#pragma once

#include "models/pending_transaction_model.h"
#include "platform/app_lifecycle_state.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

/// What a status resolver answers for one tracked transaction.
struct PendingTxPollResult {
    PendingTxStatus status = PendingTxStatus::pending;
    std::optional<QString> errorMessage{};
    std::optional<qint64> blockNumber{};
    std::optional<qint64> confirmations{};

    bool operator==(const PendingTxPollResult&) const = default;
};

/// Follows submitted EVM and Solana transactions until they are final. The tracked items are
/// kept under "wallet.pending_transactions.v1", newest `submittedAt` first; pending ones are
/// polled while the application is in the foreground through the owner's resolvers, and an
/// item still pending 30 minutes after submission is given up as dropped. Every status change
/// is announced on `updated`; every change of the list on `changed`. UI loop only.
class PendingTxService : public QObject {
    Q_OBJECT
public:
    /// Does the network work for one item; must not fail (answer pending when unsure).
    using StatusResolver = std::function<QCoro::Task<PendingTxPollResult>(PendingTransactionModel)>;

    static const QString kStorageKey;
    static const QString kTimeoutMessage;
    static constexpr qint64 kMaxPendingAgeMs = 30 * 60 * 1000;

    /// Registers for lifecycle events; loads nothing and arms no timer.
    PendingTxService(StatusResolver evmStatusResolver, StatusResolver solanaStatusResolver,
                     QObject* parent = nullptr);
    ~PendingTxService() override;

    /// The one load from storage: the first call loads, every later call finds it done. A
    /// stored object that cannot be read is skipped; the others are kept.
    QCoro::Task<void> init();
    /// Inserts the item, or replaces the tracked one with the same hash (any letter case),
    /// chain type and chain id; stores, re-arms the timers and notifies.
    QCoro::Task<void> add(PendingTransactionModel item);
    /// The list becomes a sorted copy of `items`; stores, re-arms and notifies.
    QCoro::Task<void> replaceAll(QList<PendingTransactionModel> items);
    /// A copy of the tracked items, newest first.
    QList<PendingTransactionModel> items() const { return m_items; }

    /// Resumed is the foreground; every other state stops polling.
    void didChangeAppLifecycleState(AppLifecycleState state);
    /// Stops the timers and lifecycle events; nothing is announced afterwards.
    void dispose();

    bool isForeground() const { return m_isForeground; }
    bool isEvmPollArmed() const { return m_evmPollTimer.isActive(); }
    bool isSolanaPollArmed() const { return m_solanaPollTimer.isActive(); }

    /// Poll periods; tests shorten them. Take effect at the next re-arming.
    std::chrono::milliseconds evmPollInterval{10000};
    std::chrono::milliseconds solanaPollInterval{5000};

Q_SIGNALS:
    /// An item whose status the tracker changed.
    void updated(const corvane::PendingTransactionModel& item);
    /// The tracked list changed (or was loaded).
    void changed();

private:
    void loadPersisted();
    void persist() const;
    void restartTimers();
    void restartTimer(ChainType chainType);
    QTimer& timerFor(ChainType chainType);
    bool hasPending(ChainType chainType) const;
    QCoro::Task<void> pollChain(ChainType chainType);
    void startPoll(ChainType chainType);

    StatusResolver m_evmStatusResolver;
    StatusResolver m_solanaStatusResolver;
    QList<PendingTransactionModel> m_items;
    QTimer m_evmPollTimer;
    QTimer m_solanaPollTimer;
    bool m_loaded = false;
    bool m_isForeground = true;
    bool m_observerRegistered = false;
    bool m_disposed = false;
    QMetaObject::Connection m_lifecycleConnection;
};

} // namespace corvane
