#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

/// One side of the engine's message link between the host program and App. A side installs
/// handlers for the channels it serves; `send` delivers to the handler of the same channel on
/// the other side. Everything runs on the UI loop.
class BinaryMessenger {
public:
    /// Gets the message's bytes, answers with the reply's bytes.
    using Handler = std::function<QCoro::Task<QByteArray>(QByteArray message)>;

    BinaryMessenger() = default;
    BinaryMessenger(const BinaryMessenger&) = delete;
    BinaryMessenger& operator=(const BinaryMessenger&) = delete;

    /// Links two sides to each other.
    static void connect(BinaryMessenger& a, BinaryMessenger& b);

    /// Installs (or, with an empty handler, removes) this side's handler of `channel`.
    void setMessageHandler(const QString& channel, Handler handler);
    bool hasMessageHandler(const QString& channel) const { return m_handlers.contains(channel); }

    /// The other side's reply; nothing when it has no handler of `channel`. What the handler
    /// throws reaches the caller.
    QCoro::Task<std::optional<QByteArray>> send(QString channel, QByteArray message);

private:
    QHash<QString, Handler> m_handlers;
    BinaryMessenger* m_peer = nullptr;
};

} // namespace corvane
