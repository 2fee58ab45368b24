// Price charts of PriceService: CoinGecko market charts with memory, disk and candle fallbacks.

#include "core/price/coingecko_api_config.h"
#include "core/price/price_api_hosts.h"
#include "core/price/price_json.h"
#include "core/price/price_service_state.h"
#include "core/price_service.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

using namespace price_detail;

// Each stored chart has its own preferences entry under this prefix plus its memory cache key, and
// a separate list under the index key holds those cache keys, most recently written first. The
// list is what bounds the disk cache: an entry whose key is not in it is never picked for
// eviction, so code that adds or removes an entry has to update both.
const QString kChartEntryPrefix = QStringLiteral("wallet.price_cache.chart.entry.v1.");
const QString kChartIndexKey = QStringLiteral("wallet.price_cache.chart.index.v1");

// A stored chart of 140 points is a few kilobytes; anything far larger was not written here.
constexpr qsizetype kMaxChartEntryTextLength = 256 * 1024;
// QDateTime's range, rounded down: times beyond it cannot be points.
constexpr double kMaxPointTimeMs = 8.0e15;
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

// Compares exactly, so the caller must pass the address trimmed and in lower case, as tokenChart
// does; a checksummed mixed-case address would not match.
std::optional<QString> coinIdOfChain1Contract(const QString& address)
{
    if (address == QLatin1String("0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2")) return QStringLiteral("ethereum");
    if (address == QLatin1String("0x2260fac5e5542a773aa44fbcfedf7c193bc2c599")) return QStringLiteral("bitcoin");
    return std::nullopt;
}

// Like the lookup above, this expects a trimmed lower-case address. It says nothing about the
// currency: the flat chart is right only for "usd", which tokenChart checks itself.
bool isChain1UsdStablecoin(const QString& address)
{
    return address == QLatin1String("0x6b175474e89094c44da98b954eedeac495271d0f")
        || address == QLatin1String("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48")
        || address == QLatin1String("0xdac17f958d2ee523a2206206994597c13d831ec7");
}

// Maps a CoinGecko coin id to its USDT trading pair, for example "avalanche-2" to "AVAXUSDT". A
// coin missing from the table has no candle fallback, and fetchBinanceChart then ends with an
// empty chart before sending anything. The table is built once, on the first call.
std::optional<QString> klinesSymbol(const QString& coinId)
{
    static const QHash<QString, QString> symbols = {
        {QStringLiteral("bitcoin"), QStringLiteral("BTCUSDT")},
        {QStringLiteral("ethereum"), QStringLiteral("ETHUSDT")},
        {QStringLiteral("solana"), QStringLiteral("SOLUSDT")},
        {QStringLiteral("binancecoin"), QStringLiteral("BNBUSDT")},
        {QStringLiteral("ripple"), QStringLiteral("XRPUSDT")},
        {QStringLiteral("cardano"), QStringLiteral("ADAUSDT")},
        {QStringLiteral("avalanche-2"), QStringLiteral("AVAXUSDT")},
        {QStringLiteral("matic-network"), QStringLiteral("MATICUSDT")},
        {QStringLiteral("chainlink"), QStringLiteral("LINKUSDT")},
        {QStringLiteral("uniswap"), QStringLiteral("UNIUSDT")},
        {QStringLiteral("dogecoin"), QStringLiteral("DOGEUSDT")},
        {QStringLiteral("shiba-inu"), QStringLiteral("SHIBUSDT")},
        {QStringLiteral("litecoin"), QStringLiteral("LTCUSDT")},
        {QStringLiteral("polkadot"), QStringLiteral("DOTUSDT")},
        {QStringLiteral("cosmos"), QStringLiteral("ATOMUSDT")},
        {QStringLiteral("near"), QStringLiteral("NEARUSDT")},
        {QStringLiteral("aptos"), QStringLiteral("APTUSDT")},
        {QStringLiteral("sui"), QStringLiteral("SUIUSDT")},
    };
    const auto it = symbols.constFind(coinId);
    if (it == symbols.cend()) return std::nullopt;
    return *it;
}

