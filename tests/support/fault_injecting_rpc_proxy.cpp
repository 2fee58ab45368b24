/*
 * Accepts loopback HTTP connections, cuts JSON-RPC requests out of each byte stream and lets a
 * rule decide what becomes of them. readFrom buffers bytes until a whole request is there, then
 * handle counts it, asks the rule and answers, stays silent, aborts or posts the body upstream. A
 * Connection is shared by its socket's read handler and the pending upstream replies, and its weak
 * socket pointer tells a late reply that the caller has gone. All of this runs on signals, so the
 * owning thread must turn its event loop.
 */
#include "support/fault_injecting_rpc_proxy.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <optional>

namespace corvane::test {

namespace {

// Far above any JSON-RPC request of the tests; a runaway client cannot grow the buffer.
constexpr qsizetype kMaxBuffered = 4 * 1024 * 1024;

// Gives 0 when the header is absent and nullopt when its value is no number, negative or above the
// cap. Splitting at '\n' leaves a '\r' on each line, which trimmed() removes before the number is
// parsed.
std::optional<qsizetype> contentLength(const QByteArray& head)
{
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        if (line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) != 0) continue;
        bool ok = false;
        const qsizetype length = line.mid(colon + 1).trimmed().toLongLong(&ok);
        if (!ok || length < 0 || length > kMaxBuffered) return std::nullopt;
        return length;
    }
    return 0;
}

} // namespace

ProxyAction ProxyAction::rpcError(const QJsonObject& request, int code, const QString& message)
{
    const QJsonObject answer{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), request.value(QStringLiteral("id"))},
        {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}},
    };
    // Status 200, because the failure is told inside the JSON-RPC body and not at the HTTP level.
    return http(200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

FaultInjectingRpcProxy::FaultInjectingRpcProxy(QUrl upstream) : m_upstream(std::move(upstream))
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    m_server.listen(QHostAddress::LocalHost, 0);
}

FaultInjectingRpcProxy::~FaultInjectingRpcProxy()
{
    // The list is not pruned when a socket closes, so entries of deleted sockets are null here.
    for (const QPointer<QTcpSocket>& socket : m_sockets) {
        if (socket) socket->abort();
    }
}

QString FaultInjectingRpcProxy::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

void FaultInjectingRpcProxy::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        m_sockets.append(socket);
        // With the socket as context, the handler goes when the socket is deleted and releases its
        // share of the Connection.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { readFrom(connection); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FaultInjectingRpcProxy::readFrom(const std::shared_ptr<Connection>& connection)
{
    QTcpSocket* socket = connection->socket;
    if (!socket) return;
    connection->buffer += socket->readAll();
    if (connection->buffer.size() > kMaxBuffered) {
        socket->abort();
        return;
    }
    // One read may bring part of a request or several at once. With a head of 100 bytes and a
    // length of 50, total is 100 + 4 + 50 = 154: at 120 buffered bytes this returns and waits for
    // the next readyRead, and at 200 it handles one request and keeps 46 bytes for the next round.
    for (;;) {
        const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        const std::optional<qsizetype> length = contentLength(connection->buffer.left(headEnd));
        if (!length) {
            reply(socket, 400, "text/plain", "bad request");
            socket->disconnectFromHost();
            return;
        }
        const qsizetype total = headEnd + 4 + *length;
        if (connection->buffer.size() < total) return;
        const QByteArray body = connection->buffer.mid(headEnd + 4, *length);
        connection->buffer.remove(0, total);
        handle(connection, body);
        if (!connection->socket) return;
    }
}

void FaultInjectingRpcProxy::handle(const std::shared_ptr<Connection>& connection, const QByteArray& body)
{
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    const QString method = request.value(QStringLiteral("method")).toString();
    // The count before this request, so the first request of a method gives its rule 0 and the
    // second 1. A body that is not a JSON object is counted under an empty method name.
    const int previous = m_received.value(method);
    m_received.insert(method, previous + 1);
    m_methods.append(method);
    const ProxyAction action = m_rule ? m_rule(method, request, previous) : ProxyAction::forward();

    QTcpSocket* socket = connection->socket;
    switch (action.kind) {
    case ProxyAction::Kind::drop:
        socket->abort();
        return;
    case ProxyAction::Kind::hang:
        // The connection stays open without an answer, so the caller's own time limit has to end
        // the wait.
        return;
    case ProxyAction::Kind::answer:
        reply(socket, action.status, action.contentType, action.body);
        return;
    case ProxyAction::Kind::forward:
    case ProxyAction::Kind::forwardThenDrop:
    case ProxyAction::Kind::forwardThenHang:
        break;
    }

    m_forwarded.insert(method, m_forwarded.value(method) + 1);
    QNetworkRequest upstream(m_upstream);
    upstream.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* answer = m_network.post(upstream, body);
    const ProxyAction::Kind kind = action.kind;
    // `previous` is captured by value because more requests of the method may arrive before this
    // reply ends; the observer still gets the number the rule saw.
    QObject::connect(answer, &QNetworkReply::finished, answer, [this, answer, connection, kind, method, previous] {
        answer->deleteLater();
        if (m_answerObserver) m_answerObserver(method, previous);
        QTcpSocket* client = connection->socket;
        if (!client) return;
        // The node has acted on the request by now; only its answer is at stake.
        if (kind == ProxyAction::Kind::forwardThenDrop) {
            client->abort();
            return;
        }
        if (kind == ProxyAction::Kind::forwardThenHang) return;
        const QVariant status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without a status no HTTP answer came from the node, for instance when it refused the
        // connection, so the caller sees a broken connection too. An HTTP error such as 500 has a
        // status and is passed on.
        if (!status.isValid()) {
            client->abort();
            return;
        }
        const QByteArray type = answer->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        reply(client, status.toInt(), type.isEmpty() ? QByteArrayLiteral("application/json") : type, answer->readAll());
    });
}

void FaultInjectingRpcProxy::reply(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + (status < 400 ? " OK" : " Error") + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    // The length marks where the answer ends, so the connection can stay open for the caller's
    // next request.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    socket->write(head + body);
}

} // namespace corvane::test
