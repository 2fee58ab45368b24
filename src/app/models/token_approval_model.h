#pragma once

#include "models/token_model.h"

namespace corvane {

/// One ERC-20 allowance found by the approval scan.
struct TokenApprovalModel {
    TokenModel token{};      ///< the approved token
    QString spenderAddress{};
    QString spenderLabel{};  ///< the known spender's name
    BigInt allowance{};      ///< atomic units

    /// The allowance is at least 2^256 − 1, the largest 256-bit value.
    bool isUnlimited() const;
    /// The allowance as grouped decimal text with at most 6 fraction digits.
    QString formatAllowance() const;
    /// The allowance in whole tokens, approximately (display and sorting only).
    double allowanceDecimal() const;

    bool operator==(const TokenApprovalModel&) const = default;
};

} // namespace corvane
