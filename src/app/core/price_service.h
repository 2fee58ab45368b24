#pragma once

#include "models/chain_model.h"
#include "models/token_model.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace corvane {

class HttpClient;

/// One spot price answer: the price in the asked currency and the 24-hour change in
/// percent, each absent when the source gave none.
struct TokenPriceSnapshot {
    std::optional<double> price{};
    std::optional<double> priceChange24h{};
    /// Monotonic time (`Clock::monotonicMs`) at which the source answered. A cached or stale
    /// answer keeps the time of its source's answer, so a caller can tell old prices from
    /// new ones even when they come back after a rate limit or a failure.
    qint64 fetchedAtMs = 0;

    bool operator==(const TokenPriceSnapshot&) const = default;
};

using PriceSnapshotMap = QHash<QString, TokenPriceSnapshot>;

/// One chart point: a local date-time and a value.
struct PricePoint {
    QDateTime time{};
    double value = 0;

    static PricePoint fromMs(qint64 timeMs, double value);
    qint64 timeMs() const { return time.toMSecsSinceEpoch(); }

    bool operator==(const PricePoint&) const = default;
};

using PriceChart = QList<PricePoint>;

/// Spot prices and price charts of native coins and tokens in any quote currency, from
/// CoinGecko, with Jupiter for Solana mints, DexScreener for single USD gaps and Binance
/// candles for USD charts of major coins. Memory caches, the CoinGecko rate-limit cool-down
/// and the diagnostic bookkeeping are shared by every instance; charts are also kept on disk
/// in the preferences store. No operation throws: every failure ends in the last stored
/// answer or an empty one.
///
/// A coroutine of this class reads its instance's members only before its first suspension,
/// so an instance may be destroyed while its calls are still running.
class PriceService {
public:
    static constexpr qint64 kSnapshotLifetimeMs = 35'000;
    static constexpr qint64 kChartLifetimeMs = 300'000;
    static constexpr qint64 kRateLimitCooldownMs = 90'000;
    static constexpr qint64 kDefaultLogWindowMs = 45'000;
    static constexpr qsizetype kMaxCacheEntries = 120;
    static constexpr qsizetype kTokenBatchSize = 35;
    static constexpr int kMaxDexScreenerGapRequests = 12;
    static constexpr qsizetype kChartDiskIndexLimit = 48;
    static constexpr qsizetype kMaxStoredChartPoints = 140;
    static constexpr qint64 kChartDiskLifetimeMs = 14LL * 24 * 60 * 60 * 1000;

    /// Time-outs of the sources; members so tests can shorten them.
    std::chrono::milliseconds coinGeckoTimeout{12000};
    std::chrono::milliseconds jupiterTimeout{12000};
    std::chrono::milliseconds dexScreenerTimeout{10000};
    std::chrono::milliseconds binanceTimeout{12000};

    /// Talks through `httpClient`, which must outlive every call; without one, through the
    /// process-wide client installed when each call starts.
    explicit PriceService(HttpClient* httpClient = nullptr);

    /// Prices of the chains' native coins by `ChainModel::coingeckoId`, keyed by coin id.
    /// Chains without an id are left out. An id that had an answer object gets a snapshot
    /// even when its price is absent.
    QCoro::Task<PriceSnapshotMap> getNativePriceSnapshots(QList<ChainModel> chains,
                                                          QString vsCurrency = QStringLiteral("usd"));

    /// Prices of the non-native tokens on one chain, keyed by lower-case EVM address or by
    /// trimmed Solana mint in its own case. Only chains 1, 10, 56, 137, 8453, 42161 and the
    /// Solana ids 101, 103 and 100002 are priced. DexScreener (USD only) fills gaps in
    /// "usd" answers; for other currencies gaps stay and Solana mints get nothing.
    QCoro::Task<PriceSnapshotMap> getTokenPriceSnapshots(qint64 chainId, QList<TokenModel> tokens, QString currency);

    /// The coin's chart over `days`, oldest first; empty when nothing could be had.
    QCoro::Task<PriceChart> getNativePriceChart(QString coinId, int days, QString currency);

    /// A token contract's chart. WETH and WBTC on chain 1 are charted as their coins; DAI,
    /// USDC and USDT on chain 1 in "usd" get a flat chart at 1 without any request.
    QCoro::Task<PriceChart> getTokenPriceChart(qint64 chainId, QString contractAddress, int days, QString currency);

    /// The CoinGecko asset platform of an EVM chain, or nothing.
    static std::optional<QString> coinGeckoPlatform(qint64 chainId);
    /// The DexScreener chain of a chain for the single-token fallback, or nothing.
    static std::optional<QString> dexScreenerChain(qint64 chainId);
    static bool isSolanaChainId(qint64 chainId);

    /// The memory key of a token answer: prefix, platform, currency and the addresses (sorted
    /// by the caller) joined, or for more than 20 a hash, the count, the first and the last.
    static QString buildCacheKey(const QString& prefix, const QString& platform, const QString& currency,
                                 const QStringList& addresses);

    /// The points a disk copy keeps: finite values above 0, oldest first, thinned evenly to
    /// at most 140 with the first and the last kept.
    static PriceChart sanitizeChartPointsForStorage(const PriceChart& points);

    /// `_buildFlatChartPoints`: 25 points of value 1 from `days` (1 to 3650) ago to now.
    static PriceChart buildFlatChartPoints(int days);

    /// The Binance candle interval and count for a number of days.
    struct KlinesWindow {
        QString interval;
        int limit = 0;
    };
    static KlinesWindow klinesWindowFor(int days);

    // --- shared state, read and reset by tests ---------------------------------------------
    /// Clears the memory caches, the diagnostic times and the cool-down.
    static void resetSharedStateForTests();
    /// Monotonic time of the last diagnostic line written under `key`.
    static std::optional<qint64> lastDiagnosticAtMs(const QString& key);
    /// Monotonic deadline of the running CoinGecko cool-down.
    static std::optional<qint64> cooldownDeadlineMs();
    static qsizetype snapshotCacheSize();
    static qsizetype chartCacheSize();

private:
    HttpClient* m_http;
};

} // namespace corvane
