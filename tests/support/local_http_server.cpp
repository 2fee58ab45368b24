/*
 * Serves scripted answers over HTTP or TLS on a loopback port and records the requests it handles.
 * handleRequest stores the request, lets the first matching route produce a ScriptedResponse, and
 * sends it at once, after a delay or when releaseHeld is called. The route overloads all end in
 * the one that takes a handler. forwardTo makes a handler that passes the body to an upstream
 * server and blocks until the answer is read or a wait runs out.
 */
#include "support/local_http_server.h"

#include "support/test_tls_identity.h"

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <utility>

namespace corvane::test {

// The first header of that name wins, whatever its case; an absent header and an empty one both
// give an empty array.
QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

ScriptedResponse ScriptedResponse::json(const QByteArray& body, int status)
{
    ScriptedResponse r;
    r.status = status;
    r.body = body;
    return r;
}

ScriptedResponse ScriptedResponse::text(const QByteArray& body, int status)
{
    ScriptedResponse r;
    r.status = status;
    r.body = body;
    r.headers = {{"Content-Type", "text/plain"}};
    return r;
}

LocalHttpServer::LocalHttpServer(Transport transport) : m_tls(transport == Transport::tls)
{
    if (m_tls) {
        trustTestTlsIdentity();
        // The certificate is set before listen, so the port speaks TLS from its first connection.
        sslSetup(QSslCertificate(testTlsCertificatePem(), QSsl::Pem),
                 QSslKey(testTlsPrivateKeyPem(), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey));
    }
    m_port = listen(QHostAddress::LocalHost, 0);
}

QUrl LocalHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port).arg(path));
}

LocalHttpServer::Handler LocalHttpServer::forwardTo(QUrl upstream)
{
    // The address is captured by value, since the handler is stored in a route and runs long after
    // this call.
    return [upstream](const RecordedRequest& request) {
        QTcpSocket socket;
        socket.connectToHost(upstream.host(), static_cast<quint16>(upstream.port(80)));
        if (!socket.waitForConnected(5000)) return ScriptedResponse::text("upstream down", 502);
        const QByteArray path = upstream.path().isEmpty() ? QByteArray("/") : upstream.path().toUtf8();
        // "Connection: close" makes the end of the connection mark the end of the answer, which
        // the read loop below relies on; otherwise it would stop only after 10 s of silence.
        socket.write("POST " + path + " HTTP/1.1\r\nHost: " + upstream.host().toUtf8() +
                     "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                     QByteArray::number(request.body.size()) + "\r\n\r\n" + request.body);
        QByteArray raw;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000)) raw += socket.readAll();
        // Bytes that came in together with the close are still buffered when the loop ends.
        raw += socket.readAll();
        const qsizetype split = raw.indexOf("\r\n\r\n");
        if (split < 0) return ScriptedResponse::text("upstream answer incomplete", 502);
        const QList<QByteArray> head = raw.left(split).split('\n');
        // "HTTP/1.1 200 OK" splits into three parts, and the one at index 1 is the status.
        const QList<QByteArray> statusLine = head.value(0).split(' ');
        QByteArray body = raw.mid(split + 4);
        bool chunked = false;
        for (const QByteArray& line : head) {
            if (line.toLower().startsWith("transfer-encoding:") && line.toLower().contains("chunked")) chunked = true;
        }
        // The answer goes out with a Content-Length of its own, so the chunk framing has to be
        // removed. For "4\r\nping\r\n0\r\n\r\n" the first size line ends at 1, the 4 bytes from 3
        // are taken, and `at` becomes 1 + 2 + 4 + 2 = 9, where size 0 ends the loop.
        if (chunked) {
            QByteArray plain;
            qsizetype at = 0;
            while (at < body.size()) {
                const qsizetype end = body.indexOf("\r\n", at);
                if (end < 0) break;
                bool ok = false;
                const qsizetype size = body.mid(at, end - at).trimmed().toLongLong(&ok, 16);
                if (!ok || size == 0) break;
                plain += body.mid(end + 2, size);
                at = end + 2 + size + 2;
            }
            body = plain;
        }
        return ScriptedResponse::json(body, statusLine.value(1).toInt());
    };
}

void LocalHttpServer::route(const QByteArray& method, const QString& path, Handler handler)
{
    // Newer routes go in front, so a test can override an earlier route for the same path. The
    // method is upper-cased to match the recorded form.
    m_routes.prepend(Route{method.toUpper(), path, std::move(handler)});
}

void LocalHttpServer::route(const QByteArray& method, const QString& path, QList<ScriptedResponse> responses)
{
    // Copies of the handler share this queue, so each request moves the same script forward. With
    // responses A and B, requests get A, B, B and so on: the last one stays and repeats. An empty
    // list answers 500.
    auto queue = std::make_shared<QList<ScriptedResponse>>(std::move(responses));
    route(method, path, [queue](const RecordedRequest&) {
        if (queue->isEmpty()) return ScriptedResponse::text("no scripted response", 500);
        if (queue->size() == 1) return queue->first();
        return queue->takeFirst();
    });
}

void LocalHttpServer::route(const QByteArray& method, const QString& path, ScriptedResponse response)
{
    route(method, path, QList<ScriptedResponse>{std::move(response)});
}

void LocalHttpServer::clearRoutes() { m_routes.clear(); }

bool LocalHttpServer::matches(const QString& pattern, const QString& path)
{
    if (pattern.endsWith(u'*')) return path.startsWith(pattern.chopped(1));
    return pattern == path;
}

QList<RecordedRequest> LocalHttpServer::requestsTo(const QString& path) const
{
    QList<RecordedRequest> out;
    for (const auto& r : m_requests) {
        if (matches(path, r.path)) out.append(r);
    }
    return out;
}

bool LocalHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    RecordedRequest recorded;
    recorded.method = QVariant::fromValue(request.method()).toString().toUpper().toLatin1();
    recorded.path = request.url().path();
    recorded.query = request.query();
    recorded.headers = request.headers();
    recorded.body = request.body();
    // Stored before a route is looked up, so requestsTo also finds requests that end in 404.
    m_requests.append(recorded);

    ScriptedResponse response = ScriptedResponse::text("not found", 404);
    for (const auto& route : m_routes) {
        if ((route.method == "*" || route.method == recorded.method) && matches(route.path, recorded.path)) {
            response = route.handler(recorded);
            break;
        }
    }

    // A responder can be moved but not copied, while the std::function that keeps a held answer
    // needs a copyable callable; the shared pointer bridges the two.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    // The client may hang up while its answer is held or delayed; the guard is then null and the
    // answer is skipped.
    QPointer<QTcpSocket> guard(socket);
    auto answer = [responder, response, guard]() {
        if (!guard) return;
        if (response.dropConnection) {
            guard->abort();
            return;
        }
        responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(response.status));
        for (const auto& [k, v] : response.headers) responder->writeHeader(k, v);
        responder->writeHeader("Content-Length", QByteArray::number(response.body.size()));
        responder->writeBody(response.body);
    };
    if (response.held) {
        m_held.append(answer);
    } else if (response.delayMs > 0) {
        // With `this` as context, a pending answer is dropped when the server is destroyed.
        QTimer::singleShot(response.delayMs, this, answer);
    } else {
        answer();
    }
    return true;
}

void LocalHttpServer::releaseHeld()
{
    // The list is emptied before the answers run, so one held in the meantime waits for the next
    // release and cannot change the list being walked.
    const QList<std::function<void()>> held = std::exchange(m_held, {});
    for (const auto& answer : held) answer();
}

void LocalHttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

} // namespace corvane::test
