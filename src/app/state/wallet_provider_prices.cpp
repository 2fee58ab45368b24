// Prices and portfolio values.
#include "state/wallet_provider.h"

#include "core/chains.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "utils/errors.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

// Fetches fiat prices for the selected chain, writes them into the token rows and derives the
// portfolio value, the 24 hour change and the allocations from those rows. A load passes through
// the price service, then a USD fallback for the gaps, then the last good prices and finally a
// stablecoin estimate, and ends by starting the history, indicator, alert and widget work. After a
// suspension the load checks that the provider still lives and that the selection is unchanged
// before it writes members. m_lastGoodPrices and m_usdToFiatRate carry results from one load to
// the next. Charts, a price warm-up, token search and the stored spotlight symbols complete the
// set.
const QString kSpotlightSymbolsKey = QStringLiteral("wallet.home.spotlight_symbols");
// Five minutes, compared with the age of the newest price answer.
constexpr qint64 kStalePriceAfterMs = 300'000;

// Stands in whenever the spotlight list would be empty, both on loading and after the last symbol
// is switched off.
QStringList defaultSpotlightSymbols()
{
    return {QStringLiteral("BTC"), QStringLiteral("ETH"), QStringLiteral("SOL")};
}

// Zero, negative, infinite and NaN prices all count as missing, so the caller moves on to its next
// source instead of showing them.
bool isPositivePrice(const std::optional<double>& price)
{
    return price && std::isfinite(*price) && *price > 0;
}

// For changes rather than prices: zero and negative values are valid there, so only a missing or
// non-finite value is refused.
bool isNumber(const std::optional<double>& value)
{
    return value && std::isfinite(*value);
}

/// The key under which the price services answer for a row.
QString tokenPriceLookupKey(const QString& identifier, ChainFamily family)
{
    // EVM addresses are hex, where case carries no identity, so both spellings must meet in one
    // key. Solana addresses are base58, where lowering the case would name a different account.
    const QString trimmed = identifier.trimmed();
    return family == ChainFamily::evm ? trimmed.toLower() : trimmed;
}


// Trust outweighs the spam mark: a token in both sets stays visible and counted. The sets must
// hold ids in the canonical form, since the row's address is converted to it before the lookup.
bool isUntrustedSpam(const TokenModel& row, ChainFamily family, const QSet<QString>& spam, const QSet<QString>& trusted)
{
    if (row.isNative) return false;
    const QString id = WalletProvider::canonicalTokenIdForFamily(row.address, family);
    return spam.contains(id) && !trusted.contains(id);
}

