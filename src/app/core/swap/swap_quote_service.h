#pragma once

#include "models/swap_quote_model.h"
#include "utils/big_int.h"
#include "utils/errors.h"

#include "utils/shared_result.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

/// What the user asked to swap, as every quote source receives it. Symbols arrive trimmed
/// and upper-cased; an absent or empty address means the chain's native coin.
struct SwapQuoteRequest {
    std::optional<qint64> chainId{};       ///< absent: the source's own default chain
    QString amountText{};                  ///< as typed; empty means `amount` is used
    QString fromSymbol{};
    std::optional<QString> fromAddress{};  ///< contract, mint or coin type of the sold asset
    std::optional<int> fromDecimals{};     ///< absent: the source's own default
    double amount = 0;                     ///< whole tokens
    double slippagePct = 0;                ///< percent: 0.5 is 0.5 %
    std::optional<QString> walletAddress{};  ///< absent or empty: price-only quotes
    QString toSymbol{};
    std::optional<QString> toAddress{};
    std::optional<int> toDecimals{};
};

/// One way of pricing a swap. A source returns its offers (normally one), an empty list
/// when it has no route, or throws an AppError whose message is a sentence for the user.
/// One object serves concurrent requests and keeps no state between them; the operator's
/// fee is read anew at every call.
class SwapQuoteSource {
public:
    virtual ~SwapQuoteSource() = default;
    virtual QCoro::Task<QList<SwapQuoteModel>> loadQuotes(SwapQuoteRequest request) = 0;
};

/// One remembered answer of the quote service.
struct QuoteCacheEntry {
    QList<SwapQuoteModel> quotes{};
    QDateTime fetchedAt{};
    /// The monotonic clock's reading at `fetchedAt`: the entry's age is measured on it, so a
    /// change of the system time neither keeps an old answer nor drops a fresh one.
    qint64 fetchedAtMonotonicMs = 0;
    /// The order of storing: answers fetched within one clock tick still leave oldest first.
    quint64 sequence = 0;

    bool operator==(const QuoteCacheEntry&) const = default;
};

/// A quote service answered with a status outside 2xx. The status is kept so the swap state
/// can tell a refused key (401, 403), a rate limit (429) and an outage (5xx) apart. The
/// message names the service and the status only: never the request or its headers.
class SwapHttpError : public AppError {
public:
    SwapHttpError(const QString& service, int status);
    int status() const noexcept { return m_status; }
    const char* kind() const noexcept override { return "SwapHttpException"; }

private:
    int m_status;
};

/// Plain decimal text of a number in scientific form ("1.5e-7" → "0.00000015", "2.5e3" →
/// "2500"), keeping a leading "-". Text without an "e" comes back trimmed and lower-cased,
/// and so does anything that is not a decimal mantissa with an integer exponent (within
/// ±400), for the caller to refuse.
QString expandScientificNotation(const QString& text);

/// Atomic units of a plain decimal ("12.5", ".5") or scientific ("1.5e-7") text with
/// `decimals` decimals; extra fraction digits are cut, never rounded, and decimals of 0 or
/// less take the whole part alone. A leading "-" gives the negative amount. Text of any
/// other form ("1,234.5", "0,5", "12abc"), and results beyond 78 digits, give 0, which every
/// source refuses as no amount.
BigInt decimalStringToBaseUnits(const QString& text, int decimals);

/// False for the native coins ETH, BTC, SOL, SUI, TRX, BNB and MATIC (blanks and letter
/// case ignored), true for any other symbol.
bool requiresApprovalForSymbol(const QString& symbol);

/// The amount a source converts: the trimmed typed text, else the shortest round-trip text
/// of `amount` (scientific for very small or large amounts).
QString swapAmountText(const SwapQuoteRequest& request);

/// The eight sources the parallel routing source chooses from. Shared so that a request still
/// under way keeps its sources alive when the service that started it is replaced.
struct SwapQuoteSources {
    std::shared_ptr<SwapQuoteSource> jupiter;
    std::shared_ptr<SwapQuoteSource> zeroX;
    std::shared_ptr<SwapQuoteSource> oneInch;
    std::shared_ptr<SwapQuoteSource> uniswapV2ChainAware;
    std::shared_ptr<SwapQuoteSource> evmAnyChainAuto;
    std::shared_ptr<SwapQuoteSource> sunSwap;
    std::shared_ptr<SwapQuoteSource> aftermath;
    std::shared_ptr<SwapQuoteSource> indicative;

    /// One new instance of each real source; the 0x and 1inch sources with the given keys
    /// (empty: none).
    static SwapQuoteSources live(const QString& zeroXApiKey = QString(), const QString& oneInchApiKey = QString());
};

/// Routes a request by chain family: Jupiter for Solana, SunSwap for Tron, Aftermath for Sui,
/// nothing for Bitcoin, and a race of 0x, 1inch and the two router sources for any other
/// (EVM) chain, where the first non-empty answer wins. An empty outcome falls back to the
/// indicative source. Every source failure is logged and absorbed: this source never throws.
class ParallelChainAwareSwapQuoteSource : public SwapQuoteSource {
public:
    using Attempt = std::function<QCoro::Task<QList<SwapQuoteModel>>()>;

