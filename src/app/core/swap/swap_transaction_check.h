#pragma once

#include "models/swap_quote_model.h"
#include "utils/big_int.h"
#include "utils/errors.h"

#include <QString>
#include <QStringList>
#include <optional>

// The EVM swap transactions that outside services prepare are read before they are signed:
// the call data is decoded and compared with what the user reviewed, and the contract it
// calls must be one its source publishes for that chain.
namespace corvane {

/// What the user is told when a prepared swap is not the reviewed one; nothing is signed.
inline constexpr const char* kSwapTransactionMismatchText = "This swap's transaction does not match its quote. Nothing was sent.";

/// Thrown for a prepared swap that is not the reviewed one; carries the text above.
class SwapTransactionMismatchError : public AppError {
public:
    SwapTransactionMismatchError() : AppError(QString::fromLatin1(kSwapTransactionMismatchText)) {}
};

/// What the user reviewed for one EVM swap, in exact units.
struct ReviewedEvmSwap {
    qint64 chainId = 0;
    QString owner{};                     ///< the wallet that signs and receives
    std::optional<QString> soldToken{};  ///< none: the chain's native coin
    BigInt soldAtomic{0};
    std::optional<QString> boughtToken{};  ///< none: the chain's native coin
    BigInt minOutAtomic{0};                ///< the least output the review showed
};

/// The contracts a checked swap may deal with.
struct CheckedEvmSwap {
    QString router;   ///< the transaction's `to`
    QString spender;  ///< the only contract an approval may go to
};

/// Decodes the quote's call data and compares it with `reviewed`. Known entry points: the
/// 0x allowance holder's `exec` around a settler `execute`, the 1inch router's `swap`, and
/// the Uniswap V2 router's exact-input swaps. Throws SwapTransactionMismatchError for an
/// unknown selector, a contract outside the source's table for the chain, an approval
/// spender other than the table's, another chain, a sold token or amount that is not exact,
/// another bought token, a recipient other than the wallet, a minimum below the reviewed
/// one, or value on a token sale.
CheckedEvmSwap checkEvmSwapTransaction(const SwapQuoteModel& quote, const ReviewedEvmSwap& reviewed);

/// The least output a review showed, in atomic units: `minReceived` cut (never rounded up)
/// to the six decimals the review prints, or fewer when the token has fewer.
BigInt reviewedMinimumAtomic(double minReceived, int decimals);

/// The published entry contracts of the aggregators, by chain; none off their tables.
std::optional<QString> zeroXAllowanceHolderFor(qint64 chainId);
std::optional<QString> oneInchRouterFor(qint64 chainId);
/// Uniswap V2-style routers the wallet itself builds calls for on `chainId`: the built-in
/// routers, the well-known ones discovery probes, the operator's configured router and
/// those registered below.
bool isKnownUniswapV2Router(qint64 chainId, const QString& router);
/// Registers a router the wallet was configured with (the local chain of a test, a router
/// the operator ships outside the chain registry).
void registerUniswapV2Router(qint64 chainId, const QString& router);
/// Test hook: forgets the registered routers.
void resetRegisteredUniswapV2RoutersForTests();

} // namespace corvane