QSet<QString> toSet(const QStringList& list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

/// Chain and canonical address of every curated stablecoin row. A symbol alone proves
/// nothing (anyone can deploy a token named "USDC"), so only these contracts count at 1 USD
/// without a price.
const QSet<QString>& curatedStablecoinContracts()
{
    // Built on first use and kept for the rest of the run. An AppError is caught inside, so the
    // set reached by then is kept too and the lists are not read again.
    static const QSet<QString> contracts = [] {
        static const QSet<QString> symbols{QStringLiteral("USDT"), QStringLiteral("USDC"),  QStringLiteral("DAI"),
                                           QStringLiteral("USDE"), QStringLiteral("TUSD"),  QStringLiteral("BUSD"),
                                           QStringLiteral("FDUSD")};
        QSet<QString> result;
        try {
            const auto lists = TokenDiscoveryService::loadBuiltInLists();
            for (const auto& [chainId, rows] : lists.first) {
                const ChainFamily family = chainFamilyForChainId(chainId);
                for (const DiscoveredTokenModel& row : rows) {
                    // The symbol only picks rows out of the curated lists; tokens held by the user
                    // are later matched by contract, not by symbol.
                    if (!symbols.contains(row.symbol.trimmed().toUpper())) continue;
                    // The chain id is part of the entry because the same address on another chain
                    // can be a different contract.
                    result.insert(QString::number(chainId) + u':' + WalletProvider::canonicalTokenIdForFamily(row.address, family));
                }
            }
        } catch (const AppError&) {
            // Without the table no token gets the estimate; prices still come from the sources.
        }
        return result;
    }();
    return contracts;
}

bool isCuratedStablecoin(const ChainModel& chain, const QString& address)
{
    const QString id = WalletProvider::canonicalTokenIdForFamily(address, chain.chainFamily);
    // Without this an unusable address would be looked up as a bare chain prefix such as "1:".
    if (id.isEmpty()) return false;
    const QSet<QString>& contracts = curatedStablecoinContracts();
    if (contracts.contains(QString::number(chain.chainId) + u':' + id)) return true;
    // Solana networks share the curated list of the Solana pseudo chain.
    return chain.chainFamily == ChainFamily::solana &&
           contracts.contains(QString::number(PseudoChainId::solana) + u':' + id);
}

// Upper bound for m_lastGoodPrices, which would otherwise grow with each chain, currency and token
// visited.
constexpr qsizetype kMaxRememberedPrices = 4096;

// Gives the USD case a task of the same type as a real request, so loadPrices can await all three
// in one way.
QCoro::Task<PriceSnapshotMap> noSnapshots()
{
    co_return PriceSnapshotMap{};
}

// Requests and memo keys both go through here, so " EUR " and "eur" reach the same remembered
// price.
QString lowerCurrency(const QString& fiat)
{
    return fiat.trimmed().toLower();
}

/// Wall time of a monotonic instant in the past.
QDateTime wallTimeOfMonotonic(qint64 monotonicMs)
{
    const Clock& clock = Clock::instance();
    // Clamped at zero so that an instant slightly ahead of the clock does not yield a time in the
    // future. An answer stamped 60,000 when the monotonic clock reads 90,000 is 30 seconds old and
    // gets the wall time of 30 seconds ago.
    const qint64 age = std::max<qint64>(0, clock.monotonicMs() - monotonicMs);
    return QDateTime::fromMSecsSinceEpoch(clock.nowMs() - age, Qt::UTC);
}

} // namespace

// ---- price loading -----------------------------------------------------------------------

QString WalletProvider::priceMemoKey(qint64 chainId, const QString& currency, const QString& lookupKey)
{
    // For chain 1, "EUR" and key "0xab" this gives "1/eur/0xab". The native coin uses an empty
    // lookup key, giving "1/eur/", which is also the common prefix of that chain's token entries.
    return QString::number(chainId) + u'/' + lowerCurrency(currency) + u'/' + lookupKey;
}

// Fills the native price from memory after a switch of chain, before any request has answered.
// With nothing remembered it falls to zero rather than keep the price of the chain that was left.
void WalletProvider::adoptNativePriceOfSelectedChain()
{
    const auto it = m_lastGoodPrices.constFind(priceMemoKey(m_currentChain.chainId, m_fiatCurrency, QString()));
    m_nativePrice = it != m_lastGoodPrices.cend() ? it->price : 0.0;
    m_nativePriceChange24h = it != m_lastGoodPrices.cend() ? it->change24h : 0.0;
    // The weekly and monthly changes come from the new chain's chart on the next load.
    m_nativePriceChange7d = 0.0;
    m_nativePriceChange30d = 0.0;
}

double WalletProvider::resolvedPriceValue(std::optional<double> fresh, std::optional<double> previous,
                                          std::optional<double> stablecoinPrice)
{
    if (isPositivePrice(fresh)) return *fresh;
    if (isPositivePrice(previous)) return *previous;
    if (isPositivePrice(stablecoinPrice)) return *stablecoinPrice;
    return 0.0;
}

std::optional<double> WalletProvider::usdToFiatRate() const
{
    // The rate is stored with its currency code, and a mismatch counts as no rate. After a switch
    // from EUR to GBP the EUR rate is therefore not applied to pounds.
    if (!m_usdToFiatRate || m_usdToFiatRate->first != m_fiatCurrency.trimmed().toUpper()) return std::nullopt;
    return m_usdToFiatRate->second;
}

