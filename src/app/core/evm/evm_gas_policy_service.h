#pragma once

#include "core/rpc_service.h"
#include "models/gas_fee_suggestion.h"
#include "models/gas_speed.h"
#include "utils/big_int.h"

#include <optional>

namespace corvane {

/// The fee fields of one EVM transaction. Fee resolution sets exactly one style: `gasPrice`
/// (chains without EIP-1559), or the two EIP-1559 fields.
struct EvmGasParams {
    qint64 gasLimit = 210000;  ///< a placeholder; every sender replaces it with its own limit
    std::optional<BigInt> gasPrice{};
    std::optional<BigInt> maxPriorityFeePerGas{};
    std::optional<BigInt> maxFeePerGas{};

    bool isEip1559() const { return maxFeePerGas.has_value() || maxPriorityFeePerGas.has_value(); }
    /// The three fee fields as the RPC client takes them.
    EvmGasFees fees() const { return {gasPrice, maxFeePerGas, maxPriorityFeePerGas}; }
    friend bool operator==(const EvmGasParams&, const EvmGasParams&) = default;
};

/// Turns a speed, the user's overrides and the current fee suggestion into fee fields, adds
/// the safety margin to gas estimates and bounds a transaction's fee. Stateless; never fails.
class EvmGasPolicyService {
public:
    /// The one instance that wallet state and the send flow share.
    static const EvmGasPolicyService& instance();

    static constexpr qint64 kMinGasLimit = 21000;
    static constexpr qint64 kMaxGasLimit = 3000000;
    /// The price assumed by `estimatedGasCostWei` when a transaction carries none: 2 gwei.
    static inline const BigInt kDefaultGasPriceWei = BigInt(2000000000);

    /// EIP-1559 chains: the suggestion's slow, market or fast level, or for custom the given
    /// max fee and priority fee, each defaulting to the market level's. Other chains: the gas
    /// price is the max fee of the chosen level, or for custom `customGasPrice`, else
    /// `customMaxFeePerGas` (where callers put a custom fee without knowing the chain's
    /// style), else the market level's max fee. A priority fee above the max fee is lowered to
    /// the max fee, which a node would refuse. `gasLimit` is always 210,000.
    EvmGasParams resolveGasParams(std::optional<BigInt> customGasPrice, std::optional<BigInt> customMaxFeePerGas,
                                  std::optional<BigInt> customMaxPriorityFeePerGas, GasSpeed speed,
                                  const GasFeeSuggestion& suggestion, bool eip1559) const;

    /// estimate × 120 ÷ 100, raised to 21,000 and lowered to 3,000,000.
    qint64 withSafetyMargin(const BigInt& gasEstimate) const;

    /// gasLimit × (maxFeePerGas, else gasPrice, else 2 gwei): an upper bound of the fee.
    BigInt estimatedGasCostWei(const EvmGasParams& params) const;

    /// The fee a native send reserves for a raw gas estimate (a 21,000 transfer, or a node's
    /// estimate): `withSafetyMargin` of the estimate × the max fee (or the gas price). The
    /// native send demands exactly value + this, so a "send everything" amount is the
    /// balance minus this bound.
    BigInt nativeSendFeeBoundWei(const BigInt& gasEstimate, const EvmGasParams& fees) const;
};

} // namespace corvane
