#pragma once

#include "models/swap_quote_model.h"

#include <QList>
#include <optional>

namespace corvane {

/// Picks the offer to show from a quote list. Output tokens dominate; the network fee, the
/// price impact and an approval step only separate close offers.
class SwapRouteComparator {
public:
    /// amountOut − networkFeeUsd / 1000 − priceImpactPct / 100, then −0.0005 with an approval
    /// step and +0.0005 without. A quote with a figure that is not a number scores lowest.
    static double score(const SwapQuoteModel& quote);

    /// The highest score; among equal scores the earliest in the list. Nothing for an empty list.
    std::optional<SwapQuoteModel> pickBest(const QList<SwapQuoteModel>& quotes) const;
};

} // namespace corvane