// Works in two rounds: the native price is settled and announced first, then the token rows are
// completed from the fallback and replaced in one go. Selection, chain and currency are copied at
// the start, because the user may change them while a request is pending.
QCoro::Task<void> WalletProvider::loadPrices()
{
    QPointer<WalletProvider> self(this);
    const quint64 epoch = m_selectionEpoch;
    const ChainModel chain = m_currentChain;
    const QString fiat = m_fiatCurrency;
    const QString currency = lowerCurrency(fiat);
    const ChainFamily family = chain.chainFamily;

    // Stamped before the requests, so that isPriceDataStale can report a wallet whose first load
    // brought no answer.
    m_lastPriceAttempt = Clock::instance().now();
    // The previous prices are this chain's in this currency only: a price of the chain the
    // user left (or of the same contract address on another chain) is no price here.
    const auto memoOf = [this, &chain, &currency](const QString& lookupKey) -> std::optional<PriceMemo> {
        const auto it = m_lastGoodPrices.constFind(priceMemoKey(chain.chainId, currency, lookupKey));
        if (it == m_lastGoodPrices.cend()) return std::nullopt;
        return *it;
    };
    const auto remember = [this, &chain, &currency](const QString& lookupKey, double price, double change) {
        // Checked before each insert. Replacing an existing key at the limit triggers the cleanup
        // as well.
        if (m_lastGoodPrices.size() >= kMaxRememberedPrices) {
            // Bounded: the prices of the other chains go first; they are fetched again there.
            const QString own = priceMemoKey(chain.chainId, currency, QString());
            // The prefix ends in a slash, so for chain 1 "1/usd/" does not match the entries of
            // chain 10, which start with "10/usd/". Entries of this chain in other currencies are
            // dropped too.
            m_lastGoodPrices.removeIf([&own](const auto& entry) { return !entry.key().startsWith(own); });
            if (m_lastGoodPrices.size() >= kMaxRememberedPrices) m_lastGoodPrices.clear();
        }
        m_lastGoodPrices.insert(priceMemoKey(chain.chainId, currency, lookupKey), PriceMemo{price, change});
    };
    const std::optional<PriceMemo> previousNative = memoOf(QString());
    const std::optional<double> previousNativePrice =
        previousNative ? std::optional<double>(previousNative->price) : std::nullopt;
    const double previousNativeChange = previousNative ? previousNative->change24h : 0.0;
    // Copied out before the first wait, because the cleanup in a later remember call can remove
    // entries that rows further down still need.
    QHash<QString, PriceMemo> previousRows;
    for (const TokenModel& row : m_tokens) {
        if (row.isNative) continue;
        const QString key = tokenPriceLookupKey(row.address, family);
        if (const std::optional<PriceMemo> memo = memoOf(key)) previousRows.insert(key, *memo);
    }

    // All three requests run at once; the USD one only tells the rate for the fallback prices,
    // the stablecoin estimate and the alerts, which are all stated in USD.
    const bool isUsd = currency == u"usd";
    QCoro::Task<PriceSnapshotMap> nativeRequest = m_priceService.getNativePriceSnapshots({chain}, currency);
    QCoro::Task<PriceSnapshotMap> tokenRequest = m_priceService.getTokenPriceSnapshots(chain.chainId, m_tokens, currency);
    // In USD the rate is 1 by definition, so the second native request is spared.
    QCoro::Task<PriceSnapshotMap> usdRequest =
        isUsd ? noSnapshots() : m_priceService.getNativePriceSnapshots({chain}, QStringLiteral("usd"));
    const PriceSnapshotMap nativeSnapshots = co_await std::move(nativeRequest);
    const PriceSnapshotMap tokenSnapshots = co_await std::move(tokenRequest);
    const PriceSnapshotMap usdSnapshots = co_await std::move(usdRequest);
    // The pointer must be tested first: m_disposed is itself a member and cannot be read once the
    // provider is gone.
    if (!self || m_disposed) co_return;
    // Prices of another chain, account or currency must not land on this selection's rows.
    if (!isSelectionCurrent(epoch) || m_currentChain.chainId != chain.chainId || m_fiatCurrency != fiat) co_return;

    std::optional<TokenPriceSnapshot> nativeSnapshot;
    // Native answers are keyed by this id, so a chain without one gets no fresh native price and
    // relies on memory.
    if (chain.coingeckoId && !chain.coingeckoId->isEmpty()) {
        const auto it = nativeSnapshots.constFind(*chain.coingeckoId);
        if (it != nativeSnapshots.cend()) nativeSnapshot = *it;
    }

    const QString fiatCode = fiat.trimmed().toUpper();
    if (isUsd) {
        m_usdToFiatRate = qMakePair(fiatCode, 1.0);
    } else if (nativeSnapshot && isPositivePrice(nativeSnapshot->price)) {
        const auto usd = usdSnapshots.constFind(chain.coingeckoId.value_or(QString()));
        if (usd != usdSnapshots.cend() && isPositivePrice(usd->price)) {
            // The same coin priced in both currencies yields the exchange rate. At 2760 EUR and
            // 3000 USD it is 0.92 EUR for one USD.
            const double rate = *nativeSnapshot->price / *usd->price;
            // Left untouched when the quotient is unusable, so an earlier rate in this currency
            // stays in force.
            if (std::isfinite(rate) && rate > 0) m_usdToFiatRate = qMakePair(fiatCode, rate);
        }
    }
    // A rate measured earlier in this currency still holds; one of another currency does not.
    const std::optional<double> usdToFiat = usdToFiatRate();

    // A native coin never gets the stablecoin estimate: it sits at no curated contract.
    m_nativePrice = resolvedPriceValue(nativeSnapshot ? nativeSnapshot->price : std::nullopt, previousNativePrice,
                                       std::nullopt);
    // Price and change are resolved separately: a fresh change is taken even where the price had
    // to come from memory.
    if (nativeSnapshot && isNumber(nativeSnapshot->priceChange24h)) {
        m_nativePriceChange24h = *nativeSnapshot->priceChange24h;
    } else {
        m_nativePriceChange24h = std::isfinite(previousNativeChange) ? previousNativeChange : 0.0;
    }
    // Zero is not remembered, so a failed load cannot replace a good price with nothing.
    if (isPositivePrice(m_nativePrice)) remember(QString(), m_nativePrice, m_nativePriceChange24h);
    // Lets the native price show while the fallback request for the tokens is still pending.
    scheduleNotify();

    QCoro::Task<PriceSnapshotMap> fallbackRequest =
        loadCompositePriceFallbackSnapshots(tokenSnapshots, m_tokens, chain, usdToFiat);
    const PriceSnapshotMap fallback = co_await std::move(fallbackRequest);
    if (!self || m_disposed) co_return;
    // The second wait gave the user another chance to switch, so the whole check is repeated
    // before the rows are touched.
    if (!isSelectionCurrent(epoch) || m_currentChain.chainId != chain.chainId || m_fiatCurrency != fiat) co_return;

    PriceSnapshotMap merged = tokenSnapshots;
    // Overwriting is harmless here: the fallback is asked only for keys whose first answer had no
    // positive price.
    for (auto it = fallback.cbegin(); it != fallback.cend(); ++it) merged.insert(it.key(), it.value());

    // The age of the prices is the age of the answers, which may come from a cache after a
    // rate limit: "now" would show an hours-old price as current.
    std::optional<qint64> newestAnswer;
    auto consider = [&newestAnswer](const TokenPriceSnapshot& snapshot) {
        if (!snapshot.price) return;
        // The newest answer decides. With stamps of 1000 and 5000 the time shown is that of 5000,
        // even though one price is older.
        if (!newestAnswer || snapshot.fetchedAtMs > *newestAnswer) newestAnswer = snapshot.fetchedAtMs;
    };
    if (nativeSnapshot) consider(*nativeSnapshot);
    for (const TokenPriceSnapshot& snapshot : merged) consider(snapshot);
    // With no priced answer at all the old time stays, so the data goes on ageing instead of
    // looking renewed.
    if (newestAnswer) {
        m_lastPriceUpdateMonotonicMs = *newestAnswer;
        m_lastPriceUpdate = wallTimeOfMonotonic(*newestAnswer);
    }

    QList<TokenModel> priced;
    priced.reserve(m_tokens.size());
    for (const TokenModel& row : m_tokens) {
        if (row.isNative) {
            // Native rows take the value settled above, which keeps the row and m_nativePrice
            // equal.
            priced.append(row.copyWith({.priceUsd = m_nativePrice, .priceChange24h = m_nativePriceChange24h}));
            continue;
        }
        const QString key = tokenPriceLookupKey(row.address, family);
        const auto snapshotIt = merged.constFind(key);
        const std::optional<TokenPriceSnapshot> snapshot =
            snapshotIt != merged.cend() ? std::optional<TokenPriceSnapshot>(*snapshotIt) : std::nullopt;
        const auto previousIt = previousRows.constFind(key);
        const std::optional<PriceMemo> previous =
            previousIt != previousRows.cend() ? std::optional<PriceMemo>(*previousIt) : std::nullopt;
        std::optional<double> stablecoinPrice;
        // One USD stated in the fiat currency is the rate itself, for example 0.92 in EUR. Without
        // a rate there is no estimate.
        if (usdToFiat && isCuratedStablecoin(chain, row.address)) stablecoinPrice = *usdToFiat;
        const std::optional<double> fresh = snapshot ? snapshot->price : std::nullopt;
        const double price = resolvedPriceValue(fresh, previous ? std::optional<double>(previous->price) : std::nullopt,
                                                stablecoinPrice);
        double change = 0.0;
        if (snapshot && isNumber(snapshot->priceChange24h)) {
            change = *snapshot->priceChange24h;
        } else if (previous && isNumber(previous->change24h)) {
            change = previous->change24h;
        }
        // Only an answer of a source is remembered; the stablecoin estimate is made anew.
        if (isPositivePrice(fresh)) remember(key, price, change);
        priced.append(row.copyWith({.priceUsd = price, .priceChange24h = change}));
    }
    m_tokens = std::move(priced);
    // Must follow the replacement of m_tokens, or portfolioAllocations could read rows that still
    // carry the old prices.
    invalidateVisibleTokenAssetsCache();

    m_portfolioValue = computeVisiblePortfolioUsd(family, m_spamTokenIds, m_tokens, m_trustedTokenIds);
    m_portfolioChange24h = computeVisiblePortfolioChange24h(family, m_spamTokenIds, m_tokens, m_trustedTokenIds);

    // An empty or unpriced wallet writes no point, which keeps false zeros out of the history.
    if (std::isfinite(m_portfolioValue) && m_portfolioValue > 0) {
        // Runs detached, so service, value and code are passed as parameters: those are copied
        // into the coroutine, while captures would end with the temporary lambda.
        [](PortfolioHistoryService history, double value, QString code) -> QCoro::Task<void> {
            try {
                auto recordSnapshotTask = history.recordSnapshot(value, code);
                co_await std::move(recordSnapshotTask);
            } catch (...) {
                // A missed day in the history is not worth failing the load for.
            }
        }(m_portfolioHistoryService, m_portfolioValue, fiatCode);
    }
    // Detached for the same reason as the history write. The guarded pointer comes in as a
    // parameter, and the load does not wait for the chart.
    [](QPointer<WalletProvider> wallet) -> QCoro::Task<void> {
        try {
            if (!wallet) co_return;
            QCoro::Task<void> indicators = wallet->loadPortfolioPerformanceIndicators();
            co_await std::move(indicators);
        } catch (...) {
            // The weekly and monthly changes wait for the next load.
        }
    }(self);
    // Both calls read the rows and totals written above, so they must stay after them. Neither is
    // awaited, and each catches its own exceptions.
    checkUserPriceAlerts();
    updateHomeWidget();
}