QString nativeChartKey(const QString& coinId, int days, const QString& currency)
{
    // Concatenated, not formatted: a coin id or address holding "%1" must not shift the parts.
    return QStringLiteral("chart:native:") + coinId + u':' + QString::number(days) + u':' + currency;
}

// Gives keys such as "chart:token:ethereum:0xabc:30:eur". The caller passes the address and
// currency already normalized, so spellings that differ only in case or outer spaces share one
// cached chart.
QString tokenChartKey(const QString& platform, const QString& address, int days, const QString& currency)
{
    return QStringLiteral("chart:token:") + platform + u':' + address + u':' + QString::number(days) + u':' + currency;
}

// The currency is fixed in the prefix because tokenChart gets here for "usd" only. The separate
// prefix keeps these generated charts apart from fetched ones.
QString stableChartKey(const QString& address, int days)
{
    return QStringLiteral("chart:stable:usd:") + address + u':' + QString::number(days);
}

// The lower bound also rejects the 0 that fetchBinanceChart puts in for a close it could not read.
bool isUsablePointValue(double value) { return std::isfinite(value) && value > 0; }

// --- disk cache -------------------------------------------------------------------------

PreferencesStore* chartStore() { return PreferencesStore::isInstalled() ? &PreferencesStore::instance() : nullptr; }

// Returns before writing when the key is not listed, so the index is rewritten only when it
// changes.
void removeFromChartDiskIndex(PreferencesStore& store, const QString& key)
{
    std::optional<QStringList> index = store.getStringList(kChartIndexKey);
    if (!index || index->isEmpty()) return;
    const qsizetype at = index->indexOf(key);
    if (at < 0) return;
    index->removeAt(at);
    store.setStringList(kChartIndexKey, *index);
}

// Removes both halves of a stored chart. Dropping only the entry would leave its key holding one
// of the 48 index places.
void removeChartDiskEntry(PreferencesStore& store, const QString& key)
{
    store.remove(kChartEntryPrefix + key);
    removeFromChartDiskIndex(store, key);
}

// Moves the key to the front and evicts from the back. Only writes come through here, reads do
// not, so the charts dropped are the ones written longest ago, not the ones read longest ago. With
// 48 keys listed, a new one makes 49; the first 48 stay and the last key loses its entry.
// Rewriting a listed key removes it first, so the count stays the same and nothing is evicted.
void touchChartDiskIndex(PreferencesStore& store, const QString& key)
{
    QStringList index = store.getStringList(kChartIndexKey).value_or(QStringList{});
    const qsizetype at = index.indexOf(key);
    if (at >= 0) index.removeAt(at);
    index.prepend(key);
    if (index.size() <= PriceService::kChartDiskIndexLimit) {
        store.setStringList(kChartIndexKey, index);
        return;
    }
    const QStringList kept = index.first(PriceService::kChartDiskIndexLimit);
    const QStringList dropped = index.mid(PriceService::kChartDiskIndexLimit);
    store.setStringList(kChartIndexKey, kept);
    for (const QString& old : dropped) {
        // A key listed twice may still be among the kept ones; its entry stays then.
        if (!kept.contains(old)) store.remove(kChartEntryPrefix + old);
    }
}

