/*
 * Turns wallet rows, history and DexScreener pairs into a scored insight, a short list of alerts
 * and a flow feed. The three builders start from the same ranking of funded rows, so given the
 * same tokens they agree on the lead asset. buildInsight is synchronous and its result goes into
 * buildAlerts, which reads just the risk level and the stable share from it. buildAlerts and
 * buildWhaleFeed reach the network through loadMarketSignal, which settles on one pair per token,
 * and their market texts describe that pair alone.
 */
#include "core/premium/premium_insights_service.h"

#include "platform/clock.h"
#include "utils/number_format.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane {

namespace {

// History arrives newest first, so this window makes the chain check follow recent activity; an
// older record on another chain no longer counts.
constexpr int kCountedTransactions = 30;
constexpr int kConcentrationEntries = 4;
constexpr int kMaxListed = 3;

QString noDecimals(double value) { return formatFixed(value, 0); }
QString oneDecimal(double value) { return formatFixed(value, 1); }

QString riskWord(PortfolioRiskLevel level) { return portfolioRiskLevelLabel(level).toLower(); }

QDateTime nowLocal() { return Clock::instance().now().toLocalTime(); }

// Average hourly volume over the last day, raised to at least 1 so ratioOf does not divide by a
// tiny fraction. A day volume of 240,000 gives 10,000, and one of 12 gives 0.5, raised to 1.
// Without a positive day volume the result is 0, which ratioOf answers with a ratio of 0.
double baselineOf(const DexPair& pair)
{
    return pair.volume24h > 0 ? std::max(pair.volume24h / 24.0, 1.0) : 0.0;
}

double ratioOf(const DexPair& pair, double baseline) { return baseline > 0 ? pair.volume1h / baseline : 0.0; }

// Meaningful only for comparing pairs with each other. Liquidity of 100,000 with 50,000 traded in
// a day and 4,000 in the last hour scores 45,000 + 20,000 + 600 = 65,600; with liquidity unknown
// the same pair scores 20,600, so it can still win when nothing better exists.
double pairScore(const DexPair& pair)
{
    return pair.liquidityUsd.value_or(0) * 0.45 + pair.volume24h * 0.4 + pair.volume1h * 0.15;
}

// The index points into the list given to rankRows, so a row is usable only while that list stays
// unchanged.
struct RankedRow {
    double value;
    qsizetype index;
};

// Funded rows by value, each value computed once: it converts the balance, which a comparator
// would repeat for every comparison.
std::vector<RankedRow> rankRows(const QList<TokenModel>& tokens)
{
    std::vector<RankedRow> funded;
    funded.reserve(static_cast<size_t>(tokens.size()));
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const double value = tokens[i].balanceUsdOrZero();
        // A token with a balance but no known value is kept at 0. It cannot add to the total, yet
        // it counts for allocation breadth and can even be the lead when nothing has a value.
        if (value > 0 || tokens[i].balance > 0) funded.push_back(RankedRow{value, i});
    }
    std::stable_sort(funded.begin(), funded.end(), [](const RankedRow& a, const RankedRow& b) { return a.value > b.value; });
    return funded;
}

// Stands in for the scoring path, which would judge an empty wallet harshly: with a stable share
// of 0 the risk would be high and the score 86 - 12 - 10 = 64. Watch points and concentration stay
// as a new insight has them.
PortfolioInsight emptyInsight()
{
    PortfolioInsight insight;
    insight.healthScore = PortfolioHealthScore{
        .value = 62,
        .title = QStringLiteral("Monitoring is ready for your first funded position"),
        .detail = QStringLiteral("Add visible assets or activity to start live concentration and risk analysis."),
    };
    insight.riskLevel = PortfolioRiskLevel::low;
    insight.summary = QStringLiteral(
        "No funded assets are currently visible. As balances and transactions arrive, insights will score "
        "concentration, chain exposure and treasury posture automatically.");
    insight.recommendations = {
        QStringLiteral("Fund this wallet or keep at least one visible asset to activate live intelligence."),
        QStringLiteral("As size builds, maintain a stable allocation buffer for better downside control."),
    };
    insight.stableSharePercent = 0;
    insight.generatedAt = nowLocal();
    return insight;
}

} // namespace

