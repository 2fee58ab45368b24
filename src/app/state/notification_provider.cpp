#include "state/notification_provider.h"

#include "utils/next_turn.h"

#include <QPointer>

namespace corvane {

namespace {
constexpr int kTransactionsConsidered = 24;
}

NotificationProvider::NotificationProvider(std::shared_ptr<PushMessagingClient> pushClient, QObject* parent)
    : QObject(parent), m_push(std::move(pushClient))
{
    m_warmStartTimer.setSingleShot(true);
    connect(&m_warmStartTimer, &QTimer::timeout, this, [this] { warmStartRefresh(); });
    m_subscription = connect(&NotificationCenterService::events(), &NotificationEventStream::notificationAdded, this,
                             [this](const AppNotificationModel& model) {
                                 if (m_disposed) return;
                                 m_notifications.prepend(model);
                                 Q_EMIT changed();
                             });
}

NotificationProvider::~NotificationProvider() { dispose(); }

void NotificationProvider::update(int selectedChainId, const QList<int>& transactionChainIds, bool adminPushEnabled)
{
    scheduleWarmStart();
    QSet<int> ids;
    if (selectedChainId > 0) ids.insert(selectedChainId);
    for (int i = 0; i < transactionChainIds.size() && i < kTransactionsConsidered; ++i) {
        if (transactionChainIds[i] > 0) ids.insert(transactionChainIds[i]);
    }
    [](QPointer<NotificationProvider> self, QSet<int> set) -> QCoro::Task<void> {
        try {
            if (!self) co_return;
            QCoro::Task<void> sync = self->syncRuntimePolicy(std::move(set));
            co_await std::move(sync);
        } catch (...) {
            // Not awaited by the graph; the switch stays as shown and the next update retries.
        }
    }(this, std::move(ids));
    applyAdminPushPolicy(adminPushEnabled);
}

void NotificationProvider::scheduleWarmStart()
{
    if (m_warmStartScheduled || m_disposed) return;
    m_warmStartScheduled = true;
    m_warmStartTimer.start(warmStartDelay);
}

QCoro::Task<void> NotificationProvider::warmStartRefresh()
{
    try {
        auto refreshTask = refresh();
        co_await std::move(refreshTask);
    } catch (...) {
        // The list stays as it was; the next refresh (pull, network recovery) tries again.
    }
}

QCoro::Task<void> NotificationProvider::refresh()
{
    QPointer<NotificationProvider> self(this);
    // One notice, when there is something new to show: listeners bring their views up to
    // date on every notice, and a notice before the reload would show nothing new.
    co_await m_push.initialize();
    if (!self) co_return;
    const NotificationPreferences preferences = co_await m_center.loadPreferences();
    if (!self) co_return;
    QList<AppNotificationModel> list = co_await m_center.loadEvents();
    if (!self || m_disposed) co_return;
    m_preferences = preferences;
    m_isPushEnabled = false;
    m_notifications = std::move(list);
    Q_EMIT changed();
    syncPushRegistration();
}

QCoro::Task<void> NotificationProvider::markRead(QString id)
{
    QPointer<NotificationProvider> self(this);
    co_await m_center.markRead(std::move(id));
    if (!self) co_return;
    co_await refresh();
}

QCoro::Task<void> NotificationProvider::markAllRead()
{
    QPointer<NotificationProvider> self(this);
    co_await m_center.markAllRead();
    if (!self) co_return;
    co_await refresh();
}

QCoro::Task<void> NotificationProvider::clear()
{
    QPointer<NotificationProvider> self(this);
    co_await m_center.clear();
    if (!self || m_disposed) co_return;
    m_notifications.clear();
    Q_EMIT changed();
}

QCoro::Task<void> NotificationProvider::setSwitch(bool NotificationPreferences::*field, QString key, bool value)
{
    QPointer<NotificationProvider> self(this);
    m_preferences.*field = value;
    Q_EMIT changed();
    co_await m_center.setPreference(std::move(key), value);
    if (self) syncPushRegistration();
}

QCoro::Task<void> NotificationProvider::setTxPending(bool value)
{
    co_await setSwitch(&NotificationPreferences::txPending, NotificationCenterService::kTxPendingKey, value);
}
QCoro::Task<void> NotificationProvider::setTxConfirmed(bool value)
{
    co_await setSwitch(&NotificationPreferences::txConfirmed, NotificationCenterService::kTxConfirmedKey, value);
}
QCoro::Task<void> NotificationProvider::setTxFailed(bool value)
{
    co_await setSwitch(&NotificationPreferences::txFailed, NotificationCenterService::kTxFailedKey, value);
}
QCoro::Task<void> NotificationProvider::setGasAlerts(bool value)
{
    co_await setSwitch(&NotificationPreferences::gasAlerts, NotificationCenterService::kGasAlertsKey, value);
}
QCoro::Task<void> NotificationProvider::setPriceAlerts(bool value)
{
    co_await setSwitch(&NotificationPreferences::marketAlerts, NotificationCenterService::kMarketAlertsKey, value);
}
QCoro::Task<void> NotificationProvider::setLowBalanceAlerts(bool value)
{
    co_await setSwitch(&NotificationPreferences::lowBalanceAlerts, NotificationCenterService::kLowBalanceAlertsKey, value);
}
QCoro::Task<void> NotificationProvider::setPromotionalAnnouncements(bool value)
{
    co_await setSwitch(&NotificationPreferences::promoAnnouncements, NotificationCenterService::kPromoAnnouncementsKey,
                       value);
}

void NotificationProvider::applyAdminPushPolicy(bool enabled)
{
    if (enabled == m_adminPushPolicy) return;
    m_adminPushPolicy = enabled;
    if (!enabled) {
        if (m_isPushEnabled) {
            m_isPushEnabled = false;
            Q_EMIT changed();
        }
        return;
    }
    awaitAdminPolicy();
}

QCoro::Task<void> NotificationProvider::awaitAdminPolicy()
{
    QPointer<NotificationProvider> self(this);
    co_await nextTurn();
    if (!self || m_disposed) co_return;
    const bool answer = m_push.isPushEnabled();
    m_isPushEnabled = supportsRemotePush() ? answer : false;
    if (answer) syncPushRegistration();
    Q_EMIT changed();
}

QCoro::Task<void> NotificationProvider::syncRuntimePolicy(QSet<int> chainIds)
{
    QPointer<NotificationProvider> self(this);
    chainIds.removeIf([](int id) { return id <= 0; });
    const bool setChanged = !m_hasSynced || chainIds != m_chainIds;
    m_hasSynced = true;
    m_chainIds = chainIds;
    bool promoTurnedOff = false;
    if (m_preferences.promoAnnouncements) {
        m_preferences.promoAnnouncements = false;
        promoTurnedOff = true;
        Q_EMIT changed();
        co_await m_center.setPreference(NotificationCenterService::kPromoAnnouncementsKey, false);
        if (!self) co_return;
    }
    if (setChanged || promoTurnedOff) syncPushRegistration();
}

QCoro::Task<bool> NotificationProvider::enablePush()
{
    co_return false;
}

QCoro::Task<void> NotificationProvider::disablePush()
{
    QPointer<NotificationProvider> self(this);
    co_await m_push.setPushEnabled(false);
    if (!self) co_return;
    m_isPushEnabled = false;
    Q_EMIT changed();
}

int NotificationProvider::unreadCount() const
{
    int count = 0;
    for (const auto& entry : m_notifications) {
        if (!entry.isRead) ++count;
    }
    return count;
}

void NotificationProvider::dispose()
{
    if (m_disposed) return;
    m_disposed = true;
    m_warmStartTimer.stop();
    disconnect(m_subscription);
    disconnect(this, &NotificationProvider::changed, nullptr, nullptr);
}

} // namespace corvane
