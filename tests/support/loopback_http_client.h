#pragma once

#include "platform/network_http_client.h"

#include <QList>
#include <QUrl>

namespace corvane::test {

/// Real HTTP to 127.0.0.1; every other host is refused at once, as on a machine without a
/// network, so screens that reach for public endpoints meet only the local stand-ins.
class LoopbackHttpClient : public HttpClient {
public:
    NetworkHttpClient network;
    QList<QUrl> refused;

    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        if (request.url.host() == QLatin1String("127.0.0.1")) {
            auto sending = network.send(std::move(request));
            HttpResponse response = co_await std::move(sending);
            co_return response;
        }
        refused.append(request.url);
        HttpResponse response;
        response.failure = HttpFailure::transport;
        response.errorText = QStringLiteral("Connection refused");
        response.neverSent = true;
        co_return response;
    }
};

} // namespace corvane::test
