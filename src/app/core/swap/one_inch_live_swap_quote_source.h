#pragma once

#include "core/swap/live_quote_support.h"
#include "core/swap/swap_quote_service.h"


namespace corvane {

/// Live EVM quotes from the 1inch swap API, version 6.0: a plain quote, or with a valid
/// wallet address a prepared swap transaction. The operator's fee goes as referrer fee.
class OneInchLiveSwapQuoteSource : public SwapQuoteSource {
public:
    /// Client and limits: 6 s a call, answers up to 1 MiB.
    LiveQuoteHttp http;

    /// `apiKey` goes only into the "Authorization: Bearer" header, when not blank. Without a
    /// client, the process-wide one installed when each call starts is used.
    explicit OneInchLiveSwapQuoteSource(QString apiKey = QString(), HttpClient* httpClient = nullptr);

    /// Exactly one quote, or a failure: a chain 1inch does not serve (before any request),
    /// an unsupported pair, no amount, an unusable fee wallet, an HTTP failure (SwapHttpError
    /// keeps the status), an empty amount, or a malformed transaction. A swap answer without
    /// a transaction gives a quote that cannot be executed.
    QCoro::Task<QList<SwapQuoteModel>> loadQuotes(SwapQuoteRequest request) override;

private:
    QString m_apiKey;
};

} // namespace corvane
