#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

namespace corvane {
class HttpClient;
}

// The token-price clients of the fallback price service. They live in their own namespace:
// the market pair client elsewhere in the program has the same class name and shares
// nothing with these.
namespace corvane::price {

/// The best market of one token.
struct DexScreenerPrice {
    QString address;   ///< the requested address, lower-cased
    double priceUsd = 0;
    QString dexId;     ///< empty when the pair has none
    QString chainId;   ///< DexScreener's chain of the pair; empty when it has none

    /// "DexScreenerPrice(address=…, price=$…, chain=…, dex=…)".
    QString toString() const;
    bool operator==(const DexScreenerPrice&) const = default;
};

/// USD prices of contracts and mints from DexScreener's token-pairs endpoint, picking per
/// token the most liquid pair, preferably one quoted in a dollar or wrapped-major token.
/// Prices are kept 120 s per lower-cased address.
class DexScreenerService {
public:
    static constexpr qsizetype kBatchSize = 30;
    static constexpr qint64 kCacheLifetimeMs = 120'000;

    std::chrono::milliseconds timeout{10000};

    /// Talks through `httpClient`, which must outlive every call; without one, through the
    /// process-wide client installed when each call starts.
    explicit DexScreenerService(HttpClient* httpClient = nullptr);

    /// Prices keyed by lower-cased address. Addresses are trimmed and asked once each, in
    /// their own letter case (Solana mints are case-sensitive), 30 to a request. Never fails:
    /// what could not be priced is absent.
    QCoro::Task<QHash<QString, DexScreenerPrice>> getTokenPrices(QStringList addresses);

    qsizetype cacheSize() const { return m_cache->size(); }

    struct CachedPrice {
        DexScreenerPrice price;
        qint64 storedAtMs = 0;  ///< monotonic
    };
    /// Shared with running calls, which may outlive the service.
    using Cache = QHash<QString, CachedPrice>;

private:
    HttpClient* m_http;
    std::shared_ptr<Cache> m_cache;
};

} // namespace corvane::price
