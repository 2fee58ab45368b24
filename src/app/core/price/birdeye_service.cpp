/*
 * Prices Solana mints from a cache first and asks Birdeye for the remainder in a single POST.
 * getPrices cleans the list, splits it into fresh hits and mints to fetch, and later adds the
 * parsed entries to the result that already holds the hits, so the early exits after the request
 * still hand those hits back. The cache sits behind a shared pointer that a running call copies,
 * and entry ages are measured on the monotonic clock.
 */
#include "core/price/birdeye_service.h"

#include "core/price/price_api_hosts.h"
#include "core/price/price_diagnostics.h"
#include "core/price/price_json.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "utils/logger.h"

#include <QJsonDocument>
#include <QLocale>
#include <QJsonObject>
#include <QSet>
#include <cmath>
#include <exception>
#include <optional>

namespace corvane::price {

namespace {

// The program carries no Birdeye key of its own.
QString builtInApiKey() { return QString(); }

// Gives nothing when the value is missing, not finite or negative, so one bad entry costs only its
// own mint. Zero does pass and gets cached, which is why a caller such as CompositePriceService
// has to test for a value above 0 itself.
std::optional<BirdeyePrice> parsePrice(const QString& address, const QJsonObject& entry)
{
    const std::optional<double> value = jsonNumber(entry.value(QLatin1String("value")));
    if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
    // A missing change does not cost the entry its price; it is recorded as 0 percent.
    const std::optional<double> change = jsonNumber(entry.value(QLatin1String("priceChange24h")));
    return BirdeyePrice{address, *value, change.value_or(0)};
}

/// Inserts and, past the bound, drops the entries stored earliest.
void storeBounded(BirdeyeService::Cache& cache, const QString& mint, BirdeyeService::CachedPrice entry)
{
    cache.insert(mint, std::move(entry));
    // The new entry is already counted here: with 512 mints held, a 513th causes one scan that
    // drops the smallest storedAtMs. Replacing a mint already held leaves the size alone and drops
    // nothing. Entries from one answer share a timestamp, so among them the hash order decides.
    while (cache.size() > BirdeyeService::kCacheCapacity) {
        auto oldest = cache.begin();
        for (auto it = cache.begin(); it != cache.end(); ++it)
            if (it->storedAtMs < oldest->storedAtMs) oldest = it;
        cache.erase(oldest);
    }
}

} // namespace

QString BirdeyePrice::toString() const
{
    // Gives the shortest text that reads back as the same double, so 0.1 prints as 0.1 without
    // padding digits.
    const auto number = [](double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); };
    return QStringLiteral("BirdeyePrice(address=") + address + QStringLiteral(", value=$") + number(value)
        + QStringLiteral(", change24h=") + number(priceChange24h) + QStringLiteral("%)");
}

BirdeyeService::BirdeyeService(HttpClient* httpClient, QString apiKey)
    : m_http(httpClient),
      m_apiKey(std::move(apiKey)),
      m_cache(std::make_shared<Cache>())
{
}

QString BirdeyeService::resolvedApiKey() const
{
    // A key made only of blanks counts as none, and getPrices then leaves out the X-API-KEY header
    // instead of sending it empty.
    const QString given = m_apiKey.trimmed();
    return given.isEmpty() ? builtInApiKey().trimmed() : given;
}

