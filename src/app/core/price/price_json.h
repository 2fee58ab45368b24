#pragma once

#include "platform/http_client.h"

#include <QJsonValue>
#include <QString>
#include <chrono>
#include <optional>

namespace corvane {

/// The largest answer a price, chart or pair request takes: real answers are a few hundred
/// kilobytes at most, and each is parsed on the UI thread.
inline constexpr qsizetype kMaxPriceResponseBodySize = qsizetype(2) << 20;

/// A GET request with the price clients' body limit.
HttpRequest priceGetRequest(const QUrl& url, std::chrono::milliseconds timeout, HttpHeaders headers = {});

/// Sends a request; a client that throws counts as a transport failure, so price clients
/// never see an exception from the transport.
QCoro::Task<HttpResponse> sendPriceRequest(HttpClient* http, HttpRequest request);

/// The value of a JSON number; nothing for a missing, null or non-number value, so an
/// absent figure never turns into 0.
std::optional<double> jsonNumber(const QJsonValue& value);

/// A price the services write as text ("0.0012"), or as a number: the parsed decimal value,
/// nothing when the text is not a number (trailing characters, empty, too long to be one).
std::optional<double> jsonDecimal(const QJsonValue& value);

/// A finite value above 0.
bool isPositivePrice(std::optional<double> value);

/// The transport failure or time-out of an unanswered request as an exception's text, for
/// diagnostics.
QString priceFailureText(const HttpResponse& response);

} // namespace corvane
