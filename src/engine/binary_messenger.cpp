/*
 * Delivers a message by awaiting the handler that the linked side has installed for the channel,
 * so each side's handler map serves what its peer sends.
 */
#include "engine/binary_messenger.h"

namespace corvane {

void BinaryMessenger::connect(BinaryMessenger& a, BinaryMessenger& b)
{
    a.m_peer = &b;
    b.m_peer = &a;
}

void BinaryMessenger::setMessageHandler(const QString& channel, Handler handler)
{
    if (handler) {
        m_handlers.insert(channel, std::move(handler));
    } else {
        m_handlers.remove(channel);
    }
}

QCoro::Task<std::optional<QByteArray>> BinaryMessenger::send(QString channel, QByteArray message)
{
    // Having no peer and having no handler give the same nullopt, which stays distinct from an
    // empty reply.
    if (!m_peer) co_return std::nullopt;
    // A copy: the handler may replace itself while it runs.
    const Handler handler = m_peer->m_handlers.value(channel);
    if (!handler) co_return std::nullopt;
    QByteArray reply = co_await handler(std::move(message));
    co_return reply;
}

} // namespace corvane
