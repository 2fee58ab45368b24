#pragma once

#include "core/walletconnect/relay_auth.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>

class QWebSocket;

namespace corvane {

namespace detail {
/// One request's wake-up: settled once, by its answer, its time-out or the socket closing.
class RelayPendingAnswer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void settle()
    {
        if (m_settled) return;
        m_settled = true;
        Q_EMIT done();
    }
Q_SIGNALS:
    void done();

private:
    bool m_settled = false;
};
} // namespace detail

/// Where and how the wallet reaches the WalletConnect relay. A settings record of the
/// program, never a command-line or environment option: a relay chosen by whoever starts
/// the program would see every pairing's metadata.
struct WalletConnectRelaySettings {
    QString relayUrl = QStringLiteral("wss://relay.walletconnect.org");
    QString projectId;
    std::chrono::milliseconds requestTimeout{30000};
    std::chrono::milliseconds connectTimeout{15000};
};

/// One relay message as the relay delivered it.
struct RelayMessage {
    QString topic;
    QString message;  // a Base64 envelope
    qint64 publishedAt = 0;
    int tag = 0;
};

/// The socket to the relay and its JSON-RPC (irn_*).
///
/// Requests carry ids of up to 19 decimal digits, written and matched as text so ids above
/// 2^53 stay exact. Each request fails with TimeoutException("<method> timeout") when its
/// answer does not come in time, and with SocketException when the socket closes first.
/// Pushed messages (irn_subscription) are acknowledged, dropped when their hash was seen
/// already, and handed out through `messageReceived`. After every connect the subscribed
/// topics are subscribed again and their waiting messages fetched.
///
/// Bounds: frames over 1 MiB and messages over 512 KiB are dropped unread.
class RelayConnection : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxFrameBytes = 1024 * 1024;
    static constexpr qsizetype kMaxMessageBytes = 512 * 1024;

    RelayConnection(WalletConnectRelaySettings settings, std::shared_ptr<const RelayAuth> auth, QObject* parent = nullptr);
    ~RelayConnection() override;

    bool isConnected() const { return m_connected; }
    const WalletConnectRelaySettings& settings() const { return m_settings; }

    /// The socket URL: the relay URL with auth, projectId, ua and useOnCloseEvent.
    QString socketUrl(qint64 nowSeconds) const;

    /// Opens the socket (nothing when open), subscribes the known topics again and fetches
    /// what waits for them. Throws SocketException("Relay connection failed") when the relay
    /// cannot be reached or refuses the token.
    QCoro::Task<void> connectRelay();
    /// Closes the socket; `disconnected` follows.
    void disconnectRelay();

    /// Adds a topic; subscribes at once when connected, else at the next connect.
    QCoro::Task<void> subscribe(QString topic);
    /// Forgets a topic and unsubscribes it when connected.
    QCoro::Task<void> unsubscribe(QString topic);
    QStringList topics() const { return m_topics.values(); }

    /// irn_publish; throws when not connected, on an error answer or a time-out.
    QCoro::Task<void> publish(QString topic, QString message, qint64 ttlSeconds, int tag, bool prompt = false);

    /// Any relay request; the answer's result.
    QCoro::Task<QJsonValue> request(QString method, QJsonObject params);

Q_SIGNALS:
    void connected();
    void disconnected();
    void messageReceived(const corvane::RelayMessage& message);

private:
    void onTextFrame(const QString& frame);
    void onSocketClosed();
    void deliver(RelayMessage message);
    QString nextId();
    void sendText(const QString& text);

    WalletConnectRelaySettings m_settings;
    std::shared_ptr<const RelayAuth> m_auth;
    QPointer<QWebSocket> m_socket;
    bool m_connected = false;
    quint64 m_epoch = 0;
    QSet<QString> m_topics;
    QHash<QString, QPointer<detail::RelayPendingAnswer>> m_waiting;
    QHash<QString, QJsonObject> m_answers;
    QSet<QString> m_seenHashes;
    QQueue<QString> m_seenOrder;
    quint64 m_idCounter = 0;
};

} // namespace corvane
