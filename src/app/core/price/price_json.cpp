/*
 * Builds and sends the price clients' requests and reads numbers out of their JSON answers.
 * Failures come back as values: a throwing transport becomes an unanswered response and an
 * unusable figure an empty optional, so callers branch on results instead of catching.
 */
#include "core/price/price_json.h"

#include "core/price/price_diagnostics.h"

#include <cmath>
#include <exception>

namespace corvane {

Q_LOGGING_CATEGORY(lcPriceDiagnostics, "corvane.prices", QtInfoMsg)

namespace {
// No decimal price needs more characters than this; longer text is refused unparsed.
constexpr qsizetype kMaxDecimalTextLength = 64;
} // namespace

HttpRequest priceGetRequest(const QUrl& url, std::chrono::milliseconds timeout, HttpHeaders headers)
{
    HttpRequest request;
    request.url = url;
    request.headers = std::move(headers);
    request.timeout = timeout;
    request.maxBodySize = kMaxPriceResponseBodySize;
    return request;
}

QCoro::Task<HttpResponse> sendPriceRequest(HttpClient* http, HttpRequest request)
{
    try {
        // The await must stay inside the try block, because an exception thrown in a coroutine
        // surfaces where its task is awaited.
        auto sendTask = http->send(std::move(request));
        HttpResponse response = co_await std::move(sendTask);
        co_return response;
    } catch (const std::exception& error) {
        HttpResponse failed;
        failed.failure = HttpFailure::transport;
        failed.errorText = QString::fromUtf8(error.what());
        co_return failed;
    }
}

std::optional<double> jsonNumber(const QJsonValue& value)
{
    if (!value.isDouble()) return std::nullopt;
    return value.toDouble();
}

std::optional<double> jsonDecimal(const QJsonValue& value)
{
    if (value.isDouble()) return value.toDouble();
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString().trimmed();
    // " 0.0012 " is trimmed and read as 0.0012, while "1.2x" is refused. "inf" and "nan" do parse,
    // so a price still has to pass isPositivePrice, which rejects both.
    if (text.isEmpty() || text.size() > kMaxDecimalTextLength) return std::nullopt;
    bool ok = false;
    const double parsed = text.toDouble(&ok);
    if (!ok) return std::nullopt;
    return parsed;
}

bool isPositivePrice(std::optional<double> value) { return value && std::isfinite(*value) && *value > 0; }

QString priceFailureText(const HttpResponse& response)
{
    if (response.failure == HttpFailure::timeout) return QStringLiteral("TimeoutException: ") + response.errorText;
    return QStringLiteral("SocketException: ") + response.errorText;
}

} // namespace corvane
