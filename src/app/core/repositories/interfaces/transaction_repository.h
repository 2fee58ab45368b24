#pragma once

#include "core/rpc_service.h"
#include "models/gas_speed.h"
#include "utils/big_int.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

/// Sends of the older send screen. Without a token address (none or empty) `amount` is whole
/// native coins as decimal text; with one it is the token's atomic units as a decimal integer.
/// The two fee values are custom fees per gas in wei, none for the speed's own.
class TransactionRepository {
public:
    virtual ~TransactionRepository() = default;

    /// The broadcast result; a maybe-sent result must be shown as sent with an unknown outcome.
    virtual QCoro::Task<EvmBroadcastResult> sendTransaction(std::optional<BigInt> maxFeePerGas,
                                                            std::optional<BigInt> maxPriorityFeePerGas,
                                                            GasSpeed speed, QString recipient, QString amount,
                                                            std::optional<QString> tokenAddress) = 0;
    /// The transfer preview map of the same send.
    virtual QCoro::Task<QJsonObject> estimateFee(std::optional<BigInt> maxFeePerGas,
                                                 std::optional<BigInt> maxPriorityFeePerGas, GasSpeed speed,
                                                 QString recipient, QString amount,
                                                 std::optional<QString> tokenAddress) = 0;
};

} // namespace corvane
