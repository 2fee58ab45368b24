/*
 * Builds indicative swap quotes by arithmetic alone: the amount times the ratio of two USD prices,
 * less fixed basis points for each route profile. loadQuotes first primes the shared cache with
 * contract prices for both assets, then resolves each asset to a USD price, and applies the
 * profiles last. Price lookups degrade instead of failing, from fresh cache to contract price,
 * coin id price, stale cache and reference table, so a quote fails only when an asset ends with no
 * positive price. The cache and the rate-limit deadline are shared by all instances. Symbols must
 * be trimmed and upper-cased before they reach the helpers.
 */
#include "core/swap/coingecko_indicative_swap_quote_source.h"

#include "core/price/coingecko_api_config.h"
#include "core/price/price_api_hosts.h"
#include "core/price_service.h"
#include "core/swap/swap_diagnostics.h"
#include "models/token_model.h"
#include "platform/clock.h"

#include <QHash>
#include <QJsonObject>
#include <cmath>
#include <exception>

namespace corvane {

namespace {

struct CachedUsd {
    double usd = 0;
    qint64 fetchedAtMs = 0;  ///< Clock::monotonicMs
};

// Shared by every instance for the life of the process.
struct SharedUsdState {
    // Keyed by usdCacheKey. Entries are not removed when they go stale, because fallbackUsd still
    // serves them when asking fails.
    QHash<QString, CachedUsd> cache;
    // A monotonic deadline, unset until the first 429. Once it has passed it is simply ignored, so
    // nothing has to clear it.
    std::optional<qint64> rateLimitedUntilMs;
    PriceService prices;  // the process-wide client, resolved at each call
};

// Nothing here takes a lock, so the coroutines that read and write this state have to run on one
// thread.
SharedUsdState& shared()
{
    static SharedUsdState* state = new SharedUsdState;  // never destroyed: calls may outlive statics
    return *state;
}

qint64 monotonicNow() { return Clock::instance().monotonicMs(); }

// Fixed costs of one reference route. Both basis point figures reduce the output, but only
// impactBps is also shown as price impact. baseNetworkFeeUsd is the flat part of the fee, to which
// loadQuotes adds a share of the trade's size.
struct RouteProfile {
    const char* provider;
    const char* route;
    int spreadBps;
    int impactBps;
    double baseNetworkFeeUsd;
};

constexpr RouteProfile kProfiles[] = {
    {"Uniswap", "Uniswap V3 (0.30%)", 24, 11, 0.86},
    {"1inch", "1inch Fusion route", 19, 16, 0.79},
    {"Matcha", "0x Aggregation", 21, 14, 0.83},
};

const QStringList& stablecoinSymbols()
{
    static const QStringList symbols = {QStringLiteral("USDC"), QStringLiteral("USDT"), QStringLiteral("DAI"),
                                        QStringLiteral("BUSD"), QStringLiteral("TUSD")};
    return symbols;
}

// Gives an empty string for a symbol without a row, which resolveUsd takes as the sign to skip the
// request and fall back. The lookup is case-sensitive.
QString coinGeckoIdOf(const QString& symbol)
{
    static const QHash<QString, QString> ids = {
        {QStringLiteral("ETH"), QStringLiteral("ethereum")},     {QStringLiteral("BTC"), QStringLiteral("bitcoin")},
        {QStringLiteral("SOL"), QStringLiteral("solana")},       {QStringLiteral("SUI"), QStringLiteral("sui")},
        {QStringLiteral("TRX"), QStringLiteral("tron")},         {QStringLiteral("BNB"), QStringLiteral("binancecoin")},
        {QStringLiteral("MATIC"), QStringLiteral("matic-network")}, {QStringLiteral("USDT"), QStringLiteral("tether")},
        {QStringLiteral("USDC"), QStringLiteral("usd-coin")},    {QStringLiteral("DAI"), QStringLiteral("dai")},
    };
    return ids.value(symbol);
}

// The last price tried when there is neither an answer nor a cached value. 0 means the symbol is
// unknown, and loadQuotes then refuses to quote. Several symbols here, such as AVAX and LINK, have
// no coin id above, so without a contract price they come straight to this table.
double referenceUsdOf(const QString& symbol)
{
    static const QHash<QString, double> prices = {
        {QStringLiteral("BTC"), 95000}, {QStringLiteral("ETH"), 3200}, {QStringLiteral("SOL"), 160},
        {QStringLiteral("BNB"), 600},   {QStringLiteral("MATIC"), 0.9}, {QStringLiteral("POL"), 0.9},
        {QStringLiteral("AVAX"), 35},   {QStringLiteral("LINK"), 15},  {QStringLiteral("UNI"), 7},
        {QStringLiteral("AAVE"), 180},  {QStringLiteral("TRX"), 0.12}, {QStringLiteral("SUI"), 3},
        {QStringLiteral("ARB"), 0.8},   {QStringLiteral("OP"), 1.8},   {QStringLiteral("NEAR"), 5},
    };
    return prices.value(symbol, 0);
}

// A contract address worth pricing: "0x" and 40 hex digits, not the native placeholder.
std::optional<QString> usableEvmContract(const std::optional<QString>& address)
{
    const QString text = address.value_or(QString()).trimmed();
    if (text.isEmpty() || text.compare(evmNativeTokenPlaceholder(), Qt::CaseInsensitive) == 0) return std::nullopt;
    if (!isEvmAddressForm(text)) return std::nullopt;
    return text;
}

// A stablecoin symbol counts as 1 USD only without an address of its own or at that coin's
// known contract: anyone can deploy a token called "USDC".
bool isPricedAsStablecoin(const QString& symbol, const std::optional<QString>& address)
{
    if (!stablecoinSymbols().contains(symbol)) return false;
    const QString given = address.value_or(QString()).trimmed();
    if (given.isEmpty() || given.compare(evmNativeTokenPlaceholder(), Qt::CaseInsensitive) == 0) return true;
    const TokenModel token{.address = given, .symbol = symbol, .name = symbol, .decimals = 18, .balance = BigInt(0)};
    return token.isStablecoinEstimate();
}

// With a chain and a usable contract the key looks like "token:1:0xabc…", otherwise like
// "sym:ETH". The chain is part of it because one address can be a different token on another
// chain, and the address is lower-cased so that differently cased spellings share an entry.
QString usdCacheKey(const QString& symbol, std::optional<qint64> chainId, const std::optional<QString>& address)
{
    const std::optional<QString> contract = usableEvmContract(address);
    if (chainId && contract) return QStringLiteral("token:") + QString::number(*chainId) + u':' + contract->toLower();
    return QStringLiteral("sym:") + symbol;
}

TokenModel priceToken(const QString& address, const QString& symbol)
{
    return TokenModel{.address = address, .symbol = symbol, .name = symbol, .decimals = 18, .balance = BigInt(0)};
}

// Snapshots are looked up by lower-cased address. A missing, non-finite, zero or negative price
// counts as no price, which keeps such values out of the cache and out of the division in
// loadQuotes.
std::optional<double> positivePrice(const PriceSnapshotMap& snapshots, const QString& address)
{
    const auto it = snapshots.constFind(address.toLower());
    if (it == snapshots.cend() || !it->price || !std::isfinite(*it->price) || *it->price <= 0) return std::nullopt;
    return it->price;
}

// The limit is inclusive: an entry exactly 45,000 ms old is still fresh. Ages are measured on the
// monotonic clock, so changing the system time does not affect them.
bool isFresh(const CachedUsd& entry, qint64 nowMs) { return nowMs - entry.fetchedAtMs <= CoinGeckoIndicativeSwapQuoteSource::kFreshUsdMs; }

// The cached value of any age, else the reference price, else 0.
double fallbackUsd(const QString& key, const QString& symbol)
{
    const auto it = shared().cache.constFind(key);
    if (it != shared().cache.cend()) return it->usd;
    return referenceUsdOf(symbol);
}

struct UsdAsset {
    QString symbol;  ///< trimmed, upper-cased
    std::optional<QString> address;
};

// Asks for the missing contract prices of both sides in one request, so that the resolveUsd calls
// that follow find them in the cache. It returns nothing and swallows a failed request after
// logging it, since resolveUsd can still try each asset alone. The assets are taken by value
// because the coroutine must own them across its suspension.
QCoro::Task<void> primeContractUsd(qint64 chainId, UsdAsset sold, UsdAsset bought)
{
    const qint64 startMs = monotonicNow();
    QList<TokenModel> tokens;
    QStringList keys;
    const std::optional<QString> soldContract = usableEvmContract(sold.address);
    const UsdAsset* assets[] = {&sold, &bought};
    for (const UsdAsset* side : assets) {
        const UsdAsset& asset = *side;
        const std::optional<QString> contract = usableEvmContract(asset.address);
        if (!contract) continue;
        // The same contract on both sides is asked for once; both sides share one cache key
        // anyway.
        if (side == &bought && soldContract && soldContract->compare(*contract, Qt::CaseInsensitive) == 0) continue;
        if (isPricedAsStablecoin(asset.symbol, asset.address)) continue;
        const QString key = usdCacheKey(asset.symbol, chainId, asset.address);
        const auto cached = shared().cache.constFind(key);
        if (cached != shared().cache.cend() && isFresh(*cached, startMs)) continue;
        tokens.append(priceToken(*contract, asset.symbol));
        keys.append(key);
    }
    if (tokens.isEmpty()) co_return;

    PriceSnapshotMap snapshots;
    try {
        auto asking = shared().prices.getTokenPriceSnapshots(chainId, tokens, QStringLiteral("usd"));
        snapshots = co_await std::move(asking);
    } catch (const std::exception& error) {
        qCWarning(lcSwapDiagnostics).noquote() << "indicative quote: contract prices failed:" << error.what();
        co_return;
    }
    // tokens and keys were appended together, so index i names the same asset in both. Entries
    // carry the time from before the request, so a slow answer makes a price look older, never
    // fresher. A token without a usable price gets no entry.
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (const std::optional<double> price = positivePrice(snapshots, tokens[i].address))
            shared().cache.insert(keys[i], CachedUsd{*price, startMs});
    }
}

// Finds one asset's USD price, moving to the next source whenever the one before gives nothing.
// The handled failures end in fallbackUsd, whose 0 tells the caller that no price is known.
QCoro::Task<double> resolveUsd(UsdAsset asset, std::optional<qint64> chainId, LiveQuoteHttp transport)
{
    const QString symbol = asset.symbol;
    if (isPricedAsStablecoin(symbol, asset.address)) co_return 1.0;

    const QString key = usdCacheKey(symbol, chainId, asset.address);
    const auto cached = shared().cache.constFind(key);
    // Checked before the rate-limit pause, so a fresh value is used even while requests are held
    // back.
    if (cached != shared().cache.cend() && isFresh(*cached, monotonicNow())) co_return cached->usd;
    // During the pause neither the contract price nor the coin id is asked for here; an older
    // cached value or the reference price serves instead.
    if (shared().rateLimitedUntilMs && monotonicNow() < *shared().rateLimitedUntilMs) co_return fallbackUsd(key, symbol);

    const std::optional<QString> contract = usableEvmContract(asset.address);
    if (chainId && contract) {
        try {
            auto asking = shared().prices.getTokenPriceSnapshots(*chainId, {priceToken(*contract, symbol)}, QStringLiteral("usd"));
            const PriceSnapshotMap snapshots = co_await std::move(asking);
            if (const std::optional<double> price = positivePrice(snapshots, *contract)) {
                shared().cache.insert(key, CachedUsd{*price, monotonicNow()});
                co_return *price;
            }
        } catch (const std::exception& error) {
            qCWarning(lcSwapDiagnostics).noquote() << "indicative quote: contract price failed:" << error.what();
        }
    }

    const QString coinId = coinGeckoIdOf(symbol);
    if (coinId.isEmpty()) co_return fallbackUsd(key, symbol);

    const QByteArray tail = QByteArrayLiteral("/simple/price?ids=") + urlComponent(coinId) +
                            QByteArrayLiteral("&vs_currencies=usd");
    HttpRequest request = transport.request("GET", CoinGeckoApiConfig::requestUrl(tail), CoinGeckoApiConfig::requestHeaders());
    QByteArray body;
    try {
        auto fetching = fetchSwapAnswer(transport.resolvedClient(), std::move(request), QStringLiteral("CoinGecko"));
        body = co_await std::move(fetching);
    } catch (const SwapHttpError& error) {
        // Only a 429 starts the pause. After any other HTTP error this call falls back, and the
        // next one may ask again at once.
        if (error.status() == 429) shared().rateLimitedUntilMs = monotonicNow() + CoinGeckoIndicativeSwapQuoteSource::kRateLimitPauseMs;
        co_return fallbackUsd(key, symbol);
    } catch (const AppError& error) {
        qCWarning(lcSwapDiagnostics).noquote() << "indicative quote:" << error.message();
        co_return fallbackUsd(key, symbol);
    }
    // The expected answer has the shape {"ethereum":{"usd":3200}}. A missing level yields an
    // undefined value, which fails the isDouble test below and leads to the fallback instead of a
    // price of 0.
    const QJsonValue usd = swapAnswerObject(body).value(coinId).toObject().value(QLatin1String("usd"));
    if (!usd.isDouble() || !std::isfinite(usd.toDouble())) co_return fallbackUsd(key, symbol);
    shared().cache.insert(key, CachedUsd{usd.toDouble(), monotonicNow()});
    co_return usd.toDouble();
}

// Extra basis points for larger trades. Each bound belongs to the tier above it: 999 USD gives 2,
// exactly 1000 gives 7.
int sizeSpreadBps(double tradeUsd)
{
    if (tradeUsd < 1000) return 2;
    if (tradeUsd < 10000) return 7;
    if (tradeUsd < 50000) return 14;
    return 22;
}

} // namespace