// Asks a second source for the rows the first left without a usable price and returns only those
// it could fill. The parameters are taken by value, since the coroutine must keep them alive
// across its wait.
QCoro::Task<PriceSnapshotMap> WalletProvider::loadCompositePriceFallbackSnapshots(PriceSnapshotMap snapshots,
                                                                                  QList<TokenModel> rows,
                                                                                  ChainModel chain,
                                                                                  std::optional<double> usdToFiat)
{
    const ChainFamily family = chain.chainFamily;
    if (family != ChainFamily::evm && family != ChainFamily::solana) co_return {};
    // The fallback answers in USD; without a rate its prices cannot be stated in the fiat
    // currency, so they are not asked for.
    if (!usdToFiat || !std::isfinite(*usdToFiat) || *usdToFiat <= 0) co_return {};

    // Exactly 0x and 40 hex digits; EVM rows with another form of address are left out of the
    // request.
    static const QRegularExpression evmAddress(QStringLiteral("^0x[0-9a-fA-F]{40}$"));
    QList<PriceRequest> requests;
    QSet<QString> asked;
    for (const TokenModel& row : rows) {
        if (row.isNative) continue;
        const QString address = row.address.trimmed();
        if (address.isEmpty()) continue;
        const QString key = tokenPriceLookupKey(address, family);
        const auto it = snapshots.constFind(key);
        // An entry that exists but holds no positive price still counts as a gap.
        if (it != snapshots.cend() && isPositivePrice(it->price)) continue;
        // Two rows that share a lookup key lead to one request, and both read its answer later.
        if (asked.contains(key)) continue;
        if (family == ChainFamily::solana) {
            // The mint is sent as written, because its case matters on Solana.
            requests.append(PriceRequest{.key = key, .contractAddress = std::nullopt, .mint = address,
                                         .chainId = QStringLiteral("solana")});
        } else {
            if (!evmAddress.match(address).hasMatch()) continue;
            requests.append(PriceRequest{.key = key, .contractAddress = address, .mint = std::nullopt,
                                         .chainId = QString::number(chain.chainId)});
        }
        asked.insert(key);
    }
    if (requests.isEmpty()) co_return {};

    // The fallback keeps its own short cache and tells no answer times; the time of asking is
    // the closest honest stamp.
    const qint64 askedAt = Clock::instance().monotonicMs();
    const QHash<QString, double> prices = co_await m_compositePriceService.getPrices(requests);
    PriceSnapshotMap result;
    // Goes by the requests rather than the answers, so a key that was not asked for cannot enter
    // the result.
    for (const PriceRequest& request : requests) {
        const auto it = prices.constFind(request.key);
        if (it == prices.cend() || !std::isfinite(*it) || *it <= 0) continue;
        // Converts from USD: 2.00 at a rate of 0.92 becomes 1.84. The product is checked again
        // because it can overflow or shrink to zero.
        const double price = *it * *usdToFiat;
        if (!std::isfinite(price) || price <= 0) continue;
        const auto snapshot = snapshots.constFind(request.key);
        // The fallback brings only a price, so the 24 hour change of the first source is kept if
        // it had one.
        result.insert(request.key,
                      TokenPriceSnapshot{price, snapshot != snapshots.cend() ? snapshot->priceChange24h : std::nullopt,
                                         askedAt});
    }
    co_return result;
}

