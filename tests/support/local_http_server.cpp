#include "support/local_http_server.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace corvane::test {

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

LocalHttpServer::LocalHttpServer()
{
    m_port = listen(QHostAddress::LocalHost, 0);
}

QUrl LocalHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

void LocalHttpServer::route(const QByteArray& method, const QString& path, Handler handler)
{
    m_routes.prepend(Route{method.toUpper(), path, std::move(handler)});
}

void LocalHttpServer::route(const QByteArray& method, const QString& path, QList<ScriptedResponse> responses)
{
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
    m_requests.append(recorded);

    ScriptedResponse response = ScriptedResponse::text("not found", 404);
    for (const auto& route : m_routes) {
        if ((route.method == "*" || route.method == recorded.method) && matches(route.path, recorded.path)) {
            response = route.handler(recorded);
            break;
        }
    }

    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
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
    if (response.delayMs > 0) {
        QTimer::singleShot(response.delayMs, this, answer);
    } else {
        answer();
    }
    return true;
}

void LocalHttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

} // namespace corvane::test
