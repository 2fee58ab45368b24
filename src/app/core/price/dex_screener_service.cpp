/*
 * Finds the best DexScreener market for each token address, with a cache in front. getTokenPrices
 * folds the addresses to lower-case keys, takes fresh entries from the cache and passes the others
 * on in slices. fetchBatch sends one request per slice, groups the returned pairs by base token,
 * lets parseBestPair choose one for each wanted address and writes the choice to the shared cache
 * itself. A failed batch gives an empty map, so the cached hits and the other batches still reach
 * the caller.
 */
#include "core/price/dex_screener_service.h"

#include "core/price/price_api_hosts.h"
#include "core/price/price_diagnostics.h"
#include "core/price/price_json.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "utils/logger.h"
#include "utils/untrusted_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QJsonObject>
#include <QSet>
#include <exception>
#include <optional>

namespace corvane::price {

namespace {

// Both spellings are needed: a Solana mint must be sent in its own case, while answers are matched
// without regard to case.
struct WantedAddress {
    QString key;          ///< trimmed, lower-cased: cache and answer key
    QString requestForm;  ///< trimmed, in its own case: what the service is asked for
};

// Only membership counts, not the order of the list. The symbols must be in upper case, because
// parseBestPair converts the quote symbol before it looks here.
const QStringList& preferredQuoteSymbols()
{
    static const QStringList symbols = {QStringLiteral("USDT"), QStringLiteral("USDC"), QStringLiteral("WETH"),
                                        QStringLiteral("WBNB"), QStringLiteral("DAI"),  QStringLiteral("BUSD")};
    return symbols;
}

// Keeps the best pair seen so far in one pass. A preferred quote token beats any amount of
// liquidity, and liquidity decides only between pairs of equal standing: a USDC pair with 5,000
// wins over a SOL pair with 2,000,000. On equal liquidity the earlier pair stays. Gives nothing
// when no pair has a usable price.
std::optional<DexScreenerPrice> parseBestPair(const QList<QJsonObject>& pairs, const QString& address)
{
    std::optional<DexScreenerPrice> best;
    bool bestPreferred = false;
    double bestLiquidity = 0;
    for (const QJsonObject& pair : pairs) {
        const std::optional<double> price = jsonDecimal(pair.value(QLatin1String("priceUsd")));
        if (!isPositivePrice(price)) continue;
        // A missing quote token reads as an empty symbol and missing liquidity as 0; such a pair
        // ranks low but can still win when nothing better exists.
        const QString quote =
            pair.value(QLatin1String("quoteToken")).toObject().value(QLatin1String("symbol")).toString().toUpper();
        const bool preferred = preferredQuoteSymbols().contains(quote);
        const double liquidity =
            jsonNumber(pair.value(QLatin1String("liquidity")).toObject().value(QLatin1String("usd"))).value_or(0);
        // The test for no best pair yet is needed because a first pair without a preferred quote
        // and with 0 liquidity would not beat the starting values.
        if (!best || (preferred && !bestPreferred) || (preferred == bestPreferred && liquidity > bestLiquidity)) {
            using untrusted_text::capped;
            // These names come from the network, so their length is capped before they enter the
            // cache.
            best = DexScreenerPrice{address, *price,
                                    capped(pair.value(QLatin1String("dexId")).toString(), untrusted_text::kMaxOutsideNameLength),
                                    capped(pair.value(QLatin1String("chainId")).toString(), untrusted_text::kMaxOutsideNameLength)};
            bestPreferred = preferred;
            bestLiquidity = liquidity;
        }
    }
    return best;
}

// Holds its own copies of the cache pointer and the slice in the coroutine frame, so it can finish
// after the service is gone. An address without a usable pair is neither returned nor cached, and
// a later call asks for it again.
QCoro::Task<QHash<QString, DexScreenerPrice>> fetchBatch(HttpClient* http, std::chrono::milliseconds timeout,
                                                         std::shared_ptr<DexScreenerService::Cache> cache,
                                                         QList<WantedAddress> slice)
{
    QStringList requestForms;
    for (const WantedAddress& wanted : slice) requestForms.append(wanted.requestForm);
    const QUrl url = priceApiUrl(PriceApiHosts::current().dexScreener,
                                 QByteArrayLiteral("/latest/dex/tokens/") + priceUrlList(requestForms));
    auto responseTask = sendPriceRequest(http, priceGetRequest(url, timeout));
    const HttpResponse response = co_await std::move(responseTask);
    if (!response.answered()) {
        Logger::error(QStringLiteral("DexScreener: batch fetch failed: ") + priceFailureText(response));
        co_return {};
    }
    try {
        if (response.status != 200) {
            qCDebug(lcPriceDiagnostics) << "DexScreener: batch HTTP" << response.status;
            co_return {};
        }
        const QJsonDocument document = response.json();
        if (!document.isObject()) co_return {};
        const QJsonValue pairs = document.object().value(QLatin1String("pairs"));
        if (!pairs.isArray() || pairs.toArray().isEmpty()) co_return {};

        // Pairs are grouped by base token only, since priceUsd is the price of the base token. A
        // pair that has the wanted address as its quote token would give another token's price.
        QHash<QString, QList<QJsonObject>> byBaseToken;
        for (const QJsonValue& value : pairs.toArray()) {
            if (!value.isObject()) continue;
            const QJsonObject pair = value.toObject();
            const QJsonValue base = pair.value(QLatin1String("baseToken")).toObject().value(QLatin1String("address"));
            if (!base.isString() || base.toString().isEmpty()) continue;
            byBaseToken[base.toString().toLower()].append(pair);
        }

        const qint64 now = Clock::instance().monotonicMs();
        QHash<QString, DexScreenerPrice> result;
        for (const WantedAddress& wanted : slice) {
            // Looking up from the wanted side means that pairs of tokens nobody asked for are
            // neither cached nor returned.
            const auto group = byBaseToken.constFind(wanted.key);
            if (group == byBaseToken.cend() || group->isEmpty()) continue;
            if (std::optional<DexScreenerPrice> best = parseBestPair(*group, wanted.key)) {
                cache->insert(wanted.key, DexScreenerService::CachedPrice{*best, now});
                result.insert(wanted.key, *best);
            }
        }
        qCDebug(lcPriceDiagnostics).noquote()
            << QStringLiteral("DexScreener: batch fetched %1/%2 prices").arg(result.size()).arg(slice.size());
        co_return result;
    } catch (const std::exception& error) {
        Logger::error(QStringLiteral("DexScreener: batch fetch failed: ") + QString::fromUtf8(error.what()));
        co_return {};
    }
}

} // namespace

QString DexScreenerPrice::toString() const
{
    return QStringLiteral("DexScreenerPrice(address=") + address + QStringLiteral(", price=$")
        + QString::number(priceUsd, 'g', QLocale::FloatingPointShortest) + QStringLiteral(", chain=") + chainId + QStringLiteral(", dex=") + dexId + u')';
}

DexScreenerService::DexScreenerService(HttpClient* httpClient)
    : m_http(httpClient), m_cache(std::make_shared<Cache>())
{
}

QCoro::Task<QHash<QString, DexScreenerPrice>> DexScreenerService::getTokenPrices(QStringList addresses)
{
    // Copied before the first suspension: the service may be gone when a request returns.
    HttpClient* http = m_http ? m_http : &HttpClient::instance();
    const std::chrono::milliseconds requestTimeout = timeout;
    std::shared_ptr<Cache> cache = m_cache;

    QList<WantedAddress> wanted;
    QSet<QString> seen;
    // The first spelling wins: for 0xAB followed by 0xab the shared key is 0xab, and only 0xAB is
    // sent.
    for (const QString& address : addresses) {
        const QString trimmed = address.trimmed();
        if (trimmed.isEmpty()) continue;
        const QString key = trimmed.toLower();
        if (seen.contains(key)) continue;
        seen.insert(key);
        wanted.append(WantedAddress{key, trimmed});
    }

    const qint64 now = Clock::instance().monotonicMs();
    QHash<QString, DexScreenerPrice> result;
    QList<WantedAddress> toFetch;
    for (const WantedAddress& item : wanted) {
        const auto cached = cache->find(item.key);
        if (cached != cache->end()) {
            // An entry exactly kCacheLifetimeMs old is still used. An older one is erased before
            // the fetch, so if its batch fails, the address is absent from the answer.
            if (now - cached->storedAtMs <= kCacheLifetimeMs) {
                result.insert(item.key, cached->price);
                continue;
            }
            cache->erase(cached);
        }
        toFetch.append(item);
    }

    // Batches run one after another, so with slow answers the waits add up and the timeout applies
    // to each request, not to the whole call. The last slice may be shorter, as mid stops at the
    // end of the list.
    for (qsizetype start = 0; start < toFetch.size(); start += kBatchSize) {
        auto fetchBatchTask = fetchBatch(http, requestTimeout, cache, toFetch.mid(start, kBatchSize));
        const QHash<QString, DexScreenerPrice> batch = co_await std::move(fetchBatchTask);
        // This merge overwrites nothing: keys are unique after the first loop, and addresses
        // answered from the cache were not put in a batch.
        result.insert(batch);
    }
    co_return result;
}

} // namespace corvane::price
