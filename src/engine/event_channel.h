#pragma once

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace corvane {

/// The serving side's way to push into a listened stream. Events sent after the listener
/// cancelled are dropped.
class EventSink {
public:
    EventSink(BinaryMessenger& messenger, QString channel, std::shared_ptr<int> generation);

    void success(const QVariant& event);
    void error(const QString& code, const QString& message = {}, const QVariant& details = {});
    void endOfStream();

    bool isActive() const;

private:
    void send(QByteArray envelope);

    BinaryMessenger* m_messenger;
    QString m_channel;
    std::shared_ptr<int> m_generation;
    int m_listenGeneration;
};

/// A named stream of events between the host program and App. The listening side sends
/// "listen" and "cancel" as method calls on the channel; the serving side answers them and
/// pushes events back on the same name, each as a reply envelope (an empty message ends the
/// stream).
class EventChannel {
public:
    struct StreamHandler {
        /// May throw: the error is reported to the dispatcher hook and the listen call
        /// answered with an error.
        std::function<void(const QVariant& arguments, std::shared_ptr<EventSink> sink)> onListen;
        std::function<void(const QVariant& arguments)> onCancel;
    };
    struct Listener {
        std::function<void(const QVariant& event)> onEvent;
        std::function<void(const QString& code, const QString& message, const QVariant& details)> onError;
        std::function<void()> onDone;
    };

    EventChannel(BinaryMessenger& messenger, QString name);

    const QString& name() const { return m_name; }

    /// Serves this stream on this side; an empty handler stops serving it.
    void setStreamHandler(StreamHandler handler);

    /// Listens to the other side's stream. The listener receives events from now until
    /// `cancel`; the result is the serving side's answer to "listen" (not implemented when it
    /// serves no such stream, and then the listener is removed again).
    QCoro::Task<MethodResult> listen(Listener listener, QVariant arguments = {});
    QCoro::Task<MethodResult> cancel(QVariant arguments = {});

private:
    BinaryMessenger* m_messenger;
    QString m_name;
};

} // namespace corvane
