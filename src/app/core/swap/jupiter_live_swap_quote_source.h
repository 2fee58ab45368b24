#pragma once

#include "core/swap/live_quote_support.h"
#include "core/swap/swap_quote_service.h"

#include <QList>

namespace corvane {

/// Live Solana quotes from the Jupiter swap API, version 1: a quote by mint addresses and,
/// with a wallet address, the unsigned serialised swap transaction. The operator's fee goes
/// as platform fee. Needs no API key.
class JupiterLiveSwapQuoteSource : public SwapQuoteSource {
public:
    /// Solana mainnet, devnet and the wallet's own Solana id.
    static const QList<qint64>& supportedChainIds();
    /// The wrapped-SOL mint that stands for SOL when no mint is given.
    static QString wrappedSolMint();

    /// Client and limits: 6 s a call, answers up to 1 MiB.
    LiveQuoteHttp http;

    /// Without a client, the process-wide one installed when each call starts is used.
    explicit JupiterLiveSwapQuoteSource(HttpClient* httpClient = nullptr);

    /// Exactly one quote, or a failure: a chain other than Solana, a side without a mint, no
    /// amount, an unusable fee wallet, an HTTP failure of either request (SwapHttpError keeps
    /// the status), or an empty quote. The swap request carries the quote answer exactly as
    /// Jupiter sent it.
    QCoro::Task<QList<SwapQuoteModel>> loadQuotes(SwapQuoteRequest request) override;

    /// "Jupiter via " and the distinct venue labels of the plan joined with " → "; without
    /// labels "Jupiter · 1 hop" or "Jupiter · N hops"; "Jupiter route" without a plan.
    static QString describeRoute(const QJsonObject& quoteAnswer);
};

} // namespace corvane
