#include "services/pumpfun_service.h"

#include "core/observability/app_zone.h"
#include "core/price/price_api_hosts.h"
#include "core/price/price_json.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "services/launchpad_settings.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <exception>

namespace corvane {

namespace {

constexpr std::array<std::chrono::milliseconds, 3> kDefaultTimeouts{
    std::chrono::milliseconds(5000), std::chrono::milliseconds(5000), std::chrono::milliseconds(10000)};
constexpr std::chrono::milliseconds kDefaultFreshness{120'000};
constexpr double kGraduatingFloorUsd = 50'000;

struct CacheEntry {
    QList<PumpFunToken> tokens;
    qint64 fetchedAtMs = 0;  // monotonic
};

struct ServiceState {
    QHash<QString, CacheEntry> cache;
    /// Moves on whenever the cache is emptied: a fetch begun before that is a request the
    /// caller has since replaced, and its answer must not come back as the new list.
    quint64 cacheGeneration = 0;
    std::array<std::chrono::milliseconds, 3> timeouts = kDefaultTimeouts;
    std::chrono::milliseconds freshness = kDefaultFreshness;
};

ServiceState& state()
{
    static ServiceState s;
    return s;
}

// A 4 MiB answer takes tens of milliseconds to read: it is read on a worker thread so the
// screens keep drawing meanwhile. The failure comes back as a value, so the caller's
// co_await stays outside its try.
struct ParsedCoins {
    QList<PumpFunToken> tokens;
    std::exception_ptr failure;
};

QCoro::Task<ParsedCoins> parseInBackground(QByteArray body)
{
    QFuture<ParsedCoins> reading = QtConcurrent::run([body = std::move(body)] {
        ParsedCoins parsed;
        try {
            parsed.tokens = PumpFunService::parseAnswer(body);
        } catch (...) {
            parsed.failure = std::current_exception();
        }
        return parsed;
    });
    ParsedCoins parsed = co_await reading;
    co_return parsed;
}

bool isStale(const CacheEntry& entry)
{
    const qint64 wholeSeconds = (Clock::instance().monotonicMs() - entry.fetchedAtMs) / 1000;
    return wholeSeconds * 1000 > state().freshness.count();
}

QString displayName() { return LaunchpadSettings::current().displayName; }

QByteArray formComponent(const QString& value)
{
    QByteArray encoded = QUrl::toPercentEncoding(value);
    encoded.replace("%20", "+");
    return encoded;
}

PumpFunService::Query feedQuery(const char* sort, const char* limit)
{
    return {{QStringLiteral("sort"), QString::fromLatin1(sort)},
            {QStringLiteral("order"), QStringLiteral("DESC")},
            {QStringLiteral("limit"), QString::fromLatin1(limit)}};
}

} // namespace

QCoro::Task<QList<PumpFunToken>> PumpFunService::getNew()
{
    auto fetch = cachedFetch(QStringLiteral("new"), feedQuery("created_timestamp", "100"), {});
    QList<PumpFunToken> tokens = co_await std::move(fetch);
    co_return tokens;
}

QCoro::Task<QList<PumpFunToken>> PumpFunService::getTrending()
{
    auto fetch = cachedFetch(QStringLiteral("trending"), feedQuery("last_trade_timestamp", "50"), {});
    QList<PumpFunToken> tokens = co_await std::move(fetch);
    co_return tokens;
}

QCoro::Task<QList<PumpFunToken>> PumpFunService::getGraduating()
{
    auto fetch = cachedFetch(QStringLiteral("graduating"), feedQuery("usd_market_cap", "100"),
                             [](const PumpFunToken& token) {
                                 return !token.complete && token.usdMarketCap > kGraduatingFloorUsd;
                             });
    QList<PumpFunToken> tokens = co_await std::move(fetch);
    co_return tokens;
}

QCoro::Task<QList<PumpFunToken>> PumpFunService::getGraduated()
{
    auto fetch = cachedFetch(QStringLiteral("graduated"), feedQuery("last_trade_timestamp", "100"),
                             [](const PumpFunToken& token) { return token.complete; });
    QList<PumpFunToken> tokens = co_await std::move(fetch);
    co_return tokens;
}

void PumpFunService::clearCache()
{
    state().cache.clear();
    ++state().cacheGeneration;
}

QCoro::Task<QList<PumpFunToken>> PumpFunService::cachedFetch(QString key, Query query, PostFilter postFilter)
{
    const auto found = state().cache.constFind(key);
    if (found != state().cache.constEnd()) {
        if (!isStale(*found)) co_return found->tokens;
        const QList<PumpFunToken> stale = found->tokens;
        AppZone::spawn(refreshInBackground(key, query, postFilter));
        co_return stale;
    }
    auto fetch = refresh(std::move(key), std::move(query), std::move(postFilter));
    QList<PumpFunToken> tokens = co_await std::move(fetch);
    co_return tokens;
}

QCoro::Task<QList<PumpFunToken>> PumpFunService::refresh(QString key, Query query, PostFilter postFilter)
{
    const quint64 generation = state().cacheGeneration;
    auto fetch = fetchCoins(std::move(query));
    QList<PumpFunToken> tokens = co_await std::move(fetch);
    if (postFilter) {
        tokens.removeIf([&postFilter](const PumpFunToken& token) { return !postFilter(token); });
    }
    // The cache was emptied while this fetch ran: a newer request owns the entry now.
    if (state().cacheGeneration != generation) co_return tokens;
    state().cache.insert(key, CacheEntry{tokens, Clock::instance().monotonicMs()});
    co_return tokens;
}

QCoro::Task<void> PumpFunService::refreshInBackground(QString key, Query query, PostFilter postFilter)
{
    // A failed refresh leaves the stale list in place; the next stale read tries again.
    try {
        auto fetch = refresh(std::move(key), std::move(query), std::move(postFilter));
        co_await std::move(fetch);
    } catch (const std::exception&) {
    }
}

QCoro::Task<QList<PumpFunToken>> PumpFunService::fetchCoins(Query query)
{
    QByteArray encodedQuery;
    for (const auto& [name, value] : query) {
        if (!encodedQuery.isEmpty()) encodedQuery += '&';
        encodedQuery += formComponent(name) + '=' + formComponent(value);
    }
    const std::array<QUrl, 3> bases = hosts();
    const std::array<std::chrono::milliseconds, 3> timeouts = state().timeouts;

    QString lastError = QStringLiteral("no host answered");
    PumpFunUnavailableException::FailureKind lastKind = PumpFunUnavailableException::FailureKind::network;
    for (std::size_t i = 0; i < bases.size(); ++i) {
        HttpRequest request;
        request.url = priceApiUrl(bases[i], "/coins?" + encodedQuery);
        request.headers = {{"Accept", "application/json"},
                           {"Content-Type", "application/json"},
                           {"User-Agent", "Mozilla/5.0 Halcyra/1.0"}};
        request.timeout = timeouts[i];
        request.maxBodySize = kMaxBodySize;
        auto send = sendPriceRequest(&HttpClient::instance(), std::move(request));
        const HttpResponse response = co_await std::move(send);

        if (!response.answered()) {
            lastError = priceFailureText(response);
            lastKind = response.failure == HttpFailure::timeout ? PumpFunUnavailableException::FailureKind::timeout
                                                                : PumpFunUnavailableException::FailureKind::network;
            continue;
        }
        if (response.status == 429) throw PumpFunRateLimitException();
        if (response.status != 200) {
            lastError = QStringLiteral("Exception: ") + displayName() + QStringLiteral(" API returned HTTP ")
                + QString::number(response.status);
            lastKind = PumpFunUnavailableException::FailureKind::httpStatus;
            continue;
        }
        auto parsing = parseInBackground(response.body);
        ParsedCoins parsed = co_await std::move(parsing);
        if (!parsed.failure) co_return std::move(parsed.tokens);
        try {
            std::rethrow_exception(parsed.failure);
        } catch (const FormatError& error) {
            lastError = errorTextForm(error);
            lastKind = PumpFunUnavailableException::FailureKind::format;
        }
    }
    throw PumpFunUnavailableException(displayName() + QStringLiteral(" API unavailable: ") + lastError, lastKind);
}

std::array<QUrl, 3> PumpFunService::hosts()
{
    const LaunchpadSettings settings = LaunchpadSettings::current();
    return {settings.apiBase, settings.mirrorBase, settings.legacyBase};
}

std::array<std::chrono::milliseconds, 3> PumpFunService::hostTimeouts() { return state().timeouts; }
void PumpFunService::setHostTimeouts(std::array<std::chrono::milliseconds, 3> timeouts) { state().timeouts = timeouts; }
std::chrono::milliseconds PumpFunService::freshness() { return state().freshness; }
void PumpFunService::setFreshness(std::chrono::milliseconds freshness) { state().freshness = freshness; }

void PumpFunService::resetForTests()
{
    const quint64 generation = state().cacheGeneration;
    state() = ServiceState{};
    state().cacheGeneration = generation + 1;
}

} // namespace corvane
