#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

namespace corvane {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

/// The largest response body a request takes unless it asks for more: far above any node
/// or service answer, far below what would strain memory.
inline constexpr qsizetype kDefaultMaxResponseBodySize = qsizetype(8) << 20;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    std::chrono::milliseconds timeout{15000};
    /// A longer (decompressed) body aborts the request: it fails as a transport failure
    /// whose text names the limit. Raise it only for documents known to be large.
    qsizetype maxBodySize = kDefaultMaxResponseBodySize;
    /// False hands a redirect back as the 3xx answer, for callers that must judge every hop
    /// themselves (URLs from outside data).
    bool followRedirects = true;
};

/// How a request ended when no HTTP answer came back.
enum class HttpFailure {
    none,       ///< an HTTP answer arrived (any status)
    transport,  ///< no connection, host lookup failed, connection reset, TLS failure
    timeout,    ///< no complete answer within the request's time-out
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    HttpFailure failure = HttpFailure::none;
    QString errorText;  ///< what went wrong when `failure` is not none
    /// With a transport failure: the request provably never left this machine (connection
    /// refused, host not found, TLS handshake failed). False when it may have been written,
    /// which is what callers that must not repeat a payment assume by default.
    bool neverSent = false;

    bool answered() const { return failure == HttpFailure::none; }
    /// An answer with a 2xx status.
    bool ok() const { return answered() && status >= 200 && status < 300; }
    /// The first header of that name, compared case-insensitively.
    QByteArray header(const QByteArray& name) const;
    /// The body as a JSON document; a null document when it is not JSON.
    QJsonDocument json() const;
};

/// The process-wide HTTP client. Never throws for transport problems: they come back as a
/// response whose `failure` says what happened, distinguishable from an HTTP error status.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;

    QCoro::Task<HttpResponse> get(QUrl url, HttpHeaders headers = {},
                                  std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));
    /// POST with a JSON body and "Content-Type: application/json".
    QCoro::Task<HttpResponse> postJson(QUrl url, QByteArray body, HttpHeaders headers = {},
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));

    /// The installed client, or the network client on first use when none is installed.
    static HttpClient& instance();
    static void install(std::shared_ptr<HttpClient> client);
};

} // namespace corvane
