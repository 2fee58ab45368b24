#pragma once

#include "platform/http_client.h"

#include <QString>
#include <QUrl>

namespace corvane {

/// Chooses the CoinGecko base address and key header. Every CoinGecko request in the
/// program (spot prices, charts, the indicative swap quotes) goes through here. The program
/// carries no key, so in practice every request goes to the public host without a header.
class CoinGeckoApiConfig {
public:
    /// The configured key: empty.
    static QString configuredApiKey();

    /// The trimmed key starts with "CG-".
    static bool usesDemoKeyFor(const QString& apiKey);

    /// No headers for a blank key; "x-cg-demo-api-key" for a demo key; else
    /// "x-cg-pro-api-key"; the value is the trimmed key.
    static HttpHeaders headersFor(const QString& apiKey);

    /// The paid host + "/api/v3" for a non-blank key that is not a demo key, else the public
    /// host + "/api/v3", both from the current `PriceApiHosts`.
    static QUrl baseUrlFor(const QString& apiKey);

    /// `baseUrlFor` the configured key followed by `encodedTail` (a percent-encoded path
    /// and query starting with "/").
    static QUrl requestUrl(const QByteArray& encodedTail);

    /// `headersFor` the configured key.
    static HttpHeaders requestHeaders();
};

} // namespace corvane
