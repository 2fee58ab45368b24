#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>

namespace corvane::test {

struct RecordedRequest {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
};

struct ScriptedResponse {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers = {{"Content-Type", "application/json"}};
    int delayMs = 0;               ///< answer after this long (time-out tests)
    bool dropConnection = false;   ///< close the socket without answering (transport failures)
    bool held = false;             ///< answer only at `releaseHeld` (a peer that is slow until told)

    static ScriptedResponse json(const QByteArray& body, int status = 200);
    static ScriptedResponse text(const QByteArray& body, int status = 200);
};

/// A loopback HTTP server on 127.0.0.1 with a free port, for services that talk to outside
/// hosts. Routes are (method, path) pairs; a path ending in "*" matches every path with that
/// prefix. A route answers from a handler, or from a sequence of responses given in turn (the
/// last one repeats). Unrouted requests get 404. Every request is logged.
class LocalHttpServer : public QAbstractHttpServer {
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    /// `tls` serves https with the test identity (`support/test_tls_identity.h`), which this
    /// process then trusts; nothing else does.
    enum class Transport { plain, tls };

    explicit LocalHttpServer(Transport transport = Transport::plain);

    quint16 port() const { return m_port; }
    /// "http://127.0.0.1:<port>" (https with TLS) followed by `path`.
    QUrl url(const QString& path = QString()) const;

    /// A handler that passes the request body on to a plain HTTP server outside this process
    /// (a local node) as a POST and relays its status and body. It blocks this process until
    /// the answer is in, which only a server in another process may do.
    static Handler forwardTo(QUrl upstream);

    void route(const QByteArray& method, const QString& path, Handler handler);
    void route(const QByteArray& method, const QString& path, QList<ScriptedResponse> responses);
    void route(const QByteArray& method, const QString& path, ScriptedResponse response);
    void clearRoutes();

    const QList<RecordedRequest>& requests() const { return m_requests; }
    /// Requests whose path matched `path` (same matching as routes).
    QList<RecordedRequest> requestsTo(const QString& path) const;
    void clearRequests() { m_requests.clear(); }

    /// Answers of `held` responses not yet sent.
    qsizetype heldCount() const { return m_held.size(); }
    /// Sends every held answer, in the order the requests came.
    void releaseHeld();

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Route {
        QByteArray method;
        QString path;
        Handler handler;
    };
    static bool matches(const QString& pattern, const QString& path);

    quint16 m_port = 0;
    bool m_tls = false;
    QList<Route> m_routes;
    QList<RecordedRequest> m_requests;
    QList<std::function<void()>> m_held;
};

} // namespace corvane::test
