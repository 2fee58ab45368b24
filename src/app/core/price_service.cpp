/*
 * Fetches spot prices of native coins and tokens and holds the caches, cool-down and log times
 * that all instances share. Public calls copy their settings into a CallContext and run
 * nativeSnapshots or tokenSnapshots. Tokens on Solana chains go to Jupiter, then DexScreener;
 * other supported chains go to CoinGecko in batches, with DexScreener filling gaps in USD. Each
 * path sorts its identifiers into a cache key, tries a fresh entry, then checks the cool-down, and
 * only then uses the network. A failed CoinGecko request yields the stale entry under its key,
 * except that a refused batch is split first.
 */
#include "core/price_service.h"

#include "core/price/coingecko_api_config.h"
#include "core/price/price_api_hosts.h"
#include "core/price/price_diagnostics.h"
#include "core/price/price_json.h"
#include "core/price/price_service_state.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "utils/log_redactor.h"

#include <QJsonArray>
#include <QLocale>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <exception>

namespace corvane {

namespace price_detail {

// Created on first use and kept until the program ends. Its maps are changed without a lock, so
// calls have to stay on one thread.
SharedState& shared()
{
    static SharedState state;
    return state;
}

// Cache ages, the cool-down and log windows are all measured on this clock, so a change of the
// system time neither expires entries nor prolongs a cool-down.
qint64 monotonicNow() { return Clock::instance().monotonicMs(); }

bool isRateLimitedCooldownActive()
{
    auto& state = shared();
    if (!state.cooldownDeadlineMs) return false;
    // The deadline itself still counts as cooling down: with a deadline of 60000 the check is true
    // at 60000, and at 60001 it clears the deadline and returns false.
    if (monotonicNow() > *state.cooldownDeadlineMs) {
        state.cooldownDeadlineMs.reset();
        return false;
    }
    return true;
}

void markRateLimited(const QString& context)
{
    // Counted from now each time, so a 429 answering a request that was already under way pushes
    // the deadline further out. Using the same length as the log window keeps repeated 429s within
    // it to one line.
    shared().cooldownDeadlineMs = monotonicNow() + PriceService::kRateLimitCooldownMs;
    logThrottled(QStringLiteral("coingecko_rate_limited"),
                 QStringLiteral("CoinGecko rate-limited (HTTP 429) during %1. Cooldown %2s.")
                     .arg(context)
                     .arg(PriceService::kRateLimitCooldownMs / 1000),
                 PriceService::kRateLimitCooldownMs);
}

void logThrottled(const QString& key, const QString& message, qint64 windowMs)
{
    auto& log = shared().lastErrorLogAtByKey;
    const qint64 now = monotonicNow();
    const auto last = log.constFind(key);
    // A suppressed line does not renew the window: after a line at 5000 with a window of 1000,
    // calls up to 5999 are dropped and one at 6000 is written.
    if (last != log.cend() && now - *last < windowMs) return;
    // Recorded whether or not the logging category is enabled, so lastDiagnosticAtMs also works
    // with diagnostics off.
    log.insert(key, now);
    logDiagnostic(message);
}

void logDiagnostic(const QString& message)
{
    // Every diagnostic of this code passes through the redactor here. qCDebug evaluates its
    // arguments only when the category is enabled, so redaction costs nothing otherwise.
    qCDebug(lcPriceDiagnostics).noquote() << LogRedactor::sanitize(message);
}

// Goes through sendPriceRequest, so a transport that throws arrives as a response for which
// answered() is false. Callers must test that before they look at the status.
QCoro::Task<HttpResponse> sendCoinGecko(CallContext context, QByteArray encodedTail)
{
    auto responseTask = sendPriceRequest(
        context.http, priceGetRequest(CoinGeckoApiConfig::requestUrl(encodedTail), context.coinGeckoTimeout,
                                      CoinGeckoApiConfig::requestHeaders()));
    HttpResponse response = co_await std::move(responseTask);
    co_return response;
}

} // namespace price_detail

namespace {

using namespace price_detail;

// Written in upper case because fetchDexScreenerPrice upper-cases the quote symbol before looking
// it up here.
const QStringList& preferredQuoteSymbols()
{
    static const QStringList symbols = {QStringLiteral("USDT"), QStringLiteral("USDC"), QStringLiteral("WETH"),
                                        QStringLiteral("WBNB"), QStringLiteral("DAI")};
    return symbols;
}

// " USD " becomes "usd". Cache keys, the field names read from CoinGecko's answers and the
// comparisons with "usd" all rely on this form.
QString normalizedCurrency(const QString& currency) { return currency.trimmed().toLower(); }

// Works after an entry has expired because TimedCache never removes one on reading; an entry
// pushed out by capacity, or never stored, gives an empty map.
PriceSnapshotMap staleSnapshotsOrEmpty(const QString& key)
{
    return shared().snapshotCache.readStale(key).value_or(PriceSnapshotMap{});
}

QString httpStatusText(int status) { return QString::number(status); }

QString malformedBodyText() { return QStringLiteral("FormatException: the answer is not a JSON object"); }

// The best market of one token on its chain's DexScreener pairs, in USD.
QCoro::Task<std::optional<double>> fetchDexScreenerPrice(CallContext context, QString address, qint64 chainId)
{
    const QUrl url = priceApiUrl(PriceApiHosts::current().dexScreener,
                                 QByteArrayLiteral("/latest/dex/tokens/") + urlComponent(address));
    auto responseTask = sendPriceRequest(context.http, priceGetRequest(url, context.dexScreenerTimeout));
    const HttpResponse response = co_await std::move(responseTask);
    if (!response.answered() || response.status != 200) co_return std::nullopt;
    const QJsonDocument document = response.json();
    if (!document.isObject()) co_return std::nullopt;
    const QJsonValue pairs = document.object().value(QLatin1String("pairs"));
    if (!pairs.isArray() || pairs.toArray().isEmpty()) co_return std::nullopt;
    const std::optional<QString> chain = PriceService::dexScreenerChain(chainId);
    if (!chain) co_return std::nullopt;

    std::optional<QJsonObject> best;
    bool bestPreferred = false;
    double bestLiquidity = 0;
    for (const QJsonValue& value : pairs.toArray()) {
        if (!value.isObject()) continue;
        const QJsonObject pair = value.toObject();
        // An address alone does not name a chain, so a pair on another chain must not set the
        // price.
        if (pair.value(QLatin1String("chainId")).toString().toLower() != *chain) continue;
        const QString quote =
            pair.value(QLatin1String("quoteToken")).toObject().value(QLatin1String("symbol")).toString().toUpper();
        const bool preferred = preferredQuoteSymbols().contains(quote);
        // A pair without a liquidity figure counts as 0. It can still win when nothing better is
        // listed.
        const double liquidity =
            jsonNumber(pair.value(QLatin1String("liquidity")).toObject().value(QLatin1String("usd"))).value_or(0);
        // Quote rank comes before size: a USDC pair with 5,000 of liquidity beats a pair in an
        // unlisted quote with 90,000. Within the same rank the larger one wins, and on a tie the
        // pair listed first stays.
        if (!best || (preferred && !bestPreferred) || (preferred == bestPreferred && liquidity > bestLiquidity)) {
            best = pair;
            bestPreferred = preferred;
            bestLiquidity = liquidity;
        }
    }
    if (!best) co_return std::nullopt;
    // The best market decides; a better-priced but worse market is not a fallback for it.
    const std::optional<double> price = jsonDecimal(best->value(QLatin1String("priceUsd")));
    if (!isPositivePrice(price)) co_return std::nullopt;
    logDiagnostic(QStringLiteral("DEX Screener fallback for ") + address + QStringLiteral(": ")
                  + QString::number(*price, 'g', QLocale::FloatingPointShortest));
    co_return price;
}

// Returns the mints Jupiter gave a positive price for, under the letter case of the answer. All
// failures give an empty map rather than stale data, and solanaTokenSnapshots then asks
// DexScreener for whatever is absent.
QCoro::Task<PriceSnapshotMap> fetchJupiterPrices(CallContext context, QStringList mints)
{
    if (mints.isEmpty()) co_return {};
    const QUrl url = priceApiUrl(PriceApiHosts::current().jupiter,
                                 QByteArrayLiteral("/price/v2?ids=") + priceUrlList(mints));
    auto responseTask = sendPriceRequest(context.http, priceGetRequest(url, context.jupiterTimeout));
    const HttpResponse response = co_await std::move(responseTask);
    if (!response.answered() || response.status != 200) co_return {};
    const QJsonDocument document = response.json();
    if (!document.isObject()) co_return {};
    const QJsonValue data = document.object().value(QLatin1String("data"));
    if (!data.isObject()) co_return {};
    const qint64 fetchedAt = monotonicNow();
    PriceSnapshotMap result;
    const QJsonObject entries = data.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!it.value().isObject()) continue;
        const QJsonObject entry = it.value().toObject();
        const std::optional<double> price = jsonDecimal(entry.value(QLatin1String("price")));
        if (!isPositivePrice(price)) continue;
        result.insert(it.key(),
                      TokenPriceSnapshot{price, jsonDecimal(entry.value(QLatin1String("priceChange24h"))), fetchedAt});
    }
    co_return result;
}