void writeChartDiskCache(const QString& key, const PriceChart& points)
{
    try {
        PreferencesStore* store = chartStore();
        if (!store) return;
        const PriceChart kept = PriceService::sanitizeChartPointsForStorage(points);
        // A single point makes no chart, and the reader refuses fewer than two as well. Returning
        // here leaves an earlier, fuller entry under the same key in place.
        if (kept.size() < 2) return;
        QJsonArray stored;
        // Points are stored as [milliseconds, value] pairs, the same shape as CoinGecko's
        // "prices", with the time in UTC epoch milliseconds so that a change of the local time
        // zone does not shift them.
        for (const PricePoint& point : kept) stored.append(QJsonArray{QJsonValue(point.timeMs()), point.value});
        const QJsonObject entry{{QStringLiteral("v"), 1},
                                {QStringLiteral("ts"), QJsonValue(Clock::instance().nowMs())},
                                {QStringLiteral("p"), stored}};
        store->setString(kChartEntryPrefix + key, QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
        touchChartDiskIndex(*store, key);
    } catch (...) {
        // The chart was already answered; a copy that could not be kept changes nothing for it.
    }
}

// Gives back a chart of at least two usable points, or nothing. Entries that are not an object,
// are over 14 days old or lack the point array are deleted along with their index key; the
// remaining misses leave the store as it is.
std::optional<PriceChart> readChartDiskCache(const QString& key)
{
    try {
        PreferencesStore* store = chartStore();
        if (!store) return std::nullopt;
        const std::optional<QString> text = store->getString(kChartEntryPrefix + key);
        if (!text || text->isEmpty() || text->size() > kMaxChartEntryTextLength) return std::nullopt;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) return std::nullopt;
        if (!document.isObject()) {
            removeChartDiskEntry(*store, key);
            return std::nullopt;
        }
        const QJsonObject entry = document.object();
        const QJsonValue writtenAt = entry.value(QLatin1String("ts"));
        const double ageMs = double(Clock::instance().nowMs()) - writtenAt.toDouble();
        if (writtenAt.isDouble() && ageMs > double(PriceService::kChartDiskLifetimeMs)) {
            removeChartDiskEntry(*store, key);
            return std::nullopt;
        }
        const QJsonValue stored = entry.value(QLatin1String("p"));
        if (!stored.isArray()) {
            removeChartDiskEntry(*store, key);
            return std::nullopt;
        }
        PriceChart points;
        for (const QJsonValue& element : stored.toArray()) {
            if (!element.isArray()) continue;
            const QJsonArray pair = element.toArray();
            if (pair.size() < 2 || !pair[0].isDouble() || !pair[1].isDouble()) continue;
            const double value = pair[1].toDouble();
            if (!isUsablePointValue(value)) continue;
            const double timeMs = pair[0].toDouble();
            // The range is checked before the cast below, since converting a double outside the
            // range of qint64 is undefined behaviour. An unusable value costs only its own point,
            // but a bad time on a usable point discards the whole copy.
            if (!std::isfinite(timeMs) || std::abs(timeMs) > kMaxPointTimeMs) return std::nullopt;
            points.append(PricePoint::fromMs(static_cast<qint64>(timeMs), value));
        }
        // Sorts and filters again, so the result is oldest first whatever order the stored text
        // had. For a chart this class wrote, already at most 140 points, nothing more is thinned
        // out.
        PriceChart kept = PriceService::sanitizeChartPointsForStorage(points);
        if (kept.size() < 2) return std::nullopt;
        return kept;
    } catch (...) {
        return std::nullopt;
    }
}

// --- sources ----------------------------------------------------------------------------

// The points of a CoinGecko market chart, or nothing after a failure (logged, and a 429
// starts the cool-down). `kind` is "native" or "token".
std::optional<PriceChart> readMarketChart(const HttpResponse& response, const QString& kind)
{
    const QString exceptionKey = kind + QStringLiteral("_chart_exception");
    if (!response.answered()) {
        logThrottled(exceptionKey, priceFailureText(response));
        return std::nullopt;
    }
    if (response.status == 429) {
        markRateLimited(kind + QStringLiteral("_chart"));
        return std::nullopt;
    }
    if (response.status != 200) {
        const QString status = QString::number(response.status);
        const QString label = kind == QLatin1String("native") ? QStringLiteral("Native") : QStringLiteral("Token");
        // The status is part of the throttling key, so a run of 500s does not hide the first 404.
        logThrottled(kind + QStringLiteral("_chart_http_") + status,
                     label + QStringLiteral(" chart fetch failed with HTTP ") + status);
        return std::nullopt;
    }
    const QJsonDocument document = response.json();
    const QJsonValue prices = document.isObject() ? document.object().value(QLatin1String("prices")) : QJsonValue();
    // A missing "prices" reads as undefined and counts as a chart without points, whereas an
    // explicit null or any other type is malformed. toArray() on undefined gives an empty array,
    // so the loop below needs no extra test.
    if (!document.isObject() || !(prices.isUndefined() || prices.isArray())) {
        logThrottled(exceptionKey, QStringLiteral("FormatException: the chart answer is not a chart"));
        return std::nullopt;
    }
    PriceChart points;
    for (const QJsonValue& element : prices.toArray()) {
        if (!element.isArray()) continue;
        const QJsonArray pair = element.toArray();
        if (pair.size() <= 1) continue;
        // A missing figure is not a price of 0: the whole answer counts as malformed.
        if (!pair[0].isDouble() || !pair[1].isDouble() || !std::isfinite(pair[0].toDouble())
            || std::abs(pair[0].toDouble()) > kMaxPointTimeMs) {
            logThrottled(exceptionKey, QStringLiteral("FormatException: a chart point is not a pair of numbers"));
            return std::nullopt;
        }
        // Zero and negative values stay in the returned chart and in memory; only the disk copy
        // filters them out.
        points.append(PricePoint::fromMs(static_cast<qint64>(pair[0].toDouble()), pair[1].toDouble()));
    }
    return points;
}

