/*
 * Fetches trading pairs over HTTP and keeps recent answers in memory. Both public lookups build a
 * URL and hand it to fetchPairs, which answers from the cache or sends the request, has the body
 * parsed on a worker thread and stores the result. The cache, the waits and the reset counter live
 * in one process-wide state without a lock, so everything except the parsing must run on one
 * thread.
 */
#include "services/dexscreener_service.h"

#include "core/price/price_api_hosts.h"
#include "core/price/price_json.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "platform/http_client.h"
#include "utils/errors.h"
#include "utils/url_component.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <optional>
#include <vector>

namespace corvane {

namespace {

constexpr std::chrono::milliseconds kDefaultRetryDelay{2000};
constexpr std::chrono::milliseconds kDefaultTimeout{10000};

struct CacheEntry {
    QString url;
    QList<DexPair> pairs;
    qint64 expiresAtMs = 0;  // monotonic

    // The end is exclusive: an entry stored at 1,000 ms expires at 61,000 and is last valid at
    // 60,999.
    bool isValid(qint64 nowMs) const { return nowMs < expiresAtMs; }
};

struct ServiceState {
    std::vector<CacheEntry> cache;  // insertion order
    /// Moves on when the service is reset: an answer to a request made before is dropped.
    quint64 generation = 0;
    std::chrono::milliseconds retryDelay = kDefaultRetryDelay;
    std::chrono::milliseconds timeout = kDefaultTimeout;
};

ServiceState& state()
{
    static ServiceState s;
    return s;
}

// Expired entries are returned too, so the caller checks validity. The pointer dies when the
// vector grows or shrinks: do not hold it across a co_await.
CacheEntry* findEntry(const QString& url)
{
    for (CacheEntry& entry : state().cache) {
        if (entry.url == url) return &entry;
    }
    return nullptr;
}

// Up to 4 MiB of JSON: read on a worker thread so the screens keep drawing. Nothing for a
// body that cannot be read.
QCoro::Task<std::optional<QList<DexPair>>> parseInBackground(QByteArray body)
{
    // The lambda owns the bytes, so they outlive this call's locals while the worker reads them.
    QFuture<std::optional<QList<DexPair>>> reading =
        QtConcurrent::run([body = std::move(body)]() -> std::optional<QList<DexPair>> {
            // Exceptions are turned into an empty optional on the worker, so a bad body does not
            // surface as a throw from the await below.
            try {
                return DexScreenerService::parseAnswer(body);
            } catch (...) {
                return std::nullopt;
            }
        });
    std::optional<QList<DexPair>> pairs = co_await reading;
    co_return pairs;
}

QByteArray formComponent(const QString& value)
{
    // A literal plus is already %2B when the spaces are swapped, so the two stay distinct: "SOL /
    // USDC" becomes "SOL+%2F+USDC".
    QByteArray encoded = QUrl::toPercentEncoding(value);
    encoded.replace("%20", "+");
    return encoded;
}

} // namespace

QCoro::Task<QList<DexPair>> DexScreenerService::search(QString query)
{
    if (query.trimmed().isEmpty()) co_return QList<DexPair>{};
    const QUrl url = priceApiUrl(PriceApiHosts::current().dexScreener, "/latest/dex/search?q=" + formComponent(query));
    auto fetch = fetchPairs(url, 0);
    QList<DexPair> pairs = co_await std::move(fetch);
    co_return pairs;
}

QCoro::Task<QList<DexPair>> DexScreenerService::getTokenPairs(QString tokenAddress)
{
    if (tokenAddress.trimmed().isEmpty()) co_return QList<DexPair>{};
    // The address comes from outside lists: one encoded segment, so "/" or "?" in it cannot
    // reach another endpoint.
    const QUrl url =
        priceApiUrl(PriceApiHosts::current().dexScreener, "/latest/dex/tokens/" + urlComponent(tokenAddress));
    auto fetch = fetchPairs(url, 0);
    QList<DexPair> pairs = co_await std::move(fetch);
    co_return pairs;
}

QCoro::Task<QList<DexPair>> DexScreenerService::fetchPairs(QUrl url, int attempt)
{
    const QString key = url.toString(QUrl::FullyEncoded);
    // An expired entry stays where it is and is overwritten once a new answer arrives.
    if (const CacheEntry* entry = findEntry(key); entry && entry->isValid(Clock::instance().monotonicMs())) {
        co_return entry->pairs;
    }

    // Noted before the first suspension, to be compared once the body is parsed.
    const quint64 generation = state().generation;
    HttpRequest request;
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    request.timeout = state().timeout;
    request.maxBodySize = kMaxBodySize;
    auto send = sendPriceRequest(&HttpClient::instance(), std::move(request));
    const HttpResponse response = co_await std::move(send);
    if (!response.answered()) co_return QList<DexPair>{};

    // Attempt 0 waits and calls again with attempt 1, where a second 429 gives up, so one lookup
    // sends at most two requests. The second call checks the cache again and may find an answer
    // stored during the wait.
    if (response.status == 429) {
        if (attempt >= 1) co_return QList<DexPair>{};
        ClockTimer wait;
        wait.start(state().retryDelay);
        auto fired = qCoro(&wait, &ClockTimer::timeout);
        co_await std::move(fired);
        auto retry = fetchPairs(url, attempt + 1);
        QList<DexPair> retried = co_await std::move(retry);
        co_return retried;
    }
    if (response.status != 200) co_return QList<DexPair>{};

    auto parsing = parseInBackground(response.body);
    std::optional<QList<DexPair>> parsed = co_await std::move(parsing);
    // An unreadable body is not cached, whereas a readable answer with no pairs is stored like any
    // other.
    if (!parsed) co_return QList<DexPair>{};
    QList<DexPair> pairs = std::move(*parsed);
    // The service was reset while this request ran: its answer belongs to no one now.
    if (state().generation != generation) co_return QList<DexPair>{};

    const qint64 expiresAt = Clock::instance().monotonicMs() + kCacheLifetimeMs;
    // Searched afresh because the cache may have changed during the waits. Updating in place keeps
    // one entry per URL when two lookups overlap.
    if (CacheEntry* entry = findEntry(key)) {
        entry->pairs = pairs;
        entry->expiresAtMs = expiresAt;
    } else {
        state().cache.push_back(CacheEntry{key, pairs, expiresAt});
    }
    enforceCacheCap();
    co_return pairs;
}

void DexScreenerService::enforceCacheCap()
{
    auto& cache = state().cache;
    // Runs after every store, which adds at most one entry, so removing one is enough: 201 become
    // 200. On equal expiry the strict comparison keeps the earlier insertion as the one to remove.
    if (static_cast<qsizetype>(cache.size()) <= kCacheCapacity) return;
    auto earliest = cache.begin();
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->expiresAtMs < earliest->expiresAtMs) earliest = it;
    }
    cache.erase(earliest);
}

std::chrono::milliseconds DexScreenerService::rateLimitRetryDelay() { return state().retryDelay; }
void DexScreenerService::setRateLimitRetryDelay(std::chrono::milliseconds delay) { state().retryDelay = delay; }
std::chrono::milliseconds DexScreenerService::requestTimeout() { return state().timeout; }
void DexScreenerService::setRequestTimeout(std::chrono::milliseconds timeout) { state().timeout = timeout; }
qsizetype DexScreenerService::cachedCount() { return static_cast<qsizetype>(state().cache.size()); }

void DexScreenerService::resetForTests()
{
    // A fresh state starts at generation 0, which could match a request still running, so the old
    // number is carried over and raised.
    const quint64 generation = state().generation;
    state() = ServiceState{};
    state().generation = generation + 1;
}

} // namespace corvane