// ---- portfolio values --------------------------------------------------------------------

double WalletProvider::computeVisiblePortfolioUsd(ChainFamily family, const QStringList& spamIds,
                                                  const QList<TokenModel>& rows, const QStringList& trustedIds)
{
    const QSet<QString> spam = toSet(spamIds);
    const QSet<QString> trusted = toSet(trustedIds);
    double total = 0;
    for (const TokenModel& row : rows) {
        if (isUntrustedSpam(row, family, spam, trusted)) continue;
        // A row without a known value adds nothing instead of making the whole total unknown.
        total += row.balanceUsdOrZero();
    }
    return total;
}

// Averages the rows' changes weighted by their value. With 300 at +2% and 100 at -2% the sum is
// 600 - 200 = 400, and divided by 400 that gives +1%.
double WalletProvider::computeVisiblePortfolioChange24h(ChainFamily family, const QStringList& spamIds,
                                                        const QList<TokenModel>& rows, const QStringList& trustedIds)
{
    const QSet<QString> spam = toSet(spamIds);
    const QSet<QString> trusted = toSet(trustedIds);
    double weighted = 0;
    double total = 0;
    for (const TokenModel& row : rows) {
        if (isUntrustedSpam(row, family, spam, trusted)) continue;
        const std::optional<double> value = row.balanceUsd();
        // A row without a known change is left out of both sums; counting its value alone would
        // pull the average towards zero.
        if (!value || *value <= 0 || !row.priceChange24h) continue;
        weighted += *value * *row.priceChange24h;
        total += *value;
    }
    // Guards the division for a wallet in which no row qualifies.
    return total > 0 ? weighted / total : 0.0;
}

