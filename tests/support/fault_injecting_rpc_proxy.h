#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>
#include <functional>
#include <memory>

class QTcpSocket;

namespace corvane::test {

/// What the proxy does with one JSON-RPC request.
struct ProxyAction {
    enum class Kind {
        forward,          ///< pass it to the node and relay the node's answer
        forwardThenDrop,  ///< pass it to the node, then close the connection without answering
        forwardThenHang,  ///< pass it to the node, then never answer (the caller times out)
        drop,             ///< close the connection without passing the request on
        hang,             ///< never answer and never pass it on
        answer,           ///< answer `status` and `body` without passing the request on
    };
    Kind kind = Kind::forward;
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";

    static ProxyAction forward() { return {}; }
    static ProxyAction forwardThenDrop() { return of(Kind::forwardThenDrop); }
    static ProxyAction forwardThenHang() { return of(Kind::forwardThenHang); }
    static ProxyAction drop() { return of(Kind::drop); }
    static ProxyAction hang() { return of(Kind::hang); }
    static ProxyAction http(int status, QByteArray body = "{}", QByteArray contentType = "application/json")
    {
        return {Kind::answer, status, std::move(body), std::move(contentType)};
    }
    /// A JSON-RPC `error` answer carrying the request's id.
    static ProxyAction rpcError(const QJsonObject& request, int code, const QString& message);

private:
    static ProxyAction of(Kind kind)
    {
        ProxyAction action;
        action.kind = kind;
        return action;
    }
};

/// A loopback HTTP proxy on 127.0.0.1 and a free port in front of a real JSON-RPC node. Each
/// request goes through the rule, which sees the method, the request object and how many
/// requests of that method came before (from 0), and decides whether the node sees it and
/// whether the caller gets the answer: an answer lost after the node acted, a rate limit, a
/// node that never answers. Without a rule everything is forwarded. Every request is logged.
class FaultInjectingRpcProxy {
public:
    using Rule = std::function<ProxyAction(const QString& method, const QJsonObject& request, int previousOfMethod)>;
    /// Told when the node's reply to a forwarded request has ended (answered or failed), before
    /// the caller hears of it.
    using AnswerObserver = std::function<void(const QString& method, int previousOfMethod)>;

    explicit FaultInjectingRpcProxy(QUrl upstream);
    ~FaultInjectingRpcProxy();
    FaultInjectingRpcProxy(const FaultInjectingRpcProxy&) = delete;
    FaultInjectingRpcProxy& operator=(const FaultInjectingRpcProxy&) = delete;

    /// "http://127.0.0.1:<port>".
    QString url() const;
    void setRule(Rule rule) { m_rule = std::move(rule); }
    void setAnswerObserver(AnswerObserver observer) { m_answerObserver = std::move(observer); }

    /// Requests of `method` the proxy received, whatever it did with them.
    int received(const QString& method) const { return m_received.value(method); }
    /// Requests of `method` the node received.
    int forwarded(const QString& method) const { return m_forwarded.value(method); }
    /// Every method received, in order.
    const QStringList& methods() const { return m_methods; }

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
    };
    void accept();
    void readFrom(const std::shared_ptr<Connection>& connection);
    void handle(const std::shared_ptr<Connection>& connection, const QByteArray& body);
    static void reply(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body);

    QUrl m_upstream;
    QTcpServer m_server;
    QNetworkAccessManager m_network;
    Rule m_rule;
    AnswerObserver m_answerObserver;
    QHash<QString, int> m_received;
    QHash<QString, int> m_forwarded;
    QStringList m_methods;
    QList<QPointer<QTcpSocket>> m_sockets;
};

} // namespace corvane::test
