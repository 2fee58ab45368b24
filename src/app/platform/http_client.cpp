#include "platform/http_client.h"

#include "platform/network_http_client.h"

namespace corvane {

namespace {
std::shared_ptr<HttpClient>& slot()
{
    static std::shared_ptr<HttpClient> client;
    return client;
}
} // namespace

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

QJsonDocument HttpResponse::json() const
{
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) return {};
    return doc;
}

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpHeaders headers, std::chrono::milliseconds timeout)
{
    HttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.timeout = timeout;
    co_return co_await send(std::move(request));
}

QCoro::Task<HttpResponse> HttpClient::postJson(QUrl url, QByteArray body, HttpHeaders headers,
                                               std::chrono::milliseconds timeout)
{
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    request.body = std::move(body);
    request.timeout = timeout;
    co_return co_await send(std::move(request));
}

HttpClient& HttpClient::instance()
{
    auto& client = slot();
    if (!client) client = std::make_shared<NetworkHttpClient>();
    return *client;
}

void HttpClient::install(std::shared_ptr<HttpClient> client) { slot() = std::move(client); }

} // namespace corvane