QCoro::Task<PriceSnapshotMap> fetchBatch(CallContext context, QString platform, QString currency, QStringList batch)
{
    // The "token_batch" prefix keeps these entries apart from the whole-list entries of
    // tokenSnapshots. Both can cover the same addresses, but the latter may also contain
    // DexScreener prices.
    const QString key = PriceService::buildCacheKey(QStringLiteral("token_batch"), platform, currency, batch);
    if (auto fresh = shared().snapshotCache.readFresh(key, PriceService::kSnapshotLifetimeMs, monotonicNow())) {
        co_return *fresh;
    }
    if (isRateLimitedCooldownActive()) co_return staleSnapshotsOrEmpty(key);

    auto responseTask = sendCoinGecko(
        context, QByteArrayLiteral("/simple/token_price/") + urlComponent(platform)
                     + QByteArrayLiteral("?contract_addresses=") + priceUrlList(batch)
                     + QByteArrayLiteral("&vs_currencies=") + urlComponent(currency)
                     + QByteArrayLiteral("&include_24hr_change=true"));
    const HttpResponse response = co_await std::move(responseTask);
    if (!response.answered()) {
        logThrottled(QStringLiteral("token_price_exception"), priceFailureText(response));
        co_return staleSnapshotsOrEmpty(key);
    }
    if (response.status == 429) {
        markRateLimited(QStringLiteral("token_price"));
        co_return staleSnapshotsOrEmpty(key);
    }
    if (response.status == 400 && batch.size() > 1) {
        // CoinGecko refuses a whole batch for one address it does not like: halving isolates it.
        const qsizetype half = batch.size() / 2;
        // Four addresses with the third refused become 2 and 2, and the second pair then 1 and 1.
        // A lone refused address no longer meets the size test and ends in the branch for other
        // statuses below, which ends the recursion.
        auto joinedTask = fetchBatch(context, platform, currency, batch.mid(0, half));
        PriceSnapshotMap joined = co_await std::move(joinedTask);
        // The halves run one after the other on purpose of the cool-down: if the first meets a
        // 429, the second sees the cool-down and returns cached data without a request.
        auto secondTask = fetchBatch(context, platform, currency, batch.mid(half));
        const PriceSnapshotMap second = co_await std::move(secondTask);
        joined.insert(second);
        // Stored under the key of the undivided batch, so a repeat within the lifetime does not go
        // through the splitting again.
        shared().snapshotCache.write(key, joined, monotonicNow());
        co_return joined;
    }
    if (response.status != 200) {
        logThrottled(QStringLiteral("token_price_http_") + httpStatusText(response.status),
                     QStringLiteral("Token price fetch failed with HTTP ") + httpStatusText(response.status));
        co_return staleSnapshotsOrEmpty(key);
    }
    const QJsonDocument document = response.json();
    if (!document.isObject()) {
        logThrottled(QStringLiteral("token_price_exception"), malformedBodyText());
        co_return staleSnapshotsOrEmpty(key);
    }
    const qint64 fetchedAt = monotonicNow();
    // For "usd" the answer holds the price under "usd" and the change under "usd_24h_change".
    const QString changeKey = currency + QStringLiteral("_24h_change");
    PriceSnapshotMap result;
    const QJsonObject body = document.object();
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (!it.value().isObject()) continue;
        const QJsonObject entry = it.value().toObject();
        // Lower case matches the addresses tokenSnapshots looks up. A missing figure stays an
        // empty optional instead of 0, so an entry can carry a change without a price and still be
        // seen as a gap.
        result.insert(it.key().toLower(),
                      TokenPriceSnapshot{jsonNumber(entry.value(currency)), jsonNumber(entry.value(changeKey)), fetchedAt});
    }
    shared().snapshotCache.write(key, result, monotonicNow());
    co_return result;
}

