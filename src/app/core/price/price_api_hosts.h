#pragma once

#include "utils/url_component.h"

#include <QUrl>

namespace corvane {

/// Where the price and chart sources live: scheme, host, optional port and path prefix of
/// each. A setting, so a build or a test can point every price client elsewhere (tests use
/// loopback stand-ins). Clients read the current record for each request.
struct PriceApiHosts {
    QUrl coinGeckoPublic{QStringLiteral("https://api.coingecko.com")};
    QUrl coinGeckoPaid{QStringLiteral("https://pro-api.coingecko.com")};
    QUrl jupiter{QStringLiteral("https://api.jup.ag")};
    QUrl dexScreener{QStringLiteral("https://api.dexscreener.com")};
    QUrl birdeye{QStringLiteral("https://public-api.birdeye.so")};
    QUrl binance{QStringLiteral("https://api.binance.com")};

    static const PriceApiHosts& current();
    static void setCurrent(const PriceApiHosts& hosts);
    /// Back to the built-in hosts.
    static void reset();

    bool operator==(const PriceApiHosts&) const = default;
};

/// `base` followed by `encodedTail` (a path and query already percent-encoded). A trailing
/// "/" of the base is dropped so the tail's own "/" does not double it.
QUrl priceApiUrl(const QUrl& base, const QByteArray& encodedTail);

/// Values encoded one by one and joined with a literal ",", the list form the price APIs read.
QByteArray priceUrlList(const QStringList& values);

} // namespace corvane
