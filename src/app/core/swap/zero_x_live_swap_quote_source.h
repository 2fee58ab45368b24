#pragma once

#include "core/swap/live_quote_support.h"
#include "core/swap/swap_quote_service.h"


namespace corvane {

/// Live EVM quotes from the 0x Swap API (allowance-holder flavour, version 2): an indicative
/// price without a wallet, a firm quote with a prepared transaction with one. Assets resolve
/// through a built-in per-chain token table; the operator's fee is passed on when active.
class ZeroXLiveSwapQuoteSource : public SwapQuoteSource {
public:
    /// Client and limits: 6 s a call, answers up to 1 MiB.
    LiveQuoteHttp http;

    /// `apiKey` goes only into the "0x-api-key" header, when not blank. Without a client, the
    /// process-wide one installed when each call starts is used.
    explicit ZeroXLiveSwapQuoteSource(QString apiKey = QString(), HttpClient* httpClient = nullptr);

    /// Exactly one quote, or a failure: an unsupported pair, no amount, an unusable fee
    /// wallet, an HTTP failure (SwapHttpError keeps the status), an empty amount or an
    /// answer without a well-formed transaction when a wallet was given.
    QCoro::Task<QList<SwapQuoteModel>> loadQuotes(SwapQuoteRequest request) override;

private:
    QString m_apiKey;
};

} // namespace corvane