QList<WalletProvider::TokenAllocationItem> WalletProvider::portfolioAllocations()
{
    // Written as a negation so that NaN also ends here, before it can serve as the divisor below.
    if (!(m_portfolioValue > 0)) return {};
    QList<TokenAllocationItem> items;
    for (const TokenModel& row : visibleTokenAssets()) {
        const double value = row.balanceUsdOrZero();
        // The share is measured against m_portfolioValue, not against the sum of this list: 250
        // out of 1000 gives 25.
        if (value > 0) items.append(TokenAllocationItem{row, value / m_portfolioValue * 100});
    }
    // A stable sort keeps rows with equal shares in the order of the visible list, so they do not
    // swap places between calls.
    std::stable_sort(items.begin(), items.end(),
                     [](const TokenAllocationItem& a, const TokenAllocationItem& b) { return a.percent > b.percent; });
    return items;
}

// Derives the weekly and monthly native changes from one 30 day chart and then hands over to the
// price movement alert, which is reached even when the chain has no chart.
QCoro::Task<void> WalletProvider::loadPortfolioPerformanceIndicators()
{
    QPointer<WalletProvider> self(this);
    const quint64 epoch = m_selectionEpoch;
    const ChainModel chain = m_currentChain;
    if (!chain.coingeckoId || chain.coingeckoId->isEmpty()) {
        m_nativePriceChange7d = 0;
        m_nativePriceChange30d = 0;
    } else {
        auto getNativePriceChartTask = m_priceService.getNativePriceChart(*chain.coingeckoId, 30, lowerCurrency(m_fiatCurrency));
        const PriceChart chart = co_await std::move(getNativePriceChartTask);
        if (!self || m_disposed) co_return;
        if (!isSelectionCurrent(epoch) || m_currentChain.chainId != chain.chainId) co_return;
        // Two points or fewer are too little for a trend, so the 24 hour change stands in for both
        // periods.
        if (chart.size() <= 2) {
            m_nativePriceChange7d = m_nativePriceChange24h;
            m_nativePriceChange30d = m_nativePriceChange24h;
        } else {
            const double last = chart.last().value;
            if (!(last > 0)) {
                m_nativePriceChange7d = 0;
                m_nativePriceChange30d = 0;
            } else {
                auto changeOver = [&chart, last](qsizetype places) {
                    // Counts back in chart points and stops at the first one. With 31 points, 7
                    // places lead to index 23 and 30 places to index 0; with 10 points, 30 places
                    // also lead to index 0.
                    const qsizetype index = chart.size() > places ? chart.size() - 1 - places : 0;
                    double reference = chart.at(index).value;
                    // An unusable reference is replaced by the last value, which makes the change
                    // 0 and avoids a division by zero. Otherwise 110 against 100 gives 10%.
                    if (!(reference > 0)) reference = last;
                    return (last - reference) / reference * 100;
                };
                m_nativePriceChange7d = changeOver(7);
                m_nativePriceChange30d = changeOver(30);
            }
        }
    }
    co_await maybeEmitPriceMovementAlert();
}