QCoro::Task<PriceSnapshotMap> solanaTokenSnapshots(CallContext context, qint64 chainId, QList<TokenModel> tokens,
                                                   QString currency)
{
    QStringList mints;
    for (const TokenModel& token : tokens) {
        // Only trimmed, not lower-cased: Solana addresses are case-sensitive, and another letter
        // case would name a different mint.
        const QString mint = token.address.trimmed();
        if (!token.isNative && !mint.isEmpty()) mints.append(mint);
    }
    mints.removeDuplicates();
    // Sorting makes the key independent of the order of the wallet's tokens, so the same set finds
    // the same entry.
    std::sort(mints.begin(), mints.end());
    if (mints.isEmpty()) co_return {};
    // Jupiter and DexScreener answer in USD only; another currency would get USD figures.
    if (currency != QLatin1String("usd")) co_return {};

    const QString key = QStringLiteral("token:solana:") + currency + u':' + mints.join(u',');
    if (auto fresh = shared().snapshotCache.readFresh(key, PriceService::kSnapshotLifetimeMs, monotonicNow())) {
        co_return *fresh;
    }
    if (isRateLimitedCooldownActive()) co_return staleSnapshotsOrEmpty(key);

    PriceSnapshotMap result = co_await fetchJupiterPrices(context, mints);
    for (const QString& mint : mints) {
        const auto earlier = result.constFind(mint);
        const bool priced = earlier != result.cend() && isPositivePrice(earlier->price);
        if (priced) continue;
        const std::optional<double> change = earlier != result.cend() ? earlier->priceChange24h : std::nullopt;
        // Mints left unpriced by Jupiter are asked one at a time, each with its own request. One
        // that fails here too stays absent from the result.
        const std::optional<double> price = co_await fetchDexScreenerPrice(context, mint, chainId);
        if (price) result.insert(mint, TokenPriceSnapshot{price, change, monotonicNow()});
    }
    shared().snapshotCache.write(key, result, monotonicNow());
    co_return result;
}

