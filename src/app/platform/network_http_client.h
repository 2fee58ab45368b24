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

    /// Requests of every client that have not yet returned their answer. Coroutines resume
    /// when answers arrive, so a test tearing down the objects they belong to waits for 0.
    static int requestsInFlight();

private:
    // Shared with every request in flight: a client destroyed meanwhile must not delete the
    // replies its requests wait on, or they never resume and never answer.
    std::shared_ptr<QNetworkAccessManager> m_manager;
};

} // namespace corvane
