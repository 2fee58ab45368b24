/*
 * Keeps one process-wide channel to the host, which starts as a default whose calls fail until
 * another is installed.
 */
#include "core/security/screen_security_channel.h"

namespace corvane {

namespace {

class NoHandlerChannel : public ScreenSecurityChannel {
public:
    QCoro::Task<void> invokeMethod(QString method, QVariantMap) override
    {
        throw MissingHandler("No implementation found for method " + method.toStdString() + " on channel " +
                             channelName);
        // Never reached, but it makes this function a coroutine, so the exception surfaces at
        // co_await and not at the call.
        co_return;
    }
};

std::shared_ptr<ScreenSecurityChannel>& slot()
{
    static std::shared_ptr<ScreenSecurityChannel> channel = std::make_shared<NoHandlerChannel>();
    return channel;
}

} // namespace

ScreenSecurityChannel& ScreenSecurityChannel::instance() { return *slot(); }

void ScreenSecurityChannel::install(std::shared_ptr<ScreenSecurityChannel> channel)
{
    slot() = channel ? std::move(channel) : std::make_shared<NoHandlerChannel>();
}

} // namespace corvane