QCoro::Task<PriceSnapshotMap> tokenSnapshots(CallContext context, qint64 chainId, QList<TokenModel> tokens,
                                             QString rawCurrency)
{
    const QString currency = normalizedCurrency(rawCurrency);
    if (currency.isEmpty()) co_return {};
    if (PriceService::isSolanaChainId(chainId)) {
        co_return co_await solanaTokenSnapshots(context, chainId, std::move(tokens), currency);
    }

    // Requires the whole text to be "0x" and 40 hex digits, 42 characters in all. Anything else is
    // dropped before it can get a batch refused.
    static const QRegularExpression evmAddress(QRegularExpression::anchoredPattern(QStringLiteral("0x[0-9a-fA-F]{40}")));
    QStringList addresses;
    for (const TokenModel& token : tokens) {
        // Lower-casing lets removeDuplicates merge spellings that differ only in checksum case and
        // makes the lookups below match the keys fetchBatch returns.
        if (!token.isNative && evmAddress.match(token.address).hasMatch()) addresses.append(token.address.toLower());
    }
    addresses.removeDuplicates();
    std::sort(addresses.begin(), addresses.end());
    if (addresses.isEmpty()) co_return {};
    const std::optional<QString> platform = PriceService::coinGeckoPlatform(chainId);
    if (!platform) co_return {};

    const QString key = PriceService::buildCacheKey(QStringLiteral("token"), *platform, currency, addresses);
    if (auto fresh = shared().snapshotCache.readFresh(key, PriceService::kSnapshotLifetimeMs, monotonicNow())) {
        co_return *fresh;
    }
    if (isRateLimitedCooldownActive()) co_return staleSnapshotsOrEmpty(key);

    PriceSnapshotMap result;
    // The addresses are sorted, so the same set is cut into the same batches and finds their cache
    // entries again. mid() shortens the last batch when fewer addresses remain.
    for (qsizetype start = 0; start < addresses.size(); start += PriceService::kTokenBatchSize) {
        auto fetchBatchTask = fetchBatch(context, *platform, currency, addresses.mid(start, PriceService::kTokenBatchSize));
        const PriceSnapshotMap batch = co_await std::move(fetchBatchTask);
        result.insert(batch);
    }

    // DexScreener prices are USD: in another currency the gaps stay for the caller's own
    // fallback, which converts.
    if (currency == QLatin1String("usd")) {
        int requests = 0;
        for (const QString& address : addresses) {
            const auto earlier = result.constFind(address);
            // An absent entry, an entry without a price and a price of 0 all count as not priced.
            const bool gap = earlier == result.cend() || !earlier->price || *earlier->price == 0;
            if (!gap) continue;
            // The limit counts requests, not successes, so failed lookups use it up as well. Gaps
            // after it, in address order, stay as CoinGecko left them.
            if (requests >= PriceService::kMaxDexScreenerGapRequests) break;
            ++requests;
            // Only the price is replaced; a 24-hour change CoinGecko did report is kept beside the
            // DexScreener price.
            const std::optional<double> change = earlier != result.cend() ? earlier->priceChange24h : std::nullopt;
            const std::optional<double> price = co_await fetchDexScreenerPrice(context, address, chainId);
            if (price) result.insert(address, TokenPriceSnapshot{price, change, monotonicNow()});
        }
    }

    shared().snapshotCache.write(key, result, monotonicNow());
    co_return result;
}