// Entries are upper case because isStablecoin upper-cases a symbol before looking it up here.
const QStringList& PremiumInsightsService::stablecoinSymbols()
{
    static const QStringList symbols{QStringLiteral("USDT"), QStringLiteral("USDC"), QStringLiteral("DAI"),
                                     QStringLiteral("FDUSD"), QStringLiteral("PYUSD")};
    return symbols;
}

// The symbol test comes first and is cheap; the contract check then decides, using the same
// trimmed upper-case symbol. Spacing or case in a token's symbol therefore does not matter, while
// a matching symbol at an unknown contract still gives false.
bool PremiumInsightsService::isStablecoin(const TokenModel& token)
{
    const QString symbol = token.symbol.trimmed().toUpper();
    if (!stablecoinSymbols().contains(symbol)) return false;
    return TokenModel::isKnownStablecoinContract(token.address, symbol);
}

// Gives the asynchronous builders whole tokens in ranked order; buildInsight works on the ranked
// indices and values instead, which spares it the copies.
QList<TokenModel> PremiumInsightsService::rankedFundedAssets(const QList<TokenModel>& tokens)
{
    QList<TokenModel> ranked;
    for (const RankedRow& row : rankRows(tokens)) ranked.append(tokens[row.index]);
    return ranked;
}

QString PremiumInsightsService::chainSymbol(qint64 chainId)
{
    // These six networks form one group, so activity on 1 and 8453 counts as a single chain in
    // buildInsight, while 1 and 101 count as two. An id not listed becomes a group of its own.
    switch (chainId) {
    case 1:
    case 10:
    case 56:
    case 137:
    case 8453:
    case 42161:
        return QStringLiteral("EVM");
    case 101:
        return QStringLiteral("SOL");
    default:
        return QStringLiteral("Chain ") + QString::number(chainId);
    }
}

