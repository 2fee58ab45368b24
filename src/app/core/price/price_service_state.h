#pragma once
// Internal to PriceService: what its spot-price and chart halves share.

#include "core/price/timed_cache.h"
#include "core/price_service.h"

#include "platform/http_client.h"

#include <QHash>
#include <chrono>
#include <optional>

namespace corvane::price_detail {

/// What a running call needs of its instance, copied at the start so the call does not
/// depend on the instance living on.
struct CallContext {
    HttpClient* http = nullptr;
    std::chrono::milliseconds coinGeckoTimeout{};
    std::chrono::milliseconds jupiterTimeout{};
    std::chrono::milliseconds dexScreenerTimeout{};
    std::chrono::milliseconds binanceTimeout{};
};

/// Process-wide: every instance reads and writes the same caches and cool-down.
struct SharedState {
    TimedCache<PriceSnapshotMap> snapshotCache{PriceService::kMaxCacheEntries};
    TimedCache<PriceChart> chartCache{PriceService::kMaxCacheEntries};
    QHash<QString, qint64> lastErrorLogAtByKey;
    std::optional<qint64> cooldownDeadlineMs;
};

SharedState& shared();
qint64 monotonicNow();

/// True while a CoinGecko cool-down runs; a passed deadline is cleared on the first check.
bool isRateLimitedCooldownActive();
/// Starts or extends the cool-down after an HTTP 429 and writes its throttled line.
void markRateLimited(const QString& context);
/// Writes `message` unless a line under `key` was written less than `windowMs` ago.
void logThrottled(const QString& key, const QString& message, qint64 windowMs = PriceService::kDefaultLogWindowMs);
/// Writes an unthrottled diagnostic line.
void logDiagnostic(const QString& message);

/// A GET of the CoinGecko base followed by `encodedTail`, with the key headers.
QCoro::Task<HttpResponse> sendCoinGecko(CallContext context, QByteArray encodedTail);

} // namespace corvane::price_detail
