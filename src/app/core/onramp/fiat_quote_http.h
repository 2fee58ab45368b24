#pragma once

#include "platform/http_client.h"

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QString>
#include <optional>

namespace corvane {

Q_DECLARE_LOGGING_CATEGORY(lcOnRamp)

/// The largest answer a ramp quote request takes: real quotes are a few hundred bytes.
inline constexpr qsizetype kMaxFiatQuoteBodySize = qsizetype(256) << 10;

/// A GET of `encodedUrl` through the shared client with the ramp limits.
HttpRequest fiatQuoteRequest(const QString& encodedUrl, HttpHeaders headers, std::chrono::milliseconds timeout);

/// Sends the request and gives the body of a 2xx answer; none for anything else. A failure is
/// logged with `provider` and what went wrong (status, time-out, no connection) and nothing of
/// the request: its address and headers carry the provider key.
QCoro::Task<std::optional<QByteArray>> fetchFiatAnswer(HttpRequest request, QString provider);

/// Logs a quote answer the provider gave but that could not be used.
void logUnusableFiatAnswer(const QString& provider, const QString& what);

/// A key that can travel in a header as it is: printable ASCII only, so it cannot end the
/// header and start another.
bool isHeaderSafeKey(const QString& key);

} // namespace corvane
