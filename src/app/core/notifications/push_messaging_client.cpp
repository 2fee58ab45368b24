#include "core/notifications/push_messaging_client.h"

#include "platform/preferences_store.h"

namespace corvane {

const QString LocalPushMessagingClient::kEnabledKey = QStringLiteral("push.notifications.enabled");

QCoro::Task<void> LocalPushMessagingClient::initialize() { co_return; }

bool LocalPushMessagingClient::isPushEnabled() const
{
    return PreferencesStore::instance().getBool(kEnabledKey).value_or(false);
}

QCoro::Task<void> LocalPushMessagingClient::setPushEnabled(bool /*enabled*/)
{
    PreferencesStore::instance().setBool(kEnabledKey, false);
    co_return;
}

void LocalPushMessagingClient::setHandlers(Handler onMessage, Handler onOpened)
{
    m_onMessage = std::move(onMessage);
    m_onOpened = std::move(onOpened);
}

} // namespace corvane
