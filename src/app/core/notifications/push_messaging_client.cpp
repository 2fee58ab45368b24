#include "core/notifications/push_messaging_client.h"

#include "core/firebase/fcm_service.h"

namespace corvane {

QCoro::Task<void> FcmPushMessagingClient::initialize()
{
    co_await FcmService::instance().initialize();
}

bool FcmPushMessagingClient::isPushEnabled() const { return FcmService::instance().isPushEnabled(); }

QCoro::Task<void> FcmPushMessagingClient::setPushEnabled(bool enabled)
{
    co_await FcmService::instance().setPushEnabled(enabled);
}

void FcmPushMessagingClient::setHandlers(Handler onMessage, Handler onOpened)
{
    m_onMessage = std::move(onMessage);
    m_onOpened = std::move(onOpened);
}

} // namespace corvane
