/*
 * Runs an event stream over one channel name used in both directions: method calls carry "listen"
 * and "cancel" to the serving side, and envelopes carry events back. A sink shares a generation
 * counter with the stream handler and remembers the value it was created under. The next listen or
 * cancel raises the counter, which silences the sink without having to find it. The listening side
 * installs its event handler before it sends "listen", since onListen may push events before the
 * call is answered.
 */
#include "engine/event_channel.h"

#include "engine/engine_error_hooks.h"
#include "engine/standard_message_codec.h"

namespace corvane {

// The last initialiser reads the member m_generation because the parameter has been moved from;
// this needs m_generation to be declared before m_listenGeneration.
EventSink::EventSink(BinaryMessenger& messenger, QString channel, std::shared_ptr<int> generation)
    : m_messenger(&messenger), m_channel(std::move(channel)), m_generation(std::move(generation)),
      m_listenGeneration(*m_generation)
{
}

bool EventSink::isActive() const { return *m_generation == m_listenGeneration; }

void EventSink::send(QByteArray envelope)
{
    if (!isActive()) return;
    // Events need no answer; the task runs to its end on its own.
    m_messenger->send(m_channel, std::move(envelope));
}

void EventSink::success(const QVariant& event)
{
    send(StandardMethodCodec::encodeEnvelope(MethodResult::success(event)));
}

void EventSink::error(const QString& code, const QString& message, const QVariant& details)
{
    send(StandardMethodCodec::encodeEnvelope(MethodResult::error(code, message, details)));
}

void EventSink::endOfStream()
{
    // Sent before the counter is raised, as send drops everything from an inactive sink.
    send({});
    // The listener may cancel or listen again while it handles the end. The counter has then moved
    // already, and raising it once more would silence the new subscription.
    if (isActive()) ++*m_generation;
}

EventChannel::EventChannel(BinaryMessenger& messenger, QString name) : m_messenger(&messenger), m_name(std::move(name)) {}

void EventChannel::setStreamHandler(StreamHandler handler)
{
    // onListen alone decides whether the handler counts as empty.
    if (!handler.onListen) {
        m_messenger->setMessageHandler(m_name, {});
        return;
    }
    // Raised on every listen and cancel, so a sink of an earlier subscription goes quiet.
    auto generation = std::make_shared<int>(0);
    BinaryMessenger* messenger = m_messenger;
    const QString name = m_name;
    MethodChannel calls(*m_messenger, m_name);
    calls.setMethodCallHandler([handler = std::move(handler), generation, messenger, name](MethodCall call) -> QCoro::Task<MethodResult> {
        if (call.method == QLatin1String("listen")) {
            // Raised before the sink is made, so the sink takes the new value: the first listen
            // moves 0 to 1, and its sink is active until the counter reads 2.
            ++*generation;
            try {
                handler.onListen(call.arguments, std::make_shared<EventSink>(*messenger, name, generation));
            } catch (...) {
                EngineErrorHooks::reportDispatcherError(std::current_exception());
                co_return MethodResult::error(QStringLiteral("error"), QStringLiteral("The stream could not start."));
            }
            co_return MethodResult::success();
        }
        if (call.method == QLatin1String("cancel")) {
            ++*generation;
            if (handler.onCancel) handler.onCancel(call.arguments);
            co_return MethodResult::success();
        }
        co_return MethodResult::notImplemented();
    });
}

QCoro::Task<MethodResult> EventChannel::listen(Listener listener, QVariant arguments)
{
    auto shared = std::make_shared<Listener>(std::move(listener));
    // Copied because the lambda and the code after co_await may run when this channel object is
    // gone; the messenger must outlive both.
    BinaryMessenger* messenger = m_messenger;
    const QString name = m_name;
    m_messenger->setMessageHandler(m_name, [shared, messenger, name](QByteArray message) -> QCoro::Task<QByteArray> {
        if (message.isEmpty()) {
            // Removed before onDone runs, so that onDone can listen again without losing its new
            // handler.
            messenger->setMessageHandler(name, {});
            if (shared->onDone) shared->onDone();
            co_return QByteArray();
        }
        MethodResult event;
        try {
            event = StandardMethodCodec::decodeEnvelope(message);
        } catch (const CodecError&) {
            event = MethodResult::error(QStringLiteral("malformed_event"), QStringLiteral("An event could not be read."));
        }
        if (event.isSuccess()) {
            if (shared->onEvent) shared->onEvent(event.value);
        } else if (shared->onError) {
            shared->onError(event.errorCode, event.errorMessage, event.errorDetails);
        }
        co_return QByteArray();
    });
    MethodChannel calls(*m_messenger, m_name);
    auto answerTask = calls.invokeMethod(QStringLiteral("listen"), std::move(arguments));
    const MethodResult answer = co_await std::move(answerTask);
    if (!answer.isSuccess()) messenger->setMessageHandler(name, {});
    co_return answer;
}

QCoro::Task<MethodResult> EventChannel::cancel(QVariant arguments)
{
    // Removed before the call goes out, so events pushed while the cancel is under way no longer
    // reach the listener.
    m_messenger->setMessageHandler(m_name, {});
    MethodChannel calls(*m_messenger, m_name);
    auto answerTask = calls.invokeMethod(QStringLiteral("cancel"), std::move(arguments));
    const MethodResult answer = co_await std::move(answerTask);
    co_return answer;
}

} // namespace corvane