// Stores its result under the key of the CoinGecko chart it stands in for, so the next call for
// that chart finds the candles as a fresh answer and sends no request. A failed request or a
// malformed candle ends in an empty chart, and nothing is cached then.
QCoro::Task<PriceChart> fetchBinanceChart(CallContext context, QString coinId, int days, QString memoryKey)
{
    const std::optional<QString> symbol = klinesSymbol(coinId);
    if (!symbol) co_return {};
    const PriceService::KlinesWindow window = PriceService::klinesWindowFor(days);
    const QUrl url = priceApiUrl(PriceApiHosts::current().binance,
                                 QByteArrayLiteral("/api/v3/klines?symbol=") + urlComponent(*symbol)
                                     + QByteArrayLiteral("&interval=") + urlComponent(window.interval)
                                     + QByteArrayLiteral("&limit=") + QByteArray::number(window.limit));
    auto responseTask = sendPriceRequest(context.http, priceGetRequest(url, context.binanceTimeout));
    const HttpResponse response = co_await std::move(responseTask);
    if (!response.answered() || response.status != 200) co_return {};
    const QJsonDocument document = response.json();
    if (!document.isArray()) co_return {};
    PriceChart points;
    for (const QJsonValue& element : document.array()) {
        const QJsonArray candle = element.toArray();
        if (!element.isArray() || candle.size() < 5 || !candle[0].isDouble()) co_return {};
        const double openedAt = candle[0].toDouble();
        if (!std::isfinite(openedAt) || std::abs(openedAt) > kMaxPointTimeMs) co_return {};
        // Field 4 of a candle is its closing price, sent as a decimal string. One that cannot be
        // read becomes 0 and is skipped on the next line, so a bad price costs one point while a
        // bad opening time rejects the whole answer.
        const double close = jsonDecimal(candle[4]).value_or(0);
        if (!isUsablePointValue(close)) continue;
        points.append(PricePoint::fromMs(static_cast<qint64>(openedAt), close));
    }
    // A chart with fewer than two points is still returned but not cached, so the next call tries
    // the sources again.
    if (points.size() >= 2) {
        shared().chartCache.write(memoryKey, points, monotonicNow());
        writeChartDiskCache(memoryKey, points);
    }
    co_return points;
}

// Memory copy of any age, then the disk copy, then (for USD coin charts) exchange candles.
QCoro::Task<PriceChart> chartFallback(CallContext context, QString key, std::optional<QString> klinesCoinId, int days,
                                      QString currency)
{
    // The stale copy is returned without being written back, so its age keeps counting and the
    // next call outside the cool-down asks CoinGecko again.
    if (auto stale = shared().chartCache.readStale(key); stale && stale->size() >= 2) co_return *stale;
    if (auto disk = readChartDiskCache(key)) {
        // Stamped with the present time, so the disk copy counts as fresh in memory for the next
        // 300,000 ms, even if it was written days ago.
        shared().chartCache.write(key, *disk, monotonicNow());
        co_return *disk;
    }
    // The candles are the USDT market: they stand in for USD charts only.
    if (klinesCoinId && currency == QLatin1String("usd")) {
        PriceChart candles = co_await fetchBinanceChart(context, *klinesCoinId, days, key);
        co_return candles;
    }
    co_return {};
}