    static const QSet<qint64>& solanaChainIds();
    static const QSet<qint64>& tronChainIds();
    static const QSet<qint64>& suiChainIds();
    static const QSet<qint64>& bitcoinChainIds();

    explicit ParallelChainAwareSwapQuoteSource(SwapQuoteSources sources);
    QCoro::Task<QList<SwapQuoteModel>> loadQuotes(SwapQuoteRequest request) override;

    /// Starts every attempt at once, in order; completes with the first non-empty list, or
    /// with an empty list once all have answered empty or failed (an attempt that throws
    /// before it returns its task counts as failed). Later answers are dropped; the slower
    /// attempts are left to finish on their own time-outs.
    static QCoro::Task<QList<SwapQuoteModel>> raceFirstNonEmpty(QList<Attempt> attempts);

private:
    std::shared_ptr<const SwapQuoteSources> m_sources;
};

/// Asks `primary`; an empty list or a failure of it (logged) hands the same request to
/// `secondary`, whose outcome is the composite's.
class CompositeSwapQuoteSource : public SwapQuoteSource {
public:
    CompositeSwapQuoteSource(std::shared_ptr<SwapQuoteSource> primary, std::shared_ptr<SwapQuoteSource> secondary);
    QCoro::Task<QList<SwapQuoteModel>> loadQuotes(SwapQuoteRequest request) override;

private:
    std::shared_ptr<SwapQuoteSource> m_primary;
    std::shared_ptr<SwapQuoteSource> m_secondary;
};

/// The one entry point for quotes. Validates the request, answers a swap of an asset for
/// itself locally, remembers answers for 5 s and joins identical requests under way into one,
/// and routes the rest to the market source (live quotes) or the indicative source alone.
/// UI thread only.
class SwapQuoteService {
public:
    /// How long an answer is reused, on the monotonic clock.
    static constexpr qint64 kCacheTtlMs = 5000;
    /// Most answers kept at once; the least recently fetched goes first.
    static constexpr qsizetype kCacheCapacity = 256;

    /// Without a market source: the default chain of composites (Jupiter, 0x, 1inch, Uniswap
    /// V2 chain-aware, EVM any-chain auto, SunSwap, Aftermath, then the indicative source),
    /// the 0x and 1inch sources without API keys. Without an indicative source: a new
    /// CoinGecko indicative source.
    explicit SwapQuoteService(std::shared_ptr<SwapQuoteSource> marketQuoteSource = nullptr,
                              std::shared_ptr<SwapQuoteSource> indicativeSource = nullptr);

    /// A service over a parallel routing source of eight new sources, the 0x and 1inch ones
    /// with the stored API keys (read once now). Secure-store failures are passed on.
    static QCoro::Task<std::shared_ptr<SwapQuoteService>> create();

    /// Throws "Token symbols are required" when a symbol is blank. The same asset on both
    /// sides gives one "Direct conversion" quote at once (never cached); an amount of zero or
    /// less an empty list; anything else the routed answer. A failure is passed on and leaves
    /// nothing cached.
    QCoro::Task<QList<SwapQuoteModel>> loadQuotes(SwapQuoteRequest request);

    /// True: requests go to the market source; false: to the indicative source only.
    bool liveQuotesEnabled() const { return m_state->liveQuotesEnabled; }
    /// Answers kept now. An answer past its reuse time is dropped, call data and all, when
    /// the next one is stored.
    qsizetype cachedAnswerCount() const { return m_state->quoteCache.size(); }
    void setLiveQuotesEnabled(bool enabled) { m_state->liveQuotesEnabled = enabled; }

    /// The key under which a request is cached and joined: chain (0 when absent), both
    /// symbols with their addresses and decimals, the amount text, the slippage and the
    /// wallet. Two requests share it only when a source would be asked the very same thing.
    static QString requestKey(const SwapQuoteRequest& request);

    /// Chains a live quote can come from: Solana, the 0x, 1inch and Uniswap V2 router chains,
    /// Tron and Sui (computed once), or any chain the operator configured an RPC URL for.
    static bool isLiveSwapSupportedChain(qint64 chainId);
    static const QSet<qint64>& supportedLiveChainIds();

private:
    using SharedQuotes = SharedResult<QList<SwapQuoteModel>>;
    struct State {
        std::shared_ptr<SwapQuoteSource> marketQuoteSource;
        std::shared_ptr<SwapQuoteSource> indicativeSource;
        bool liveQuotesEnabled = true;
        QHash<QString, QuoteCacheEntry> quoteCache;
        quint64 nextCacheSequence = 0;
        QHash<QString, SharedQuotes> inFlight;
    };

    static QCoro::Task<QList<SwapQuoteModel>> load(std::shared_ptr<State> state, SwapQuoteRequest request);
    static QCoro::Task<QList<SwapQuoteModel>> fetch(std::shared_ptr<State> state, QString key,
                                                    std::shared_ptr<SwapQuoteSource> source, SwapQuoteRequest request);

    std::shared_ptr<State> m_state;
};

} // namespace corvane