// ---- charts, staleness, warm-up and search -----------------------------------------------

QCoro::Task<PriceChart> WalletProvider::loadNativePriceChart(int days)
{
    const ChainModel chain = m_currentChain;
    if (!chain.coingeckoId || chain.coingeckoId->isEmpty()) co_return {};
    auto chartTask = m_priceService.getNativePriceChart(*chain.coingeckoId, days, lowerCurrency(m_fiatCurrency));
    PriceChart chart = co_await std::move(chartTask);
    // A single point draws no line, so the caller gets an empty chart, the same result as for a
    // chain without a coin id.
    if (chart.size() <= 1) co_return {};
    co_return chart;
}

QCoro::Task<PriceChart> WalletProvider::loadTokenPriceChart(QString tokenAddress, int days)
{
    auto chartTask = m_priceService.getTokenPriceChart(m_currentChain.chainId, tokenAddress, days,
                                                                  lowerCurrency(m_fiatCurrency));
    PriceChart chart = co_await std::move(chartTask);
    // Same rule as for the native chart: at least two points or nothing.
    if (chart.size() < 2) co_return {};
    co_return chart;
}

bool WalletProvider::isPriceDataStale() const
{
    if (m_lastPriceUpdateMonotonicMs) {
        // Measured on the monotonic clock, so a change of the system time does not affect it. At
        // exactly five minutes the data still counts as fresh.
        return Clock::instance().monotonicMs() - *m_lastPriceUpdateMonotonicMs > kStalePriceAfterMs;
    }
    // With no answer so far, prices are stale once a load has been tried; before the first try
    // they are merely not loaded.
    return m_lastPriceAttempt.has_value();
}

