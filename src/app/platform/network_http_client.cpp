#include "platform/network_http_client.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#endif

namespace corvane {

namespace {

// Failures that happen before a connection carries any byte of the request.
bool failedBeforeSending(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProtocolUnknownError:
        return true;
    default:
        return false;
    }
}

int g_requestsInFlight = 0;

struct InFlight {
    InFlight() { ++g_requestsInFlight; }
    ~InFlight() { --g_requestsInFlight; }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};

// The first request loads the TLS back end and OpenSSL's tables, several milliseconds that
// would otherwise stall the UI thread (at start-up, the first frame). A worker does it once,
// guarded by Qt's own locks; requests wait for it without blocking the loop.
QFuture<void> transportReady()
{
#if QT_CONFIG(ssl)
    static const QFuture<void> ready = QtConcurrent::run([] { (void)QSslConfiguration::defaultConfiguration(); });
    return ready;
#else
    return QtFuture::makeReadyFuture();
#endif
}

} // namespace

int NetworkHttpClient::requestsInFlight() { return g_requestsInFlight; }

NetworkHttpClient::NetworkHttpClient() : m_manager(std::make_shared<QNetworkAccessManager>())
{
    m_manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

NetworkHttpClient::~NetworkHttpClient() = default;

QCoro::Task<HttpResponse> NetworkHttpClient::send(HttpRequest request)
{
    const InFlight counted;
    // Nothing of this client is read past the first wait: it may be gone by then.
    const std::shared_ptr<QNetworkAccessManager> manager = m_manager;
    QFuture<void> ready = transportReady();
    if (!ready.isFinished()) co_await ready;
    QNetworkRequest qreq(request.url);
    for (const auto& [name, value] : request.headers) qreq.setRawHeader(name, value);
    qreq.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (!request.followRedirects)
        qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply* reply = nullptr;
    const QByteArray method = request.method.toUpper();
    if (method == "GET") {
        reply = manager->get(qreq);
    } else if (method == "POST") {
        reply = manager->post(qreq, request.body);
    } else if (method == "PUT") {
        reply = manager->put(qreq, request.body);
    } else if (method == "DELETE" && request.body.isEmpty()) {
        reply = manager->deleteResource(qreq);
    } else if (method == "HEAD") {
        reply = manager->head(qreq);
    } else {
        reply = manager->sendCustomRequest(qreq, method, request.body);
    }
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) { r->deleteLater(); });

    // The body is taken as it arrives, so an endless answer is cut at the limit instead of
    // filling memory first.
    QByteArray body;
    bool tooLarge = false;
    const qsizetype maxBodySize = std::max<qsizetype>(request.maxBodySize, 0);
    auto drain = [&body, &tooLarge, maxBodySize, reply] {
        if (tooLarge) return;
        body += reply->read(maxBodySize - body.size() + 1);
        if (body.size() > maxBodySize) {
            tooLarge = true;
            body.clear();
            reply->abort();
        }
    };
    const QMetaObject::Connection reading = QObject::connect(reply, &QNetworkReply::readyRead, reply, drain);

    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    timer.start(request.timeout);

    if (!reply->isFinished()) co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    timer.stop();
    QObject::disconnect(reading);
    while (!tooLarge && reply->bytesAvailable() > 0) drain();

    HttpResponse response;
    if (tooLarge) {
        response.failure = HttpFailure::transport;
        response.errorText = QStringLiteral("Response body exceeds the limit of %1 bytes").arg(maxBodySize);
        co_return response;
    }
    if (timedOut) {
        response.failure = HttpFailure::timeout;
        response.errorText = QStringLiteral("Request timed out after %1 ms").arg(request.timeout.count());
        co_return response;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        response.failure = HttpFailure::transport;
        response.errorText = reply->errorString();
        response.neverSent = failedBeforeSending(reply->error());
        co_return response;
    }
    response.status = status.toInt();
    for (const auto& pair : reply->rawHeaderPairs()) response.headers.append(pair);
    response.body = std::move(body);
    co_return response;
}

} // namespace corvane
