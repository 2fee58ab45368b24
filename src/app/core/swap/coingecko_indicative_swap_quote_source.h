#pragma once

#include "core/swap/live_quote_support.h"
#include "core/swap/swap_quote_service.h"

namespace corvane {

/// The last resort of the quote service: three indicative quotes from the USD spot prices
/// of the two assets, with fixed spreads and price impacts per reference route. Prices come
/// from a short-lived process-wide cache, the price service's contract prices, CoinGecko's
/// spot price by coin id and finally a built-in reference table. After a rate limit no
/// CoinGecko request is made for 90 s, and older values serve meanwhile.
class CoinGeckoIndicativeSwapQuoteSource : public SwapQuoteSource {
public:
    /// How long a cached price is used without asking again.
    static constexpr qint64 kFreshUsdMs = 45'000;
    static constexpr qint64 kRateLimitPauseMs = 90'000;

    /// Client and limits: 8 s a call, answers up to 1 MiB.
    LiveQuoteHttp http;

    explicit CoinGeckoIndicativeSwapQuoteSource(HttpClient* httpClient = nullptr);

    /// Quotes for "Uniswap", "1inch" and "Matcha" in that order; throws "Market reference
    /// unavailable" when either asset has no usable price.
    QCoro::Task<QList<SwapQuoteModel>> loadQuotes(SwapQuoteRequest request) override;

    /// Forgets the shared prices and the rate-limit pause.
    static void resetSharedStateForTests();
};

} // namespace corvane