QCoro::Task<PriceSnapshotMap> nativeSnapshots(CallContext context, QList<ChainModel> chains, QString rawCurrency)
{
    const QString currency = normalizedCurrency(rawCurrency);
    if (currency.isEmpty()) co_return {};
    QStringList ids;
    for (const ChainModel& chain : chains) {
        if (chain.coingeckoId && !chain.coingeckoId->isEmpty()) ids.append(*chain.coingeckoId);
    }
    // Chains may share one coin: two chains that both name "ethereum" lead to one id in the
    // request and one entry in the result.
    ids.removeDuplicates();
    std::sort(ids.begin(), ids.end());
    if (ids.isEmpty()) co_return {};

    // Ids "ethereum" and "binancecoin" in "usd" give "native:usd:binancecoin,ethereum", whichever
    // chain came first.
    const QString key = QStringLiteral("native:") + currency + u':' + ids.join(u',');
    if (auto fresh = shared().snapshotCache.readFresh(key, PriceService::kSnapshotLifetimeMs, monotonicNow())) {
        co_return *fresh;
    }
    if (isRateLimitedCooldownActive()) co_return staleSnapshotsOrEmpty(key);

    auto responseTask = sendCoinGecko(
        context, QByteArrayLiteral("/simple/price?ids=") + priceUrlList(ids) + QByteArrayLiteral("&vs_currencies=")
                     + urlComponent(currency) + QByteArrayLiteral("&include_24hr_change=true"));
    const HttpResponse response = co_await std::move(responseTask);
    if (!response.answered()) {
        logThrottled(QStringLiteral("native_price_exception"), priceFailureText(response));
        co_return staleSnapshotsOrEmpty(key);
    }
    if (response.status == 429) {
        markRateLimited(QStringLiteral("native_price"));
        co_return staleSnapshotsOrEmpty(key);
    }
    if (response.status != 200) {
        logThrottled(QStringLiteral("native_price_http_") + httpStatusText(response.status),
                     QStringLiteral("Native price fetch failed with HTTP ") + httpStatusText(response.status));
        co_return staleSnapshotsOrEmpty(key);
    }
    const QJsonDocument document = response.json();
    if (!document.isObject()) {
        logThrottled(QStringLiteral("native_price_exception"), malformedBodyText());
        co_return staleSnapshotsOrEmpty(key);
    }
    const qint64 fetchedAt = monotonicNow();
    const QString changeKey = currency + QStringLiteral("_24h_change");
    const QJsonObject body = document.object();
    PriceSnapshotMap result;
    // Walks the requested ids rather than the answer, so the result has no other keys. An id the
    // answer lacks is left out, while one without a figure is kept with an empty price.
    for (const QString& id : ids) {
        const QJsonValue value = body.value(id);
        if (!value.isObject()) continue;
        const QJsonObject entry = value.toObject();
        result.insert(id, TokenPriceSnapshot{jsonNumber(entry.value(currency)), jsonNumber(entry.value(changeKey)),
                                             fetchedAt});
    }
    shared().snapshotCache.write(key, result, monotonicNow());
    co_return result;
}