// Tries fresh memory, then CoinGecko, then chartFallback. A success goes to memory and disk, which
// is what later fallbacks live on. " USD " and "usd" become the same key, and a blank currency
// gives an empty chart at once.
QCoro::Task<PriceChart> nativeChart(CallContext context, QString coinId, int days, QString rawCurrency)
{
    const QString currency = rawCurrency.trimmed().toLower();
    if (currency.isEmpty()) co_return {};
    const QString key = nativeChartKey(coinId, days, currency);
    // There is no size test here, unlike for the stale copy: a fresh empty chart is an answer too
    // and holds back new requests until it expires.
    if (auto fresh = shared().chartCache.readFresh(key, PriceService::kChartLifetimeMs, monotonicNow())) co_return *fresh;

    // The cool-down is shared, so a 429 on any CoinGecko call that starts it also sends charts
    // straight to the fallback. It is checked after the fresh copy, which needs no request.
    if (!isRateLimitedCooldownActive()) {
        auto responseTask = sendCoinGecko(
            context, QByteArrayLiteral("/coins/") + urlComponent(coinId)
                         + QByteArrayLiteral("/market_chart?vs_currency=") + urlComponent(currency)
                         + QByteArrayLiteral("&days=") + QByteArray::number(days));
        const HttpResponse response = co_await std::move(responseTask);
        if (std::optional<PriceChart> points = readMarketChart(response, QStringLiteral("native"))) {
            shared().chartCache.write(key, *points, monotonicNow());
            writeChartDiskCache(key, *points);
            co_return *points;
        }
    }
    PriceChart fallback = co_await chartFallback(context, key, coinId, days, currency);
    co_return fallback;
}

// Follows the same path as nativeChart, after two special cases on chain 1. Chains without a
// CoinGecko platform end in an empty chart.
QCoro::Task<PriceChart> tokenChart(CallContext context, qint64 chainId, QString contractAddress, int days,
                                   QString rawCurrency)
{
    const QString currency = rawCurrency.trimmed().toLower();
    if (currency.isEmpty()) co_return {};
    const QString address = contractAddress.trimmed().toLower();

    if (chainId == 1) {
        if (const std::optional<QString> coinId = coinIdOfChain1Contract(address)) {
            // Handing over to nativeChart makes the wrapped token share the coin's cache entries
            // and, in "usd", its candle fallback, which other tokens lack.
            PriceChart coin = co_await nativeChart(context, *coinId, days, currency);
            co_return coin;
        }
        // In any other currency these tokens go on to the CoinGecko path below, because their
        // price there moves with the exchange rate.
        if (currency == QLatin1String("usd") && isChain1UsdStablecoin(address)) {
            const QString key = stableChartKey(address, days);
            auto& cache = shared().chartCache;
            if (auto fresh = cache.readFresh(key, PriceService::kChartLifetimeMs, monotonicNow())) co_return *fresh;
            if (auto disk = readChartDiskCache(key)) {
                cache.write(key, *disk, monotonicNow());
                co_return *disk;
            }
            const PriceChart flat = PriceService::buildFlatChartPoints(days);
            cache.write(key, flat, monotonicNow());
            writeChartDiskCache(key, flat);
            co_return flat;
        }
    }

    const std::optional<QString> platform = PriceService::coinGeckoPlatform(chainId);
    if (!platform) co_return {};
    const QString key = tokenChartKey(*platform, address, days, currency);
    if (auto fresh = shared().chartCache.readFresh(key, PriceService::kChartLifetimeMs, monotonicNow())) co_return *fresh;

    if (!isRateLimitedCooldownActive()) {
        auto responseTask = sendCoinGecko(
            context, QByteArrayLiteral("/coins/") + urlComponent(*platform) + QByteArrayLiteral("/contract/")
                         + urlComponent(contractAddress) + QByteArrayLiteral("/market_chart?vs_currency=")
                         + urlComponent(currency) + QByteArrayLiteral("&days=") + QByteArray::number(days));
        const HttpResponse response = co_await std::move(responseTask);
        if (std::optional<PriceChart> points = readMarketChart(response, QStringLiteral("token"))) {
            shared().chartCache.write(key, *points, monotonicNow());
            writeChartDiskCache(key, *points);
            co_return *points;
        }
    }
    // Without a coin id the fallback stops after the memory and disk copies.
    PriceChart fallback = co_await chartFallback(context, key, std::nullopt, days, currency);
    co_return fallback;
}

} // namespace

