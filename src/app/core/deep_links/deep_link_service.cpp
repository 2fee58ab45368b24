/*
 * Connects the app to the host's deep-link channels through one messenger and one shared stream,
 * both kept in process-wide state. The messenger has to be set first; after that the start link is
 * asked for once by a method call, while later links arrive as events and leave as signals. Both
 * ways pass through the same parser, so they accept the same links.
 */
#include "core/deep_links/deep_link_service.h"

#include "core/observability/app_zone.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"

#include <QMetaMethod>
#include <QPointer>
#include <memory>

namespace corvane {

namespace {

// The messenger is borrowed; the stream is owned and belongs to that messenger.
struct ServiceState {
    BinaryMessenger* messenger = nullptr;
    std::unique_ptr<DeepLinkUriStream> stream;
};

ServiceState& state()
{
    static ServiceState s;
    return s;
}

} // namespace

DeepLinkUriStream::DeepLinkUriStream(BinaryMessenger* messenger) : m_messenger(messenger) {}

void DeepLinkUriStream::connectNotify(const QMetaMethod& signal)
{
    // Connecting to errorReceived alone starts nothing. The flag is set before the coroutine is
    // spawned, so a second connection cannot start another subscription.
    if (signal != QMetaMethod::fromSignal(&DeepLinkUriStream::uriReceived) || m_listening || !m_messenger) return;
    m_listening = true;
    AppZone::spawn(listen());
}

QCoro::Task<void> DeepLinkUriStream::listen()
{
    // The stream may be destroyed while the call is pending or before an event arrives, so the
    // coroutine and both callbacks check this pointer instead of using `this`.
    QPointer<DeepLinkUriStream> self(this);
    EventChannel channel(*m_messenger, QString::fromLatin1(DeepLinkService::eventChannelName));
    EventChannel::Listener listener;
    listener.onEvent = [self](const QVariant& event) {
        if (!self) return;
        if (std::optional<QUrl> uri = DeepLinkService::parseLink(event)) Q_EMIT self->uriReceived(*uri);
    };
    listener.onError = [self](const QString& code, const QString& message, const QVariant&) {
        if (self) Q_EMIT self->errorReceived(code, message);
    };
    MethodResult result;
    try {
        auto listening = channel.listen(std::move(listener));
        result = co_await std::move(listening);
    } catch (...) {
        // An exception is turned into a failed result so that both kinds of failure clear the flag
        // below.
        result = MethodResult::error(QStringLiteral("listen_failed"));
    }
    // A host without the stream: a later listener may try again.
    if (self && !result.isSuccess()) self->m_listening = false;
}

void DeepLinkService::setMessenger(BinaryMessenger* messenger)
{
    ServiceState& s = state();
    if (s.messenger == messenger) return;
    s.messenger = messenger;
    // Destroys the old stream with its connections: a reference from uriStream() holds only until
    // the messenger changes, and listeners must connect again.
    s.stream.reset();
}

void DeepLinkService::clearMessenger(BinaryMessenger* messenger)
{
    // If a second engine has already replaced the first, the late goodbye of the first leaves the
    // second attached.
    if (state().messenger == messenger) setMessenger(nullptr);
}

std::optional<QUrl> DeepLinkService::parseLink(const QVariant& value)
{
    const QString text = value.isValid() ? value.toString().trimmed() : QString();
    if (text.isEmpty() || text.size() > maxLinkLength) return std::nullopt;
    // Strict mode refuses malformed text that the tolerant mode would repair.
    const QUrl uri(text, QUrl::StrictMode);
    if (!uri.isValid()) return std::nullopt;
    return uri;
}

QCoro::Task<std::optional<QUrl>> DeepLinkService::getInitialUri()
{
    BinaryMessenger* messenger = state().messenger;
    if (!messenger) co_return std::nullopt;
    MethodChannel channel(*messenger, QString::fromLatin1(methodChannelName));
    MethodResult result;
    try {
        auto invokeMethodTask = channel.invokeMethod(QStringLiteral("getInitialLink"));
        result = co_await std::move(invokeMethodTask);
    } catch (...) {
        co_return std::nullopt;
    }
    // A successful answer with a null value means there was no link.
    if (!result.isSuccess() || !result.value.isValid() || result.value.isNull()) co_return std::nullopt;
    co_return parseLink(result.value);
}

DeepLinkUriStream& DeepLinkService::uriStream()
{
    ServiceState& s = state();
    if (!s.stream) s.stream = std::make_unique<DeepLinkUriStream>(s.messenger);
    return *s.stream;
}

} // namespace corvane