quint32 addressListHash(const QStringList& addresses)
{
    // FNV-1a over the ordered list, with a separator so ["ab","c"] and ["a","bc"] differ.
    quint32 hash = 2166136261u;
    for (const QString& address : addresses) {
        for (const char byte : address.toUtf8()) {
            hash ^= static_cast<quint8>(byte);
            hash *= 16777619u;
        }
        // The byte 0xff does not occur in UTF-8, so no address can contain the separator. The hash
        // depends on the order of the list, which is why callers sort first; the multiplication
        // wraps at 32 bits by definition.
        hash ^= 0xffu;
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

PricePoint PricePoint::fromMs(qint64 timeMs, double value)
{
    // The one-argument form of fromMSecsSinceEpoch yields a date-time in local time.
    return PricePoint{QDateTime::fromMSecsSinceEpoch(timeMs), value};
}

PriceService::PriceService(HttpClient* httpClient) : m_http(httpClient) {}

namespace {
// The time-outs are copied as well, so changing them on the service affects later calls, not one
// already running.
CallContext contextOf(HttpClient* http, const PriceService& service)
{
    // Without a client of its own the service uses whichever process-wide client is installed
    // when the call starts, so a client installed later is never missed nor left dangling.
    return CallContext{http ? http : &HttpClient::instance(), service.coinGeckoTimeout, service.jupiterTimeout, service.dexScreenerTimeout,
                       service.binanceTimeout};
}
} // namespace

QCoro::Task<PriceSnapshotMap> PriceService::getNativePriceSnapshots(QList<ChainModel> chains, QString vsCurrency)
{
    // This is a plain function returning the inner task, so the service is read before the call
    // returns and the running coroutine holds no pointer to it.
    return nativeSnapshots(contextOf(m_http, *this), std::move(chains), std::move(vsCurrency));
}

QCoro::Task<PriceSnapshotMap> PriceService::getTokenPriceSnapshots(qint64 chainId, QList<TokenModel> tokens,
                                                                   QString currency)
{
    return tokenSnapshots(contextOf(m_http, *this), chainId, std::move(tokens), std::move(currency));
}

// The name goes into both the request path and the cache key. Outside Solana, a chain without one
// gets an empty map from tokenSnapshots before any request is made.
std::optional<QString> PriceService::coinGeckoPlatform(qint64 chainId)
{
    switch (chainId) {
    case 1: return QStringLiteral("ethereum");
    case 10: return QStringLiteral("optimistic-ethereum");
    case 56: return QStringLiteral("binance-smart-chain");
    case 137: return QStringLiteral("polygon-pos");
    case 8453: return QStringLiteral("base");
    case 42161: return QStringLiteral("arbitrum-one");
    default: return std::nullopt;
    }
}

// These names are compared with the lower-cased "chainId" of each pair, so they have to be lower
// case themselves.
std::optional<QString> PriceService::dexScreenerChain(qint64 chainId)
{
    switch (chainId) {
    case 1: return QStringLiteral("ethereum");
    case 10: return QStringLiteral("optimism");
    case 56: return QStringLiteral("bsc");
    case 137: return QStringLiteral("polygon");
    case 250: return QStringLiteral("fantom");
    case 8453: return QStringLiteral("base");
    case 42161: return QStringLiteral("arbitrum");
    case 43114: return QStringLiteral("avalanche");
    case 101:
    case 103:
    case 100002: return QStringLiteral("solana");
    default: return std::nullopt;
    }
}

// Must agree with the "solana" cases of dexScreenerChain: an id listed only here would reach the
// Solana path, but its DexScreener fallback would find no chain name and price nothing.
bool PriceService::isSolanaChainId(qint64 chainId) { return chainId == 101 || chainId == 103 || chainId == 100002; }

QString PriceService::buildCacheKey(const QString& prefix, const QString& platform, const QString& currency,
                                    const QStringList& addresses)
{
    const QString head = prefix + u':' + platform + u':' + currency + u':';
    if (addresses.isEmpty()) return head + QStringLiteral("empty");
    // Up to 20 addresses are spelled out. From 21 on the key holds the hash in hex, the count and
    // the first and last address, which keeps it short; the added parts tell apart most lists
    // whose 32-bit hashes happen to match.
    if (addresses.size() <= 20) return head + addresses.join(u',');
    return head + QString::number(addressListHash(addresses), 16) + u':' + QString::number(addresses.size()) + u':'
        + addresses.first() + u':' + addresses.last();
}

// The state outlives every service instance, so a new instance alone would still see earlier cache
// entries and a running cool-down.
void PriceService::resetSharedStateForTests()
{
    auto& state = shared();
    state.snapshotCache.clear();
    state.chartCache.clear();
    state.lastErrorLogAtByKey.clear();
    state.cooldownDeadlineMs.reset();
}

// The time is on the monotonic clock, comparable with monotonicNow() but not with a date. Keys are
// those passed to logThrottled, such as "token_price_http_500".
std::optional<qint64> PriceService::lastDiagnosticAtMs(const QString& key)
{
    const auto& log = shared().lastErrorLogAtByKey;
    const auto it = log.constFind(key);
    if (it == log.cend()) return std::nullopt;
    return *it;
}

// May return a deadline that has already passed, since only isRateLimitedCooldownActive clears it.
std::optional<qint64> PriceService::cooldownDeadlineMs() { return shared().cooldownDeadlineMs; }

// Expired entries are counted too, because they stay in the cache as stale data.
qsizetype PriceService::snapshotCacheSize() { return shared().snapshotCache.size(); }

qsizetype PriceService::chartCacheSize() { return shared().chartCache.size(); }

} // namespace corvane