QCoro::Task<void> WalletProvider::prewarmPopularPrices()
{
    // The flag stays set after a successful run, so later calls return here. Only an exception
    // clears it and permits another try.
    if (m_isPrewarmingPopularPrices) co_return;
    m_isPrewarmingPopularPrices = true;
    QPointer<WalletProvider> self(this);
    try {
        QList<ChainModel> chains;
        for (const char* id : {"ethereum", "binancecoin", "matic-network", "avalanche-2", "bitcoin"}) {
            const QString coinId = QString::fromLatin1(id);
            std::optional<ChainModel> found;
            for (const ChainModel& chain : Chains::builtIn()) {
                // A chain without a coin id never matches, since an empty optional is unequal to
                // any string.
                if (chain.coingeckoId == coinId) {
                    found = chain;
                    break;
                }
            }
            if (!found) {
                ChainModel placeholder;
                placeholder.chainId = -1;
                placeholder.name = coinId;
                placeholder.symbol = coinId;
                placeholder.coingeckoId = coinId;
                placeholder.chainFamily = ChainFamily::evm;
                found = placeholder;
            }
            chains.append(*found);
        }
        // The answer is dropped; no price in the provider changes through this call.
        auto getNativePriceSnapshotsTask = m_priceService.getNativePriceSnapshots(chains);
        co_await std::move(getNativePriceSnapshotsTask);
    } catch (...) {
        // The exception may arrive after the provider was destroyed, so the flag is touched only
        // through the guard.
        if (self) m_isPrewarmingPopularPrices = false;
    }
}

QCoro::Task<QList<DiscoveredTokenModel>> WalletProvider::searchMarketTokens(QString query)
{
    QList<DiscoveredTokenModel> found = co_await m_tokenDiscoveryService.searchMarketTokens(
        m_currentChain.chainFamily, m_currentChain.chainId, std::move(query));
    co_return found;
}

QCoro::Task<QList<DiscoveredTokenModel>> WalletProvider::getTrendingPumpFunTokens()
{
    QList<DiscoveredTokenModel> found = co_await m_tokenDiscoveryService.getTrendingPumpFunTokens();
    co_return found;
}

// ---- home spotlight symbols --------------------------------------------------------------

QCoro::Task<QStringList> WalletProvider::loadHomeSpotlightSymbols()
{
    QStringList symbols;
    const std::optional<QStringList> stored = PreferencesStore::instance().getStringList(kSpotlightSymbolsKey);
    for (const QString& entry : stored.value_or(QStringList())) {
        const QString symbol = entry.trimmed().toUpper();
        // Stored entries are cleaned on reading: " eth " and "ETH" become one "ETH" at the place
        // of the first, and blanks vanish.
        if (!symbol.isEmpty() && !symbols.contains(symbol)) symbols.append(symbol);
    }
    co_return symbols.isEmpty() ? defaultSpotlightSymbols() : symbols;
}

QCoro::Task<void> WalletProvider::saveHomeSpotlightSymbols(QStringList symbols)
{
    // Sorts its own copy, so what is stored does not depend on the order in which symbols were
    // switched on.
    symbols.sort();
    PreferencesStore::instance().setStringList(kSpotlightSymbolsKey, symbols);
    co_return;
}

bool WalletProvider::isHomeSpotlightSymbolEnabled(const QString& symbol) const
{
    return m_homeSpotlightSymbols.contains(symbol.trimmed().toUpper());
}

QCoro::Task<void> WalletProvider::setHomeSpotlightSymbolEnabled(QString symbol, bool enabled)
{
    QPointer<WalletProvider> self(this);
    const QString normalized = symbol.trimmed().toUpper();
    if (normalized.isEmpty()) co_return;
    // Works on a copy, so the member keeps its old value until the save has finished.
    QStringList symbols = m_homeSpotlightSymbols;
    if (enabled) {
        if (!symbols.contains(normalized)) symbols.append(normalized);
    } else {
        symbols.removeAll(normalized);
    }
    // The set never ends up empty: switching off the only symbol brings back the three defaults,
    // even if that symbol is one of them.
    if (symbols.isEmpty()) symbols = defaultSpotlightSymbols();
    // Saved first, so the set shown is always the set stored.
    co_await saveHomeSpotlightSymbols(symbols);
    if (!self) co_return;
    m_homeSpotlightSymbols = std::move(symbols);
    notifyNow();
}

} // namespace corvane