// The steps build on each other: first the total, then the shares taken from it, the chain spread,
// the risk and score, and last the texts. chainSymbolText is used for wording only; whether
// activity sits on one chain is decided from the transactions.
PortfolioInsight PremiumInsightsService::buildInsight(const QList<TokenModel>& tokens, const QString& chainSymbolText,
                                                      const QList<TransactionModel>& transactions,
                                                      double portfolioTotal) const
{
    const std::vector<RankedRow> ranked = rankRows(tokens);

    double total = portfolioTotal;
    // Written as a negated comparison so that a NaN total also falls back to the sum; a test for
    // <= 0 would let NaN through into each share below.
    if (!(total > 0)) {
        total = 0;
        for (const RankedRow& row : ranked) total += row.value;
    }
    // All three must be missing. A wallet without funds but with history is still scored, and so
    // is one whose caller passed a positive total.
    if (!(total > 0) && ranked.empty() && transactions.isEmpty()) return emptyInsight();

    const bool hasLead = !ranked.empty();
    const QString leadSymbol = hasLead ? tokens[ranked.front().index].symbol.toUpper() : QString();
    // The total can still be 0 here, with history but no value or with unpriced rows only, so the
    // share is then 0 instead of a division by zero.
    const double leadShare = hasLead && total > 0 ? ranked.front().value / total * 100 : 0;

    double stableShare = 0;
    if (total > 0) {
        double stableValue = 0;
        // Goes through the whole token list, so a stablecoin far down the ranking still counts
        // toward the buffer.
        for (const TokenModel& token : tokens) {
            if (isStablecoin(token)) stableValue += token.balanceUsdOrZero();
        }
        stableShare = stableValue / total * 100;
    }

    QList<std::pair<QString, double>> concentration;
    for (size_t i = 0; i < std::min<size_t>(ranked.size(), kConcentrationEntries); ++i) {
        // Unpriced rows are left out of the breakdown, although they remain part of ranked.size()
        // in the breadth rules below.
        if (!(ranked[i].value > 0)) continue;
        const QString symbol = tokens[ranked[i].index].symbol.toUpper();
        const double share = ranked[i].value / total * 100;
        auto existing = std::find_if(concentration.begin(), concentration.end(),
                                     [&symbol](const auto& entry) { return entry.first == symbol; });
        if (existing != concentration.end()) {
            existing->second = share;
        } else {
            concentration.append({symbol, share});
        }
    }

    // A wallet without history keeps this starting value, so it gets the same watch point and
    // advice as one that is active on a single chain.
    bool singleChain = true;
    if (!transactions.isEmpty()) {
        QSet<QString> groups;
        const qsizetype counted = std::min<qsizetype>(transactions.size(), kCountedTransactions);
        for (qsizetype i = 0; i < counted; ++i) groups.insert(chainSymbol(transactions[i].chainId));
        singleChain = groups.size() <= 1;
    }

    PortfolioRiskLevel risk = PortfolioRiskLevel::low;
    // Either condition is enough, and the stricter pair is tested first. A lead share of 40 with a
    // stable share of 20 is medium; the same lead with a stable share of 5 is high. A wallet with
    // no stablecoin is therefore high risk however well it is spread.
    if (leadShare >= 58 || stableShare < 8) {
        risk = PortfolioRiskLevel::high;
    } else if (leadShare >= 38 || stableShare < 15) {
        risk = PortfolioRiskLevel::medium;
    }

    // One point is lost for each percent the lead holds above 28 and for each percent the stable
    // share lacks below 12, plus ten for fewer than four funded rows. Three holdings of 500, 300
    // and 200, the last a stablecoin, give a lead of 50 and a stable share of 20: 86 - 22 - 0 - 10
    // = 54.
    const double leadPenalty = std::max(0.0, std::round(leadShare - 28));
    const double stablePenalty = std::max(0.0, std::round(12 - stableShare));
    const double breadthPenalty = ranked.size() < 4 ? 10 : 0;
    // A single volatile asset gives 86 - 72 - 12 - 10 = -8, which the lower bound lifts to 34.
    // Penalties only subtract, so 86 is the best score reached.
    const int score = static_cast<int>(std::clamp(86 - leadPenalty - stablePenalty - breadthPenalty, 34.0, 96.0));

    QStringList watchPoints;
    // This limit lies between the two lead limits of the risk rule: a lead share of 40 makes the
    // risk medium without naming the asset here.
    if (hasLead && leadShare >= 45) {
        watchPoints.append(QStringLiteral("You are heavily exposed to ") + leadSymbol + QStringLiteral(" at ") +
                           noDecimals(leadShare) + QStringLiteral("% of portfolio value."));
    }
    if (stableShare < 12) {
        watchPoints.append(QStringLiteral(
            "Stable allocation is below a safer buffer. Volatility could hit harder in a sharp drawdown."));
    }
    if (singleChain) {
        watchPoints.append(QStringLiteral("Most of your visible activity is concentrated on ") +
                           chainSymbolText.toUpper() + QStringLiteral("."));
    }

    QStringList recommendations;
    if (hasLead && leadShare >= 45) {
        recommendations.append(QStringLiteral("Trim ") + leadSymbol +
                               QStringLiteral(" exposure or route part of gains into BTC or stable assets."));
    }
    // The advice starts earlier than the watch point on the same share: at 13 percent the wallet
    // is told to raise its buffer but not warned about it.
    if (stableShare < 15) recommendations.append(QStringLiteral("Raise stablecoin allocation toward a 15–20% buffer."));
    if (singleChain) {
        recommendations.append(QStringLiteral("Add a second chain exposure to reduce platform-specific execution risk."));
    }
    if (ranked.size() > 3) {
        recommendations.append(QStringLiteral(
            "Your allocation breadth is improving. Keep rebalancing around conviction and liquidity."));
    }

    QStringList detailParts;
    if (hasLead) detailParts.append(QStringLiteral("Top concentration sits in ") + leadSymbol);
    detailParts.append(QStringLiteral("risk is ") + riskWord(risk));
    // With no stablecoin the part is dropped instead of reading 0%, leaving for example "Top
    // concentration sits in ETH, risk is high". The risk part is present in either case, so the
    // detail is never empty.
    if (stableShare > 0) {
        detailParts.append(QStringLiteral("stable allocation is ") + noDecimals(stableShare) + QStringLiteral("%"));
    }

    QString title;
    // The title follows the score and not the risk level, and the two can differ. Four or more
    // rows with a lead share of 28 and a stable share of 7 score 86 - 5 = 81, which is in the top
    // band, while the risk rule says high.
    if (score >= 80) {
        title = QStringLiteral("Portfolio posture is disciplined");
    } else if (score >= 62) {
        title = QStringLiteral("Portfolio can be tightened");
    } else {
        title = QStringLiteral("Portfolio is running hot");
    }

    PortfolioInsight insight;
    insight.healthScore = PortfolioHealthScore{.value = score, .title = title, .detail = detailParts.join(QStringLiteral(", "))};
    insight.riskLevel = risk;
    insight.summary = QStringLiteral("Your portfolio is ") + riskWord(risk) + QStringLiteral(" risk with ") +
                      noDecimals(leadShare) +
                      QStringLiteral("% concentration in the lead asset. Smart diversification and a stronger stable "
                                     "buffer would improve resilience.");
    // Up to four recommendations can be collected, and their order is their priority: when all
    // apply, the note on improving breadth is the one cut. Watch points number three at most, so
    // their limit removes nothing.
    insight.recommendations = recommendations.mid(0, kMaxListed);
    insight.watchPoints = watchPoints.mid(0, kMaxListed);
    insight.concentration = std::move(concentration);
    insight.stableSharePercent = stableShare;
    insight.generatedAt = nowLocal();
    return insight;
}

