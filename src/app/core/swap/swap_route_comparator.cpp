/*
 * Ranks swap quotes by one number per quote and returns a copy of the top one, so the caller's
 * list keeps its order.
 */
#include "core/swap/swap_route_comparator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

double SwapRouteComparator::score(const SwapQuoteModel& quote)
{
    // A fee of 2 takes off 0.002 and an impact of 1 takes off 0.01; needing an approval trails not
    // needing one by 0.001.
    const double value = quote.amountOut - quote.networkFeeUsd / 1000 - quote.priceImpactPct / 100
                         + (quote.requiresApproval ? -0.0005 : 0.0005);
    // A NaN would break the sort's ordering and could be ranked first.
    return std::isnan(value) ? -std::numeric_limits<double>::infinity() : value;
}

std::optional<SwapQuoteModel> SwapRouteComparator::pickBest(const QList<SwapQuoteModel>& quotes) const
{
    if (quotes.isEmpty()) return std::nullopt;
    QList<SwapQuoteModel> ranked = quotes;
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const SwapQuoteModel& a, const SwapQuoteModel& b) { return score(a) > score(b); });
    return ranked.first();
}

} // namespace corvane