QCoro::Task<QHash<QString, BirdeyePrice>> BirdeyeService::getPrices(QStringList mints)
{
    // Copied before the first suspension: the service may be gone when the answer comes.
    HttpClient* http = m_http ? m_http : &HttpClient::instance();
    const std::chrono::milliseconds requestTimeout = timeout;
    const QString apiKey = resolvedApiKey();
    std::shared_ptr<Cache> cache = m_cache;

    QStringList wanted;
    // Trimming has to come before removeDuplicates, so that "abc" and " abc " become one mint.
    // Case is left alone because Base58 mints may differ only in case.
    for (const QString& mint : mints) {
        const QString trimmed = mint.trimmed();
        if (!trimmed.isEmpty()) wanted.append(trimmed);
    }
    wanted.removeDuplicates();

    const qint64 now = Clock::instance().monotonicMs();
    QHash<QString, BirdeyePrice> result;
    QStringList toFetch;
    for (const QString& mint : wanted) {
        const auto cached = cache->find(mint);
        if (cached != cache->end()) {
            // An entry exactly 120,000 ms old is still used; at 120,001 ms it is erased and
            // fetched again. The expired price is no fallback: if the request then fails, the mint
            // is absent from the result.
            if (now - cached->storedAtMs <= kCacheLifetimeMs) {
                result.insert(mint, cached->price);
                continue;
            }
            cache->erase(cached);
        }
        toFetch.append(mint);
    }
    // Reached with an empty list when every mint was a fresh hit or no usable mint was given; no
    // request goes out.
    if (toFetch.isEmpty()) co_return result;

    HttpRequest request;
    request.method = "POST";
    request.url = priceApiUrl(PriceApiHosts::current().birdeye, QByteArrayLiteral("/defi/multi_price"));
    request.headers = {{QByteArrayLiteral("accept"), QByteArrayLiteral("application/json")}};
    if (!apiKey.isEmpty()) request.headers.append({QByteArrayLiteral("X-API-KEY"), apiKey.toUtf8()});
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    // All mints travel in one comma-joined string, for example {"list_address":"A,B"}.
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("list_address"), toFetch.join(u',')}})
                       .toJson(QJsonDocument::Compact);
    request.timeout = requestTimeout;
    request.maxBodySize = kMaxPriceResponseBodySize;

    const HttpResponse response = co_await sendPriceRequest(http, std::move(request));
    // A request that got no answer is logged as an error, while a status other than 200 goes only
    // to the diagnostics below.
    if (!response.answered()) {
        Logger::error(QStringLiteral("Birdeye: multi_price failed: ") + priceFailureText(response));
        co_return result;
    }
    try {
        if (response.status != 200) {
            qCDebug(lcPriceDiagnostics) << "Birdeye: multi_price HTTP" << response.status;
            co_return result;
        }
        const QJsonDocument document = response.json();
        if (!document.isObject()) co_return result;
        const QJsonObject body = document.object();
        const QJsonValue data = body.value(QLatin1String("data"));
        // success must be the JSON boolean true; the text "true" or the number 1 is refused.
        if (body.value(QLatin1String("success")) != QJsonValue(true) || !data.isObject()) co_return result;

        // Age counts from the arrival of the answer, so time spent waiting for it does not shorten
        // the life of the new entries.
        const qint64 answeredAt = Clock::instance().monotonicMs();
        int answered = 0;
        const QJsonObject entries = data.toObject();
        // Only the mints asked for: an answer naming others would otherwise fill the cache
        // (and the caller's result) with prices nobody requested.
        const QSet<QString> asked(toFetch.cbegin(), toFetch.cend());
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            // Keys must match in exact case. A mint whose entry is null or unusable is not
            // remembered as unpriced, so the next call asks for it again.
            if (!asked.contains(it.key()) || !it.value().isObject()) continue;
            if (std::optional<BirdeyePrice> price = parsePrice(it.key(), it.value().toObject())) {
                // The result is filled separately from the bounded cache: a call that fetches 600
                // prices returns all 600 although only 512 stay cached.
                storeBounded(*cache, it.key(), CachedPrice{*price, answeredAt});
                result.insert(it.key(), *price);
                ++answered;
            }
        }
        qCDebug(lcPriceDiagnostics).noquote()
            << QStringLiteral("Birdeye: multi_price fetched %1/%2 prices").arg(answered).arg(toFetch.size());
        co_return result;
    } catch (const std::exception& error) {
        Logger::error(QStringLiteral("Birdeye: multi_price failed: ") + QString::fromUtf8(error.what()));
        co_return result;
    }
}

} // namespace corvane::price
