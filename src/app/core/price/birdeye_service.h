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

namespace corvane::price {

/// One Birdeye price.
struct BirdeyePrice {
    QString address;
    double value = 0;            ///< USD; 0 is a possible answer and means no price
    double priceChange24h = 0;   ///< percent; 0 when Birdeye gives none

    /// "BirdeyePrice(address=…, value=$…, change24h=…%)".
    QString toString() const;
    bool operator==(const BirdeyePrice&) const = default;
};

/// USD prices of Solana mints from Birdeye's multi-price endpoint, kept 120 s per mint:
/// only mints that were asked for, and at most `kCacheCapacity` of them (oldest out).
class BirdeyeService {
public:
    static constexpr qint64 kCacheLifetimeMs = 120'000;
    static constexpr qsizetype kCacheCapacity = 512;

    std::chrono::milliseconds timeout{10000};

    /// `apiKey` is sent as "X-API-KEY" when it is not blank; the program supplies none.
    /// Without a client, the process-wide one installed when each call starts is used.
    explicit BirdeyeService(HttpClient* httpClient = nullptr, QString apiKey = QString());

    /// Prices keyed by mint as Birdeye answers it. Mints are trimmed and asked once each, in
    /// one request. Never fails: a refused or failed request answers what the cache held.
    QCoro::Task<QHash<QString, BirdeyePrice>> getPrices(QStringList mints);

    /// The key given when the service was made, trimmed, else the built-in one (empty).
    QString resolvedApiKey() const;

    qsizetype cacheSize() const { return m_cache->size(); }

    struct CachedPrice {
        BirdeyePrice price;
        qint64 storedAtMs = 0;  ///< monotonic
    };
    using Cache = QHash<QString, CachedPrice>;

private:
    HttpClient* m_http;
    QString m_apiKey;
    std::shared_ptr<Cache> m_cache;
};

} // namespace corvane::price