CoinGeckoIndicativeSwapQuoteSource::CoinGeckoIndicativeSwapQuoteSource(HttpClient* httpClient)
{
    http.client = httpClient;
    http.requestTimeout = std::chrono::milliseconds(8000);
}

void CoinGeckoIndicativeSwapQuoteSource::resetSharedStateForTests()
{
    shared().cache.clear();
    shared().rateLimitedUntilMs.reset();
}

QCoro::Task<QList<SwapQuoteModel>> CoinGeckoIndicativeSwapQuoteSource::loadQuotes(SwapQuoteRequest request)
{
    // Copied before the first suspension: the source may be gone when the answer comes.
    const LiveQuoteHttp transport = http;
    // Taken before any lookup, so time spent waiting for prices counts against the 30 seconds a
    // quote is valid.
    const QDateTime start = Clock::instance().now();
    const UsdAsset sold{request.fromSymbol.trimmed().toUpper(), request.fromAddress};
    const UsdAsset bought{request.toSymbol.trimmed().toUpper(), request.toAddress};

    // Has to finish before the lookups below; otherwise each side would send its own contract
    // price request.
    if (request.chainId) {
        auto priming = primeContractUsd(*request.chainId, sold, bought);
        co_await std::move(priming);
    }
    // The two sides are resolved one after the other, so a 429 met on the first already holds back
    // the request for the second.
    auto fromLookup = resolveUsd(sold, request.chainId, transport);
    const double fromUsd = co_await std::move(fromLookup);
    auto toLookup = resolveUsd(bought, request.chainId, transport);
    const double toUsd = co_await std::move(toLookup);
    // Written as !(x > 0) so that NaN is refused as well as zero and negative prices. It also
    // guards the division by toUsd.
    if (!(fromUsd > 0) || !(toUsd > 0) || !std::isfinite(fromUsd) || !std::isfinite(toUsd))
        throw AppError(QStringLiteral("Market reference unavailable"));

    // The whole output at spot price, not a price per unit: 2 ETH at 3200 into SOL at 160 gives
    // 40.
    const double rate = request.amount * fromUsd / toUsd;
    const double tradeUsd = request.amount * fromUsd;
    const int sizeSpread = sizeSpreadBps(tradeUsd);
    QList<SwapQuoteModel> quotes;
    for (const RouteProfile& profile : kProfiles) {
        // For 1 ETH at 3200 into USDC the size tier is 7, so the first profile deducts 11 + 7 + 24
        // = 42 basis points: 3200 × 0.9958 = 3186.56. The impact shown leaves out the spread, (11
        // + 7) / 100 = 0.18 percent, and the fee is 0.86 + 3200 × 0.00022 = 1.564 USD.
        const double out = rate * (1 - (profile.impactBps + sizeSpread + profile.spreadBps) / 10000.0);
        SwapQuoteModel quote{
            .provider = QString::fromLatin1(profile.provider),
            .route = QString::fromLatin1(profile.route),
            .fromSymbol = request.fromSymbol,
            .toSymbol = request.toSymbol,
            .amountIn = request.amount,
            .amountOut = out > 0 ? out : 0,
            .priceImpactPct = (profile.impactBps + sizeSpread) / 100.0,
            .networkFeeUsd = profile.baseNetworkFeeUsd + tradeUsd * 0.00022,
            .requiresApproval = requiresApprovalForSymbol(request.fromSymbol),
            .expiresAt = start.addMSecs(30'000),
            .isIndicative = true,
            .note = QStringLiteral("CoinGecko spot reference (indicative)"),
        };
        // Worked out from the already reduced output, so the user's slippage comes on top of the
        // route's deductions.
        quote.minReceived = minimumAfterSlippage(quote.amountOut, request.slippagePct);
        quotes.append(quote);
    }
    co_return quotes;
}

} // namespace corvane
