#include "core/notifications/push_notification_service.h"

#include "platform/clock.h"

namespace corvane {

namespace {

bool isAllowed(AppNotificationType type, const NotificationPreferences& prefs)
{
    switch (type) {
    case AppNotificationType::txPending: return prefs.txPending;
    case AppNotificationType::txConfirmed: return prefs.txConfirmed;
    case AppNotificationType::txFailed: return prefs.txFailed;
    case AppNotificationType::gasAlert: return prefs.gasAlerts;
    case AppNotificationType::lowBalance: return prefs.lowBalanceAlerts;
    case AppNotificationType::priceAlert: return prefs.marketAlerts;
    case AppNotificationType::announcement: return prefs.promoAnnouncements;
    case AppNotificationType::swapSubmitted:
    case AppNotificationType::bridgeSubmitted:
    case AppNotificationType::bridgeCompleted:
    case AppNotificationType::securityWarning:
    case AppNotificationType::sessionExpiring: return true;
    }
    return true;
}

QCoro::Task<void> nothingToDeliver() { co_return; }

} // namespace

PushNotificationService::PushNotificationService(std::shared_ptr<PushMessagingClient> client)
    : m_client(client ? std::move(client) : std::make_shared<FcmPushMessagingClient>())
{
}

QCoro::Task<void> PushNotificationService::initialize()
{
    if (m_initialized) co_return;
    // The client may outlive this service; a late start or delivery then does nothing.
    std::weak_ptr<bool> alive = m_alive;
    co_await m_client->initialize();
    if (alive.expired()) co_return;
    auto handler = [this, alive](AppNotificationModel model) -> QCoro::Task<void> {
        if (alive.expired()) return nothingToDeliver();
        return deliverModel(std::move(model));
    };
    m_client->setHandlers(handler, handler);
    m_initialized = true;
}

bool PushNotificationService::isPushEnabled() const { return m_client->isPushEnabled(); }

QCoro::Task<void> PushNotificationService::setPushEnabled(bool enabled)
{
    co_await m_client->setPushEnabled(enabled);
}

qint64 PushNotificationService::cooldownMs(AppNotificationType type)
{
    switch (type) {
    case AppNotificationType::priceAlert: return 300'000;
    case AppNotificationType::gasAlert: return 600'000;
    case AppNotificationType::announcement: return 3'600'000;
    default: return 30'000;
    }
}

bool PushNotificationService::isSensitiveKey(const QString& key)
{
    const QString lower = key.toLower();
    return lower.contains(QLatin1String("private")) || lower.contains(QLatin1String("secret")) ||
           lower.contains(QLatin1String("mnemonic")) || lower.contains(QLatin1String("seed")) ||
           (lower.contains(QLatin1String("key")) && lower.contains(QLatin1String("priv"))) ||
           lower.contains(QLatin1String("password"));
}

QCoro::Task<void> PushNotificationService::deliverModel(AppNotificationModel model)
{
    std::weak_ptr<bool> alive = m_alive;
    const NotificationPreferences prefs = co_await m_center.loadPreferences();
    if (alive.expired() || !isAllowed(model.type, prefs)) co_return;

    const int typeKey = static_cast<int>(model.type);
    const qint64 now = Clock::instance().monotonicMs();
    const auto last = m_lastDeliveryMonotonicMs.constFind(typeKey);
    if (last != m_lastDeliveryMonotonicMs.constEnd() && now - *last < cooldownMs(model.type)) co_return;
    m_lastDeliveryMonotonicMs.insert(typeKey, now);

    QJsonObject filtered;
    for (auto it = model.metadata.constBegin(); it != model.metadata.constEnd(); ++it) {
        if (!isSensitiveKey(it.key())) filtered.insert(it.key(), it.value());
    }
    auto pushTask = m_center.push(model.copyWith(std::nullopt, filtered));
    co_await std::move(pushTask);
}

} // namespace corvane
