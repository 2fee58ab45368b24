#pragma once

#include "models/swap_quote_model.h"
#include "utils/big_int.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

/// What the user is told when an aggregator's transaction is not the reviewed swap.
inline constexpr const char* kSwapTransactionMismatchText = "The swap provider returned a transaction that does not match the quote.";

/// The aggregators whose call data the wallet reads before it signs.
enum class SwapAggregator { zeroX, oneInch };

/// The aggregator that built a quote, by the provider name its source gives it; none for
/// quotes whose call data the wallet builds itself.
std::optional<SwapAggregator> swapAggregatorOf(const SwapQuoteModel& quote);

/// What the user reviewed, in the units the call data carries.
struct ReviewedSwapCall {
    qint64 chainId = 0;
    QString wallet;               ///< the account that signs and must receive the output
    QString soldToken;            ///< contract address; empty when the native coin is sold
    QString boughtToken;          ///< contract address; empty when the native coin is bought
    BigInt soldAtomic;            ///< exactly what the call may take
    BigInt minimumBoughtAtomic;   ///< the least output the call may accept
};

/// Why an aggregator's transaction is not the reviewed swap, or nothing when it is. It is the
/// swap when it runs on the reviewed chain, its target and approval spender are the
/// aggregator's published contract there, its entry point is one decoded here, and that call
/// sells exactly the reviewed token and amount for the reviewed token, pays the output to the
/// wallet and accepts no less than the reviewed minimum. The reason is for logs and tests; the
/// user is shown one text for every mismatch.
std::optional<QString> aggregatorCallMismatch(SwapAggregator aggregator, const SwapQuoteModel& quote, const ReviewedSwapCall& reviewed);

/// The contracts an aggregator publishes for a chain: call target and approval spender alike.
QStringList aggregatorContracts(SwapAggregator aggregator, qint64 chainId);

/// A contract that counts as the aggregator's on a local test chain; the published table is
/// left as it is.
void addAggregatorContractForTests(SwapAggregator aggregator, qint64 chainId, const QString& address);
void resetAggregatorContractsForTests();

/// The least output, in atomic units, that a minimum shown in whole tokens stands for: the
/// figure the review shows (six decimals), rounded down, so a call data minimum the user saw
/// is never refused for the last digits of a double. Nothing for a minimum that is not above 0.
std::optional<BigInt> reviewedMinimumAtomic(double minReceived, int decimals);

} // namespace corvane