std::optional<double> PremiumInsightsService::usdRate(const QString& fiatCurrency,
                                                               std::optional<double> usdToFiatRate)
{
    // A given rate wins even for a USD wallet and is passed on unchecked, so a user of the result
    // has to test that it is above 0, as buildAlerts does.
    if (usdToFiatRate) return usdToFiatRate;
    if (fiatCurrency.trimmed().toUpper() == QStringLiteral("USD")) return 1.0;
    return std::nullopt;
}

// Arguments are taken by value because the coroutine may suspend at the market lookup, when
// references to a caller's objects could already be dangling.
QCoro::Task<QList<SmartAlertItem>> PremiumInsightsService::buildAlerts(QList<TokenModel> tokens, PortfolioInsight insight,
                                                                       bool liveIntelligence, double portfolioTotal,
                                                                       std::optional<double> usdToFiatRate)
{
    const QList<TokenModel> ranked = rankedFundedAssets(tokens);
    // Unlike buildInsight, this does not replace a missing total with the sum of the rows: no
    // positive total means no alerts.
    if (ranked.isEmpty() || !(portfolioTotal > 0)) co_return QList<SmartAlertItem>{};

    // Read once, before any lookup, so the ages of all alerts count from the same moment however
    // long the network takes.
    const QDateTime now = nowLocal();
    const QString lead = ranked.first().symbol.toUpper();
    // The ranking makes the first stablecoin found the largest one. Without any, the treasury
    // alert carries the lead's symbol, so it still refers to an asset the wallet holds.
    QString stable = lead;
    for (const TokenModel& token : ranked) {
        if (isStablecoin(token)) {
            stable = token.symbol.toUpper();
            break;
        }
    }

    QList<SmartAlertItem> alerts;
    // The risk level only picks the severity here: high is critical, while medium and low both
    // give a warning.
    alerts.append(SmartAlertItem{
        .title = QStringLiteral("Portfolio drawdown sensitivity is elevated"),
        .body = QStringLiteral("Current concentration means a sharp move in ") + lead +
                QStringLiteral(" could hit overall balance faster than a diversified mix."),
        .category = QStringLiteral("Concentration alert"),
        .severity = insight.riskLevel == PortfolioRiskLevel::high ? SmartAlertSeverity::critical : SmartAlertSeverity::warning,
        .createdAt = now.addMSecs(-kConcentrationAlertAgeMs),
        .symbol = lead,
    });

    const double stableShare = insight.stableSharePercent;
    const QString stableText = noDecimals(stableShare);
    // The wording changes at 15 percent but the severity at 10, so a share of 12 reads as a thin
    // buffer and is still only informational.
    const bool healthyBuffer = stableShare >= 15;
    alerts.append(SmartAlertItem{
        .title = healthyBuffer ? QStringLiteral("Stable buffer is healthy") : QStringLiteral("Stablecoin buffer is thin"),
        .body = healthyBuffer ? QStringLiteral("You are keeping ") + stableText + QStringLiteral("% in lower-volatility assets.")
                              : QStringLiteral("Only ") + stableText + QStringLiteral("% sits in lower-volatility assets."),
        .category = QStringLiteral("Treasury posture"),
        .severity = stableShare >= 10 ? SmartAlertSeverity::info : SmartAlertSeverity::warning,
        .createdAt = now.addMSecs(-kTreasuryAlertAgeMs),
        .symbol = stable,
    });

    if (liveIntelligence) {
        // Only the largest holding is looked up. When no pair is found, the two alerts above stand
        // on their own.
        auto loading = loadMarketSignal(ranked.first());
        const std::optional<AssetMarketSignal> market = co_await std::move(loading);
        if (market) {
            const DexPair& pair = market->pair;
            const QString symbol = market->token.symbol.toUpper();
            // The sign is dropped, so a fall counts like a rise: -5 percent gives a warning and
            // -7.2 percent a critical alert.
            const double move = std::abs(pair.priceChange1h);
            if (move >= 4) {
                // Put in front of the others, so the most urgent entry leads the list and cannot
                // be lost to the limit at the end.
                alerts.prepend(SmartAlertItem{
                    .title = symbol + QStringLiteral(" volatility accelerated"),
                    .body = QStringLiteral("The lead market moved ") + oneDecimal(move) +
                            QStringLiteral("% over the last hour across the most liquid tracked pair."),
                    .category = QStringLiteral("Live market volatility"),
                    .severity = move >= 7 ? SmartAlertSeverity::critical : SmartAlertSeverity::warning,
                    .createdAt = now.addMSecs(-kVolatilityAlertAgeMs),
                    .symbol = symbol,
                });
            }
            const double baseline = baselineOf(pair);
            // The dollar floor keeps small markets quiet. A day volume of 480,000 has a baseline
            // of 20,000 and 2.4 times that is 48,000, so 75,000 applies; with 1,200,000 a day the
            // threshold is 120,000.
            const double threshold = std::max(baseline * 2.4, 75'000.0);
            if (pair.volume1h > threshold) {
                alerts.append(SmartAlertItem{
                    .title = symbol + QStringLiteral(" volume expanded sharply"),
                    .body = QStringLiteral("Hourly flow is running at ") + oneDecimal(ratioOf(pair, baseline)) +
                            QStringLiteral("x the session baseline, which can accelerate price discovery."),
                    .category = QStringLiteral("Live market flow"),
                    .severity = SmartAlertSeverity::info,
                    .createdAt = now.addMSecs(-kVolumeAlertAgeMs),
                    .symbol = symbol,
                });
            }
        }
    }

    // The threshold is in dollars and the total in the wallet's currency; without a rate the
    // size is unknown, so no alert rather than one at the wrong size.
    if (usdToFiatRate && *usdToFiatRate > 0 && portfolioTotal / *usdToFiatRate >= kLargeWalletUsd) {
        // At a rate of 0.9 a wallet total of 9,500 is about 10,556 dollars and qualifies, although
        // the number itself is below the threshold.
        alerts.append(SmartAlertItem{
            .title = QStringLiteral("Large-wallet monitoring is engaged"),
            .body = QStringLiteral(
                "Higher portfolio size makes execution discipline and concentration control more material."),
            .category = QStringLiteral("Portfolio intelligence"),
            .severity = SmartAlertSeverity::info,
            .createdAt = now.addMSecs(-kLargeWalletAlertAgeMs),
            .symbol = lead,
        });
    }
    // Five alerts are possible, and the large-wallet one is last, so it is dropped when both
    // market alerts are present.
    co_return alerts.mid(0, kMaxAlerts);
}

QCoro::Task<QList<WhaleActivityItem>> PremiumInsightsService::buildWhaleFeed(QList<TokenModel> tokens)
{
    const QList<TokenModel> ranked = rankedFundedAssets(tokens);
    if (ranked.isEmpty()) co_return QList<WhaleActivityItem>{};

    // Tasks start when made: all lookups are on the wire before the first answer is awaited.
    std::vector<QCoro::Task<std::optional<AssetMarketSignal>>> loads;
    for (qsizetype i = 0; i < std::min<qsizetype>(ranked.size(), kFeedSignals); ++i) {
        loads.push_back(loadMarketSignal(ranked[i]));
    }
    QList<AssetMarketSignal> markets;
    for (auto& load : loads) {
        // Awaited in ranking order, so the feed follows the size of the holdings and not the speed
        // of the answers. A token without a pair is skipped and the others still count.
        std::optional<AssetMarketSignal> market = co_await std::move(load);
        if (market) markets.append(std::move(*market));
    }

    const QDateTime now = nowLocal();
    QList<WhaleActivityItem> items;
    // Holds a reference to the list, so it sees what earlier markets added as well. A second
    // holding with the same symbol gets no plain trend item once the first has produced an entry.
    const auto hasSymbol = [&items](const QString& symbol) {
        return std::any_of(items.cbegin(), items.cend(), [&symbol](const WhaleActivityItem& item) { return item.symbol == symbol; });
    };
    for (const AssetMarketSignal& market : markets) {
        const DexPair& pair = market.pair;
        const QString symbol = market.token.symbol.toUpper();
        const QString dex = pair.dexId.toUpper();
        const double baseline = baselineOf(pair);
        const double ratio = ratioOf(pair, baseline);
        // Outside counts: each fits 63 bits, their sum need not, and a negative one is no count.
        const qint64 buys = std::max<qint64>(pair.buys24h, 0);
        const qint64 sells = std::max<qint64>(pair.sells24h, 0);
        const quint64 trades = quint64(buys) + quint64(sells);
        // Runs from -1 (only sells) to 1 (only buys): 60 buys against 40 sells give 0.2. No trades
        // give 0 in place of a division by zero.
        const double imbalance = trades != 0 ? (double(buys) - double(sells)) / double(trades) : 0.0;

        // Both limits are lower than those of the volume alert in buildAlerts, so a market can
        // show up in the feed without raising an alert, while one that passes the alert's test
        // passes this one too.
        if (pair.volume1h > std::max(baseline * 1.8, 50'000.0)) {
            items.append(WhaleActivityItem{
                .id = QStringLiteral("flow-spike-") + symbol,
                .title = symbol + QStringLiteral(" flow intensity elevated"),
                .body = QStringLiteral("Hourly volume at ") + oneDecimal(ratio) + QStringLiteral("x the session baseline on ") +
                        dex + QStringLiteral("."),
                .symbol = symbol,
                .valueLabel = compactUsd(pair.volume1h),
                .impact = pair.priceChange1h >= 0 ? WhaleActivityImpact::bullish : WhaleActivityImpact::bearish,
                .createdAt = now.addMSecs(-kSpikeItemAgeMs),
                .note = QStringLiteral("Elevated volume on ") + dex +
                        QStringLiteral(" — liquidity and execution conditions improving."),
            });
        }
        // At least ten trades are needed before a ratio means anything: 6 buys against 3 sells are
        // ignored in spite of 0.33. With enough trades, 60 against 40 passes and 55 against 45, at
        // 0.1, does not.
        if (trades > 9 && std::abs(imbalance) >= 0.18) {
            const bool buySide = imbalance > 0;
            // The body names the stronger side first, while the value label keeps buys before
            // sells in both cases.
            const QString b = QString::number(buys);
            const QString s = QString::number(sells);
            items.append(WhaleActivityItem{
                .id = QStringLiteral("flow-bias-") + symbol,
                .title = symbol + (buySide ? QStringLiteral(" buy-side pressure detected") : QStringLiteral(" sell-side pressure detected")),
                .body = buySide ? QStringLiteral("Buy transactions outpacing sells ") + b + QStringLiteral(" vs ") + s +
                                      QStringLiteral(" on the most liquid tracked pair.")
                                : QStringLiteral("Sell transactions outweighing buys ") + s + QStringLiteral(" vs ") + b +
                                      QStringLiteral(" on the most liquid tracked pair."),
                .symbol = symbol,
                .valueLabel = b + QStringLiteral("/") + s + QStringLiteral(" buys/sells"),
                .impact = buySide ? WhaleActivityImpact::bullish : WhaleActivityImpact::bearish,
                .createdAt = now.addMSecs(-kBiasItemAgeMs),
                .note = buySide ? QStringLiteral("Persistent buy-side imbalance often supports follow-through when liquidity "
                                                 "remains healthy.")
                                : QStringLiteral("Sustained sell-side imbalance can add near-term pressure even before larger "
                                                 "holders rotate out."),
            });
        }
        // The fallback for a quiet market, so each symbol with market data gives at least one
        // entry before the limit is applied. An unchanged price counts as up.
        if (!hasSymbol(symbol)) {
            const double change = pair.priceChange24h;
            const bool up = change >= 0;
            items.append(WhaleActivityItem{
                .id = QStringLiteral("market-flow-") + symbol,
                .title = symbol + QStringLiteral(" ") + (up ? QStringLiteral("trending up") : QStringLiteral("under pressure")) +
                         QStringLiteral(" ") + oneDecimal(std::abs(change)) + QStringLiteral("% today"),
                .body = compactUsd(pair.volume24h) + QStringLiteral(" 24h volume on ") + dex + QStringLiteral(" · ") +
                        QString::number(buys) + QStringLiteral(" buys, ") + QString::number(sells) + QStringLiteral(" sells"),
                .symbol = symbol,
                .valueLabel = compactUsd(pair.volume24h),
                .impact = up ? WhaleActivityImpact::bullish : WhaleActivityImpact::bearish,
                .createdAt = now.addMSecs(-kTrendItemAgeMs),
                .note = QStringLiteral("Live market data from DexScreener for your ") + symbol + QStringLiteral(" position."),
            });
        }
    }
    // Three markets with two entries each make six, so the last entry of the smallest holding is
    // the one dropped.
    co_return items.mid(0, kMaxFeedItems);
}

QCoro::Task<std::optional<PremiumInsightsService::AssetMarketSignal>> PremiumInsightsService::loadMarketSignal(TokenModel token)
{
    QList<DexPair> pairs;
    const QString address = token.address.trimmed();
    // A contract lookup cannot mistake one token for another with the same symbol, so it comes
    // first; a native coin goes straight to the search.
    if (!address.isEmpty() && !token.isNative) {
        auto byAddress = DexScreenerService::getTokenPairs(address);
        pairs = co_await std::move(byAddress);
    }
    const QString symbol = token.symbol.trimmed();
    // Also reached when the contract lookup returned nothing, not just for tokens without an
    // address.
    if (pairs.isEmpty() && !symbol.isEmpty() && !token.isPumpFun) {
        auto bySymbol = DexScreenerService::search(symbol);
        const QList<DexPair> found = co_await std::move(bySymbol);
        const QString wanted = symbol.toUpper();
        for (const DexPair& pair : found) {
            // A search can return pairs that merely resemble the symbol, so the base token must
            // match exactly apart from case. Pairs found by contract skip this filter and may lack
            // a price.
            if (pair.baseSymbol.toUpper() == wanted && pair.priceUsd.value_or(0) > 0) pairs.append(pair);
        }
    }
    if (pairs.isEmpty()) co_return std::nullopt;
    // Needs a non-empty list, which the return above ensures. On equal scores the first pair wins,
    // so the service's order breaks ties.
    const auto best = std::max_element(pairs.cbegin(), pairs.cend(),
                                       [](const DexPair& a, const DexPair& b) { return pairScore(a) < pairScore(b); });
    co_return AssetMarketSignal{.token = std::move(token), .pair = *best};
}

QString PremiumInsightsService::compactUsd(double amount)
{
    // The negated comparison also catches NaN, and infinity is stopped here before it could reach
    // the millions step.
    if (!std::isfinite(amount) || !(amount > 0)) return QStringLiteral("$0");
    // The step is chosen from the unrounded amount, so 999,600 stays in thousands and reads
    // "$1000K", while 1,000,000 reads "$1.0M".
    if (amount >= 1'000'000) return QStringLiteral("$") + oneDecimal(amount / 1'000'000) + QStringLiteral("M");
    if (amount >= 1'000) return QStringLiteral("$") + noDecimals(amount / 1'000) + QStringLiteral("K");
    return QStringLiteral("$") + noDecimals(amount);
}

} // namespace corvane
