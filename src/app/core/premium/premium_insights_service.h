#pragma once

#include "models/portfolio_insight.h"
#include "models/smart_alert_item.h"
#include "models/token_model.h"
#include "models/transaction_model.h"
#include "models/whale_activity_item.h"
#include "services/dexscreener_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

/// The insight engine: a health score with recommendations and watch points, smart alerts and
/// the whale-flow feed, all from the wallet's visible rows, its history and DexScreener's pair
/// data. Holds no state and writes nothing; the insights state keeps one.
///
/// Amounts: wallet state keeps token values in the wallet's currency, so every "total" here is
/// in that currency and every share is a ratio of like amounts. Only the large-wallet alert
/// has a rule in US dollars, for which `buildAlerts` takes the exchange rate.
class PremiumInsightsService {
public:
    /// USDT, USDC, DAI, FDUSD, PYUSD.
    static const QStringList& stablecoinSymbols();
    /// A stablecoin for the buffer: one of the five symbols, at a contract the wallet's curated
    /// table knows as that coin. A token that only calls itself "USDC" buffers nothing.
    static bool isStablecoin(const TokenModel& token);

    /// The tokens with a value above 0 or a raw balance above 0, by value (missing as 0),
    /// largest first; ties keep their order.
    static QList<TokenModel> rankedFundedAssets(const QList<TokenModel>& tokens);

    /// The activity group of a chain: "EVM" for 1, 10, 56, 137, 8453 and 42161, "SOL" for 101,
    /// else "Chain " and the id.
    static QString chainSymbol(qint64 chainId);

    /// The insight over the visible `tokens`, the selected chain's native `chainSymbol`, the
    /// history newest first and the portfolio total in the rows' currency (not positive: the
    /// sum of the ranked rows). Reads the first 30 records and the first four ranked rows;
    /// synchronous, no network.
    PortfolioInsight buildInsight(const QList<TokenModel>& tokens, const QString& chainSymbol,
                                  const QList<TransactionModel>& transactions, double portfolioTotal) const;

    /// At most four alerts. `portfolioTotal` is the total `buildInsight` received;
    /// `usdToFiatRate` is what one US dollar is worth in its currency (1 for a USD wallet),
    /// nothing when unknown, which leaves out the large-wallet alert. With `liveIntelligence`
    /// it asks DexScreener for the lead holding's market. Never fails.
    static QCoro::Task<QList<SmartAlertItem>> buildAlerts(QList<TokenModel> tokens, PortfolioInsight insight,
                                                          bool liveIntelligence, double portfolioTotal,
                                                          std::optional<double> usdToFiatRate);

    /// At most five flow items from the markets of the three largest holdings, whose lookups
    /// run at the same time. Never fails.
    static QCoro::Task<QList<WhaleActivityItem>> buildWhaleFeed(QList<TokenModel> tokens);

    /// What one US dollar is worth in `fiatCurrency` for the rules in dollars: the wallet's own
    /// rate when known, else 1 for a USD wallet, else nothing.
    static std::optional<double> usdRate(const QString& fiatCurrency, std::optional<double> usdToFiatRate);

    /// The feed's compact dollar text: "$0" for an amount that is not finite or not above 0,
    /// "$1.3M" from a million, "$2K" from a thousand, else "$1000" (no decimals, ties away
    /// from zero, so 999.6 stays below the K step).
    static QString compactUsd(double amount);

    /// A held token with the most liquid pair found for it.
    struct AssetMarketSignal {
        TokenModel token;
        DexPair pair;
    };
    /// The pairs of the token's contract (not for a native coin), else a search by symbol kept
    /// to pairs of that symbol with a price (not for a launchpad token); the pair with the best
    /// blend of liquidity and volume. Nothing when no pair is found.
    static QCoro::Task<std::optional<AssetMarketSignal>> loadMarketSignal(TokenModel token);

    // Ages subtracted from the build's moment, by kind of entry.
    static constexpr qint64 kConcentrationAlertAgeMs = 12 * 60'000;
    static constexpr qint64 kTreasuryAlertAgeMs = 5 * 3'600'000;
    static constexpr qint64 kVolatilityAlertAgeMs = 28 * 60'000;
    static constexpr qint64 kVolumeAlertAgeMs = 41 * 60'000;
    static constexpr qint64 kLargeWalletAlertAgeMs = 24 * 3'600'000;
    static constexpr qint64 kSpikeItemAgeMs = 28 * 60'000;
    static constexpr qint64 kBiasItemAgeMs = 60 * 60'000;
    static constexpr qint64 kTrendItemAgeMs = 10 * 60'000;

    static constexpr int kMaxAlerts = 4;
    static constexpr int kMaxFeedItems = 5;
    static constexpr int kFeedSignals = 3;
    /// The large-wallet alert's threshold, in US dollars.
    static constexpr double kLargeWalletUsd = 10'000;
};

} // namespace corvane
