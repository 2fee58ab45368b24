/*
 * Keeps one web socket to the relay and runs JSON-RPC over it in both directions. An outgoing call
 * registers a waiter under its id, sends its frame and suspends; onTextFrame stores the matching
 * answer and wakes it, while a timer or onSocketClosed wakes it without one. Pushed and fetched
 * messages both end in deliver, which filters them before they are emitted. The topic set outlives
 * a socket, so connectRelay can restore the subscriptions on the next one. Coroutines check a
 * QPointer after each wait, because the object may be deleted meanwhile.
 */
#include "core/walletconnect/relay_connection.h"

#include "core/walletconnect/wc_json.h"

#include "core/crypto/hashes.h"
#include "core/crypto/random.h"
#include "core/encoding/hex_codec.h"
#include "platform/clock.h"
#include "utils/errors.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroWebSocket>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>
#include <QTimer>
#include <QWebSocket>

namespace corvane {

namespace {

constexpr int kMaxSeenHashes = 4096;
constexpr int kMaxFetchRounds = 10;
const QString kUserAgent = QStringLiteral("wc-2/cpp-1.0.0/linux/corvane");

} // namespace

RelayConnection::RelayConnection(WalletConnectRelaySettings settings, std::shared_ptr<const RelayAuth> auth, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_auth(std::move(auth))
{
}

RelayConnection::~RelayConnection()
{
    // Disconnecting first keeps abort() from running onSocketClosed on an object that is being
    // destroyed. The socket is a child of this object, so without the explicit delete it would
    // live until ~QObject, after the members are gone.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

QString RelayConnection::socketUrl(qint64 nowSeconds) const
{
    // A fresh random subject of 64 hex digits makes each URL carry a new token. The audience is
    // the configured relay URL as it stands, without the "/" that may be added to the path below.
    const QString subject = HexCodec::encode(secureRandomBytes(32));
    const auto encoded = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    QUrl url(m_settings.relayUrl);
    // Without a path the handshake's request line would start with "?", which servers refuse.
    if (url.path().isEmpty()) url.setPath(QStringLiteral("/"));
    QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty()) query += u'&';
    // Percent-encoding also covers slashes, so the user agent begins "wc-2%2Fcpp-1.0.0" in the
    // query.
    query += QStringLiteral("auth=") + encoded(m_auth->signJwt(subject, m_settings.relayUrl, nowSeconds))
             + QStringLiteral("&projectId=") + encoded(m_settings.projectId) + QStringLiteral("&ua=") + encoded(kUserAgent)
             + QStringLiteral("&useOnCloseEvent=true");
    url.setQuery(query, QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

QCoro::Task<void> RelayConnection::connectRelay()
{
    if (m_connected) co_return;
    QPointer<RelayConnection> self(this);
    // A socket left from an attempt that has not finished is detached before it is dropped, so its
    // closing cannot be taken for that of the new one.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    // The socket's own cap bounds memory; below it an oversized frame is dropped unread in
    // onTextFrame, so one hostile message does not cost the connection.
    socket->setMaxAllowedIncomingFrameSize(static_cast<quint64>(4 * kMaxFrameBytes));
    socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(4 * kMaxFrameBytes));
    const QUrl url(socketUrl(Clock::instance().nowMs() / 1000));
    auto opening = qCoro(socket).open(url, m_settings.connectTimeout);
    const bool opened = co_await std::move(opening);
    if (!self) co_return;
    // A second connectRelay call during the wait replaces m_socket and schedules this socket for
    // deletion. The comparison therefore comes before the state is read, and the clean-up below
    // leaves a newer socket alone.
    if (!opened || m_socket != socket || socket->state() != QAbstractSocket::ConnectedState) {
        // Qt's own description ("Connection refused", a handshake status); never the URL,
        // which carries the relay token.
        const QString reason = m_socket == socket ? socket->errorString().left(120) : QString();
        if (m_socket == socket) {
            socket->abort();
            socket->deleteLater();
            m_socket = nullptr;
        }
        throw SocketException(QStringLiteral("Relay connection failed") + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    }
    // Connected only after a successful open, so a failed attempt throws to its caller and does
    // not also emit disconnected.
    connect(socket, &QWebSocket::textMessageReceived, this, &RelayConnection::onTextFrame);
    connect(socket, &QWebSocket::disconnected, this, &RelayConnection::onSocketClosed);
    m_connected = true;
    ++m_epoch;

    // A copy taken now: topics added during the waits below are not part of it, but subscribe
    // sends those itself because m_connected is already true.
    const QStringList topics = m_topics.values();
    if (!topics.isEmpty()) {
        QJsonObject subscribeParams{{QStringLiteral("topics"), QJsonArray::fromStringList(topics)}};
        auto subscribing = request(QStringLiteral("irn_batchSubscribe"), subscribeParams);
        co_await std::move(subscribing);
        if (!self) co_return;
        // The relay hands out waiting messages in portions and sets hasMore while some remain. The
        // limit of ten rounds ends the loop even if hasMore never turns false.
        for (int round = 0; round < kMaxFetchRounds; ++round) {
            QJsonObject fetchParams{{QStringLiteral("topics"), QJsonArray::fromStringList(topics)}};
            auto fetching = request(QStringLiteral("irn_batchFetchMessages"), fetchParams);
            const QJsonValue fetched = co_await std::move(fetching);
            if (!self) co_return;
            for (const QJsonValue& item : fetched.toObject().value(QStringLiteral("messages")).toArray()) {
                const QJsonObject m = item.toObject();
                deliver({m.value(QStringLiteral("topic")).toString(), m.value(QStringLiteral("message")).toString(),
                         static_cast<qint64>(m.value(QStringLiteral("publishedAt")).toDouble()),
                         m.value(QStringLiteral("tag")).toInt()});
                if (!self) co_return;
            }
            if (!fetched.toObject().value(QStringLiteral("hasMore")).toBool()) break;
        }
    }
    Q_EMIT connected();
}

void RelayConnection::disconnectRelay()
{
    // Only starts the close. m_connected stays true until the socket reports disconnected and
    // onSocketClosed clears it; the topics are kept for a later connect.
    if (m_socket) m_socket->close();
}

void RelayConnection::onSocketClosed()
{
    auto* socket = qobject_cast<QWebSocket*>(sender());
    if (socket && socket != m_socket) return;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    const bool was = m_connected;
    m_connected = false;
    // The new epoch tells woken requests that the connection ended, so they report a close and not
    // a time-out. It must change before the waiters are settled.
    ++m_epoch;
    // Iterates over a copy because a resumed request removes its own entry from m_waiting.
    const auto waiters = m_waiting.values();
    for (const auto& waiter : waiters) {
        if (waiter) waiter->settle();
    }
    if (was) Q_EMIT disconnected();
}

QCoro::Task<void> RelayConnection::subscribe(QString topic)
{
    m_topics.insert(topic);
    if (!m_connected) co_return;
    auto task = request(QStringLiteral("irn_subscribe"), QJsonObject{{QStringLiteral("topic"), topic}});
    co_await std::move(task);
}

QCoro::Task<void> RelayConnection::unsubscribe(QString topic)
{
    m_topics.remove(topic);
    if (!m_connected) co_return;
    // subscribe discards the relay's answer, so the id is computed here as the SHA-256 of the
    // topic followed by the client id.
    const QString id = HexCodec::encode(sha256((topic + m_auth->clientId()).toUtf8()));
    auto task = request(QStringLiteral("irn_unsubscribe"), QJsonObject{{QStringLiteral("topic"), topic}, {QStringLiteral("id"), id}});
    co_await std::move(task);
}

QCoro::Task<void> RelayConnection::publish(QString topic, QString message, qint64 ttlSeconds, int tag, bool prompt)
{
    QJsonObject params{{QStringLiteral("topic"), topic},
                       {QStringLiteral("message"), message},
                       {QStringLiteral("ttl"), ttlSeconds},
                       {QStringLiteral("tag"), tag},
                       {QStringLiteral("prompt"), prompt}};
    auto task = request(QStringLiteral("irn_publish"), params);
    const QJsonValue result = co_await std::move(task);
    if (result != QJsonValue(true)) throw SocketException(QStringLiteral("Relay did not accept the message"));
}

QString RelayConnection::nextId()
{
    // As the SDK does: milliseconds × 10^6 plus a counter, above 2^53 on purpose.
    const qint64 ms = Clock::instance().nowMs();
    // At 1700000000000 ms with the counter at 1 the id is 1700000000000000001, which has 19
    // digits. The counter part wraps at one million, so ids stay distinct for up to a million
    // requests within one millisecond.
    return QString::number(static_cast<quint64>(ms) * 1000000ULL + (++m_idCounter % 1000000ULL));
}

void RelayConnection::sendText(const QString& text)
{
    if (m_socket) m_socket->sendTextMessage(text);
}

QCoro::Task<QJsonValue> RelayConnection::request(QString method, QJsonObject params)
{
    if (!m_connected) throw SocketException(QStringLiteral("Relay is not connected"));
    QPointer<RelayConnection> self(this);
    const QString id = nextId();
    const quint64 epoch = m_epoch;
    // Each request waits on an object of its own that is settled exactly once, so a burst of
    // answers or a close can never wake a waiter that has already moved on.
    auto* pending = new detail::RelayPendingAnswer(this);
    m_waiting.insert(id, pending);
    // The waiter is the timer's context object, so a timer still running when the waiter is
    // deleted does nothing.
    QTimer::singleShot(m_settings.requestTimeout, pending, [pending] { pending->settle(); });
    sendText(wc::requestFrame(id, method, params));
    auto waiting = qCoro(pending, &detail::RelayPendingAnswer::done);
    co_await std::move(waiting);
    if (!self) co_return QJsonValue();
    m_waiting.remove(id);
    pending->deleteLater();
    // The stored answer is looked for first: a request whose answer arrived just before the socket
    // closed still succeeds. Without an answer, a changed epoch means a close and an unchanged one
    // a time-out.
    if (!m_answers.contains(id)) {
        if (m_epoch != epoch) throw SocketException(QStringLiteral("Relay connection closed"));
        throw TimeoutException(method + QStringLiteral(" timeout"));
    }
    const QJsonObject answer = m_answers.take(id);
    if (answer.contains(QStringLiteral("error"))) {
        const QString message = answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
        throw SocketException(method + QStringLiteral(" failed: ") + message.left(200));
    }
    co_return answer.value(QStringLiteral("result"));
}

void RelayConnection::onTextFrame(const QString& frame)
{
    // Counts UTF-16 units, which never exceed the UTF-8 byte count, so a frame that is clearly too
    // long is refused before it is converted. The second check measures the actual bytes.
    if (frame.size() > kMaxFrameBytes) return;
    const QByteArray bytes = frame.toUtf8();
    if (bytes.size() > kMaxFrameBytes) return;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject()) return;
    const QJsonObject object = document.object();
    const QString id = wc::rawJsonRpcId(bytes, object);
    const QString method = object.value(QStringLiteral("method")).toString();
    if (!method.isEmpty()) {
        if (id.isEmpty()) return;
        if (!method.endsWith(QStringLiteral("_subscription"))) {
            sendText(wc::errorFrame(id, -32601, QStringLiteral("Method not found")));
            return;
        }
        // Acknowledged before it is filtered, so the relay gets its answer even for a message that
        // deliver drops as a duplicate or for an unknown topic.
        sendText(wc::resultFrame(id, true));
        const QJsonObject data = object.value(QStringLiteral("params")).toObject().value(QStringLiteral("data")).toObject();
        deliver({data.value(QStringLiteral("topic")).toString(), data.value(QStringLiteral("message")).toString(),
                 static_cast<qint64>(data.value(QStringLiteral("publishedAt")).toDouble()), data.value(QStringLiteral("tag")).toInt()});
        return;
    }
    // An answer without a waiter, for example one arriving after the time-out, is dropped here;
    // otherwise its entry would stay in m_answers with nobody to take it.
    const auto waiter = m_waiting.constFind(id);
    if (waiter == m_waiting.constEnd() || !*waiter) return;
    m_answers.insert(id, object);
    (*waiter)->settle();
}

void RelayConnection::deliver(RelayMessage message)
{
    if (message.topic.isEmpty() || message.message.isEmpty() || message.message.size() > kMaxMessageBytes) return;
    // Checked before hashing, so a message for a topic not yet subscribed is not marked as seen
    // and can still be delivered later.
    if (!m_topics.contains(message.topic)) return;
    const QString hash = HexCodec::encode(sha256(message.message.toUtf8()));
    if (m_seenHashes.contains(hash)) return;
    // Recorded before the signal, so the same text arriving again while a slot runs is already a
    // duplicate. Set and queue hold the same hashes; the 4097th pushes out the oldest.
    m_seenHashes.insert(hash);
    m_seenOrder.enqueue(hash);
    while (m_seenOrder.size() > kMaxSeenHashes) m_seenHashes.remove(m_seenOrder.dequeue());
    Q_EMIT messageReceived(message);
}

} // namespace corvane
