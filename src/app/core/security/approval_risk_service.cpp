/*
 * Turns a spender label and an allowance into one of four fixed ratings. The label is matched
 * against the listed names first, then an unlimited grant is rated, and the size counts only for a
 * limited grant to an unlisted spender.
 */
#include "core/security/approval_risk_service.h"

#include <cmath>

namespace corvane {

QString approvalRiskLevelLabel(ApprovalRiskLevel level)
{
    switch (level) {
    case ApprovalRiskLevel::low: return QStringLiteral("LOW");
    case ApprovalRiskLevel::medium: return QStringLiteral("MEDIUM");
    case ApprovalRiskLevel::high: return QStringLiteral("HIGH");
    }
    return QStringLiteral("LOW");
}

bool ApprovalRiskService::isTrustedSpender(const QString& spenderLabel)
{
    // Only the label is lowered, so a listed name has to be lower case to match at all.
    const QString label = spenderLabel.toLower();
    for (const QString& name : trustedSpenderNames)
        if (label.contains(name)) return true;
    return false;
}

ApprovalRiskResult ApprovalRiskService::evaluate(const TokenApprovalModel& approval) const
{
    const bool trusted = isTrustedSpender(approval.spenderLabel);
    if (approval.isUnlimited()) {
        return trusted ? ApprovalRiskResult{ApprovalRiskLevel::medium, QStringLiteral("Unlimited allowance (trusted protocol)")}
                       : ApprovalRiskResult{ApprovalRiskLevel::high, QStringLiteral("Unlimited allowance to unknown spender")};
    }
    const ApprovalRiskResult limited{ApprovalRiskLevel::low, QStringLiteral("Limited allowance")};
    if (trusted) return limited;
    const double tokens = approval.allowanceDecimal();
    // The limit itself still rates low: 10000 tokens pass, 10001 do not. A non-finite amount is
    // not rated as large.
    if (std::isfinite(tokens) && tokens > largeAllowanceTokens)
        return {ApprovalRiskLevel::medium, QStringLiteral("Large allowance to unverified spender")};
    return limited;
}

} // namespace corvane
