#include "core/evm/evm_gas_policy_service.h"

#include <algorithm>

namespace corvane {

const EvmGasPolicyService& EvmGasPolicyService::instance()
{
    static const EvmGasPolicyService service;
    return service;
}

EvmGasParams EvmGasPolicyService::resolveGasParams(std::optional<BigInt> customGasPrice,
                                                   std::optional<BigInt> customMaxFeePerGas,
                                                   std::optional<BigInt> customMaxPriorityFeePerGas, GasSpeed speed,
                                                   const GasFeeSuggestion& suggestion, bool eip1559) const
{
    GasFeeLevel level = suggestion.market;
    switch (speed) {
    case GasSpeed::slow: level = suggestion.slow; break;
    case GasSpeed::market: level = suggestion.market; break;
    case GasSpeed::fast: level = suggestion.fast; break;
    case GasSpeed::custom:
        level.maxPriorityFee = customMaxPriorityFeePerGas.value_or(suggestion.market.maxPriorityFee);
        level.maxFee = customMaxFeePerGas.value_or(suggestion.market.maxFee);
        break;
    }

    EvmGasParams params;
    params.gasLimit = 210000;
    if (eip1559) {
        params.maxFeePerGas = level.maxFee;
        params.maxPriorityFeePerGas = std::min(level.maxPriorityFee, level.maxFee);
        return params;
    }
    if (speed == GasSpeed::custom) {
        params.gasPrice = customGasPrice ? *customGasPrice : level.maxFee;
    } else {
        params.gasPrice = level.maxFee;
    }
    return params;
}

qint64 EvmGasPolicyService::withSafetyMargin(const BigInt& gasEstimate) const
{
    const BigInt buffered = gasEstimate * 120 / 100;
    if (buffered <= kMinGasLimit) return kMinGasLimit;
    if (buffered > kMaxGasLimit) return kMaxGasLimit;
    return static_cast<qint64>(buffered);
}

BigInt EvmGasPolicyService::estimatedGasCostWei(const EvmGasParams& params) const
{
    const BigInt price = params.maxFeePerGas ? *params.maxFeePerGas
                         : params.gasPrice   ? *params.gasPrice
                                             : kDefaultGasPriceWei;
    return BigInt(params.gasLimit) * price;
}

BigInt EvmGasPolicyService::nativeSendFeeBoundWei(const BigInt& gasEstimate, const EvmGasParams& fees) const
{
    EvmGasParams bounded = fees;
    bounded.gasLimit = withSafetyMargin(gasEstimate);
    return estimatedGasCostWei(bounded);
}

} // namespace corvane
