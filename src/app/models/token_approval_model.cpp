#include "models/token_approval_model.h"

#include "utils/decimal_amount.h"

namespace corvane {

bool TokenApprovalModel::isUnlimited() const
{
    static const BigInt maxUint256 = (BigInt(1) << 256) - 1;
    return allowance >= maxUint256;
}

QString TokenApprovalModel::formatAllowance() const
{
    return formatAtomicUnits(allowance, token.decimals, 6);
}

double TokenApprovalModel::allowanceDecimal() const
{
    return approximateAtomicUnits(allowance, token.decimals);
}

} // namespace corvane
