/*
 * Builds the GET request for a provider quote, sends it through the shared HttpClient and hands
 * back the raw body. Whatever goes wrong on the way, be it a bad address, an exception, a timeout
 * or an error status, becomes an empty result and one log line, so callers need no error handling
 * of their own. Log texts pass through LogRedactor first.
 */
#include "core/onramp/fiat_quote_http.h"

#include "utils/log_redactor.h"

namespace corvane {

Q_LOGGING_CATEGORY(lcOnRamp, "corvane.onramp", QtInfoMsg)

namespace {
void logFailure(const QString& provider, const QString& what)
{
    qCInfo(lcOnRamp).noquote() << LogRedactor::sanitize(provider + QStringLiteral(" quote request failed: ") + what);
}
} // namespace

HttpRequest fiatQuoteRequest(const QString& encodedUrl, HttpHeaders headers, std::chrono::milliseconds timeout)
{
    HttpRequest request;
    request.method = "GET";
    // Strict parsing leaves the URL invalid when the encoding is malformed, which fetchFiatAnswer
    // catches before anything is sent.
    request.url = QUrl::fromEncoded(encodedUrl.toUtf8(), QUrl::StrictMode);
    request.headers = std::move(headers);
    request.timeout = timeout;
    request.maxBodySize = kMaxFiatQuoteBodySize;
    return request;
}

QCoro::Task<std::optional<QByteArray>> fetchFiatAnswer(HttpRequest request, QString provider)
{
    if (!request.url.isValid()) {
        logFailure(provider, QStringLiteral("invalid address"));
        co_return std::nullopt;
    }
    HttpResponse response;
    try {
        auto sending = HttpClient::instance().send(std::move(request));
        response = co_await std::move(sending);
    } catch (...) {
        // A client that throws failed as a transport; its text may carry the address.
        response.failure = HttpFailure::transport;
    }
    // Timeouts are told apart first so that they get their own log text.
    if (response.failure == HttpFailure::timeout) {
        logFailure(provider, QStringLiteral("timed out"));
        co_return std::nullopt;
    }
    if (!response.answered()) {
        // The client's error text can name the address, and with it the key.
        logFailure(provider, QStringLiteral("no usable answer (connection, size limit)"));
        co_return std::nullopt;
    }
    if (!response.ok()) {
        logFailure(provider, QStringLiteral("status ") + QString::number(response.status));
        co_return std::nullopt;
    }
    co_return response.body;
}

void logUnusableFiatAnswer(const QString& provider, const QString& what)
{
    qCInfo(lcOnRamp).noquote() << LogRedactor::sanitize(provider + QStringLiteral(" quote answer unusable: ") + what);
}

// Accepts only visible ASCII, 0x21 to 0x7e, so a space, line break or accented letter anywhere
// rejects the key. An empty key passes.
bool isHeaderSafeKey(const QString& key)
{
    for (const QChar c : key) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e) return false;
    }
    return true;
}

} // namespace corvane
