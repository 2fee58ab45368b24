#pragma once

#include "core/swap/live_quote_support.h"
#include "core/swap/swap_quote_service.h"

namespace corvane {

/// Indicative Tron quotes from the SunSwap routing API. No execution payload: the quote
/// shows price, route and minimum received only.
class SunSwapQuoteSource : public SwapQuoteSource {
public:
    /// Client and limits: 6 s a call, answers up to 1 MiB.
    LiveQuoteHttp http;

    explicit SunSwapQuoteSource(HttpClient* httpClient = nullptr);

    /// Exactly one quote, or a failure: a chain outside Tron (before any request), a token
    /// without an address, no amount, an HTTP failure, an answer of another shape or no output.
    QCoro::Task<QList<SwapQuoteModel>> loadQuotes(SwapQuoteRequest request) override;
};

} // namespace corvane