// A plain function, not a coroutine: the client pointer and the time-outs are copied into the
// context right here, and nativeChart works on that copy without touching the instance.
QCoro::Task<PriceChart> PriceService::getNativePriceChart(QString coinId, int days, QString currency)
{
    return nativeChart(CallContext{m_http ? m_http : &HttpClient::instance(), coinGeckoTimeout, jupiterTimeout,
                                   dexScreenerTimeout, binanceTimeout},
                       std::move(coinId), days, std::move(currency));
}

QCoro::Task<PriceChart> PriceService::getTokenPriceChart(qint64 chainId, QString contractAddress, int days,
                                                         QString currency)
{
    return tokenChart(CallContext{m_http ? m_http : &HttpClient::instance(), coinGeckoTimeout, jupiterTimeout,
                                  dexScreenerTimeout, binanceTimeout},
                      chainId, std::move(contractAddress), days, std::move(currency));
}

PriceChart PriceService::sanitizeChartPointsForStorage(const PriceChart& points)
{
    PriceChart usable;
    usable.reserve(points.size());
    for (const PricePoint& point : points) {
        if (isUsablePointValue(point.value)) usable.append(point);
    }
    // Sorting comes before thinning, because the first and last places must hold the oldest and
    // newest points. The sort is stable, so points with equal times keep their given order.
    std::stable_sort(usable.begin(), usable.end(),
                     [](const PricePoint& a, const PricePoint& b) { return a.timeMs() < b.timeMs(); });
    const qsizetype n = usable.size();
    if (n <= kMaxStoredChartPoints) return usable;
    PriceChart thinned;
    thinned.reserve(kMaxStoredChartPoints);
    for (qsizetype i = 0; i < kMaxStoredChartPoints; ++i) {
        // Spreads 140 places evenly over the indexes 0 to n - 1. With n = 141 the step is 140/139:
        // place 69 lands on 69.496 and takes index 69, place 70 lands on 70.504 and takes index
        // 71, so only point 70 is left out. Since n is above 140 the step is larger than 1, and no
        // point is taken twice.
        const double position = double(i) / double(kMaxStoredChartPoints - 1) * double(n - 1);
        const qsizetype index = std::clamp<qsizetype>(static_cast<qsizetype>(std::llround(position)), 0, n - 1);
        thinned.append(usable[index]);
    }
    return thinned;
}

PriceChart PriceService::buildFlatChartPoints(int days)
{
    // Without the lower bound, 0 days would put all the points at one instant, and a negative
    // number would make them run backwards.
    const qint64 clamped = std::clamp(days, 1, 3650);
    const qint64 end = Clock::instance().nowMs();
    const qint64 span = clamped * kDayMs;
    const qint64 start = end - span;
    PriceChart points;
    points.reserve(25);
    // 24 steps need 25 points to include both ends. For 1 day the span is 86,400,000 ms and the
    // points lie 3,600,000 ms apart.
    for (int i = 0; i <= 24; ++i) {
        points.append(PricePoint::fromMs(start + std::llround(double(i) / 24.0 * double(span)), 1.0));
    }
    return points;
}

// Candles get coarser as the period grows, which keeps the count small: 1 day gives 24 hourly
// candles, 7 days give 42 of four hours (six a day), 30 days give 30 daily ones. Above 365 days
// the count stays at 365, so the chart then covers only the latest year. Zero or negative days are
// treated as one day.
PriceService::KlinesWindow PriceService::klinesWindowFor(int days)
{
    if (days <= 1) return {QStringLiteral("1h"), 24};
    if (days <= 7) return {QStringLiteral("4h"), days * 6};
    if (days <= 90) return {QStringLiteral("1d"), days};
    return {QStringLiteral("1d"), std::min(days, 365)};
}

} // namespace corvane
