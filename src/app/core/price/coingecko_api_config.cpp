/*
 * Picks the host and the key header by the same test on the key text, so requestUrl and
 * requestHeaders agree when used together for one request.
 */
#include "core/price/coingecko_api_config.h"

#include "core/price/price_api_hosts.h"

namespace corvane {

QString CoinGeckoApiConfig::configuredApiKey() { return QString(); }

bool CoinGeckoApiConfig::usesDemoKeyFor(const QString& apiKey)
{
    // The comparison is case-sensitive: a key starting with "cg-" is treated as a paid key.
    return apiKey.trimmed().startsWith(QLatin1String("CG-"));
}

HttpHeaders CoinGeckoApiConfig::headersFor(const QString& apiKey)
{
    const QString key = apiKey.trimmed();
    if (key.isEmpty()) return {};
    const QByteArray name = usesDemoKeyFor(key) ? QByteArrayLiteral("x-cg-demo-api-key")
                                                : QByteArrayLiteral("x-cg-pro-api-key");
    return {{name, key.toUtf8()}};
}

QUrl CoinGeckoApiConfig::baseUrlFor(const QString& apiKey)
{
    const QString key = apiKey.trimmed();
    const PriceApiHosts& hosts = PriceApiHosts::current();
    // The blank key needs its own test: usesDemoKeyFor is false for it, so without the test it
    // would select the paid host.
    const QUrl& host = (!key.isEmpty() && !usesDemoKeyFor(key)) ? hosts.coinGeckoPaid : hosts.coinGeckoPublic;
    return priceApiUrl(host, QByteArrayLiteral("/api/v3"));
}

QUrl CoinGeckoApiConfig::requestUrl(const QByteArray& encodedTail)
{
    return priceApiUrl(baseUrlFor(configuredApiKey()), encodedTail);
}

HttpHeaders CoinGeckoApiConfig::requestHeaders() { return headersFor(configuredApiKey()); }

} // namespace corvane
