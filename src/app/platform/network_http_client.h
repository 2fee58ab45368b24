#pragma once

#include "platform/http_client.h"

#include <QNetworkAccessManager>
#include <memory>

namespace corvane {

/// HTTP over QNetworkAccessManager on the UI thread. Follows redirects only when they do
/// not downgrade from https to http.
class NetworkHttpClient : public HttpClient {
public:
    NetworkHttpClient();
    ~NetworkHttpClient() override;

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace corvane
