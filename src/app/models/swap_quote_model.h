#pragma once

#include "utils/big_int.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace corvane {

/// One priced offer of one quote source to sell an amount of one asset for another, with
/// the prepared transaction when the source is live and knew the wallet. Amounts in whole
/// tokens are for display and ranking only; exact amounts travel in the execution payload.
/// Optional texts are absent, never empty.
struct SwapQuoteModel {
    QString provider{};
    QString route{};
    QString fromSymbol{};
    QString toSymbol{};
    double amountIn = 0;
    double amountOut = 0;
    double priceImpactPct = 0;  ///< percent: 0.5 is 0.5 %
    double networkFeeUsd = 0;
    double minReceived = 0;
    bool requiresApproval = false;
    QDateTime expiresAt{};
    bool isIndicative = false;  ///< a reference price that cannot be executed
    QString note{};
    std::optional<QString> approvalSpender{};
    std::optional<QString> executionTo{};
    std::optional<QString> executionDataHex{};
    std::optional<QString> executionSerializedTransactionBase64{};
    BigInt executionValueWei{0};
    std::optional<qint64> executionGasLimit{};
    std::optional<qint64> executionChainId{};

    /// An EVM target with call data, or a serialised Solana transaction.
    bool hasExecutionPayload() const;
    /// The installed clock's time is strictly after `expiresAt`, to the microsecond.
    bool isExpired() const;

    bool operator==(const SwapQuoteModel&) const = default;
};

} // namespace corvane
