/*
 * Holds deep links until App can take them. handle() fills the initial-link slot first, then sends
 * to the sink if App listens, and otherwise queues what the slot did not take. The handlers set in
 * configure() empty these stores: getInitialLink takes the slot, and the start of listening drains
 * the queue.
 */
#include "deep_link_bridge.h"

#include "engine/event_channel.h"
#include "engine/method_channel.h"

namespace corvane {

namespace {
// Holding a pointer lets resetForTesting() swap the bridge; references taken from shared() before
// that become invalid.
std::unique_ptr<DeepLinkBridge>& sharedSlot()
{
    static std::unique_ptr<DeepLinkBridge> bridge = std::make_unique<DeepLinkBridge>();
    return bridge;
}
} // namespace

DeepLinkBridge& DeepLinkBridge::shared() { return *sharedSlot(); }

void DeepLinkBridge::resetForTesting() { sharedSlot() = std::make_unique<DeepLinkBridge>(); }

DeepLinkBridge::DeepLinkBridge() = default;

// The handlers stay on the messenger (which may be gone by now) and find the bridge gone.
DeepLinkBridge::~DeepLinkBridge() = default;

void DeepLinkBridge::configure(BinaryMessenger& messenger)
{
    if (m_configured) return;
    m_configured = true;

    m_events = std::make_unique<EventChannel>(messenger, QString::fromLatin1(eventChannelName));
    // m_alive dies with the bridge, so an expired copy tells a handler that its captured `this`
    // must not be touched.
    std::weak_ptr<int> alive = m_alive;
    EventChannel::StreamHandler stream;
    stream.onListen = [this, alive](const QVariant&, std::shared_ptr<EventSink> sink) {
        if (alive.expired()) return;
        m_sink = std::move(sink);
        // Listening is checked again for each URL, as a cancel resets m_sink, which send()
        // dereferences. Each URL leaves the queue before it is sent.
        while (!m_queued.empty() && isListening()) {
            const QString url = m_queued.front();
            m_queued.pop_front();
            send(url);
        }
    };
    stream.onCancel = [this, alive](const QVariant&) {
        if (!alive.expired()) m_sink.reset();
    };
    m_events->setStreamHandler(std::move(stream));

    m_methods = std::make_unique<MethodChannel>(messenger, QString::fromLatin1(methodChannelName));
    m_methods->setMethodCallHandler([this, alive](MethodCall call) -> QCoro::Task<MethodResult> {
        if (alive.expired()) co_return MethodResult::success();
        if (call.method != QLatin1String("getInitialLink")) co_return MethodResult::notImplemented();
        std::optional<QString> link = std::exchange(m_initialLink, std::nullopt);
        // Set even when there was no link: later URLs then go to the stream or the queue, not into
        // a slot already asked for.
        m_initialLinkAnswered = true;
        co_return MethodResult::success(link ? QVariant(*link) : QVariant());
    });
}

bool DeepLinkBridge::isListening() const { return m_sink && m_sink->isActive(); }

void DeepLinkBridge::send(const QString& url) { m_sink->success(url); }

void DeepLinkBridge::handle(const QUrl& url) { handle(url.toString(QUrl::FullyEncoded)); }

void DeepLinkBridge::handle(const QString& url)
{
    bool kept = false;
    // If A and then B arrive before App asks or listens, A takes the slot and B the queue. If App
    // already listens, A is both kept here and sent.
    if (!m_initialLink && !m_initialLinkAnswered) {
        m_initialLink = url;
        kept = true;
    }
    if (isListening()) {
        send(url);
        return;
    }
    // Queuing the kept URL as well would deliver it twice, once as the initial link and once as an
    // event.
    if (kept) return;
    // Once App has fetched its initial link, only the stream can still deliver: hold the
    // newest few until App listens instead of losing them.
    m_queued.push_back(url);
    while (m_queued.size() > maxQueuedLinks) m_queued.pop_front();
}

} // namespace corvane
