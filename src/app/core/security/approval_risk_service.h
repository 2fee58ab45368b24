#pragma once

#include "models/token_approval_model.h"

#include <QString>

namespace corvane {

/// How risky a granted allowance is, in rising order.
enum class ApprovalRiskLevel { low, medium, high };

/// "LOW", "MEDIUM" or "HIGH": the level as the approval manager's chip writes it.
QString approvalRiskLevelLabel(ApprovalRiskLevel level);

/// A rating and why. Only the four results of `ApprovalRiskService` exist.
struct ApprovalRiskResult {
    ApprovalRiskLevel level = ApprovalRiskLevel::low;
    QString reason;

    bool operator==(const ApprovalRiskResult&) const = default;
};

/// Rates one ERC-20 allowance from the spender's label and the allowance's size, offline
/// and at once. A label naming a well-known protocol counts as trusted; a trusted spender
/// is never rated by size, so only an unlimited grant to it is worth a second look.
class ApprovalRiskService {
public:
    /// Matched as substrings of the lower-cased spender label.
    static inline const QStringList trustedSpenderNames{QStringLiteral("uniswap"), QStringLiteral("1inch"),
                                                        QStringLiteral("paraswap"), QStringLiteral("cow swap"),
                                                        QStringLiteral("aave"), QStringLiteral("compound")};
    /// Whole tokens above which a limited grant to an unknown spender is large.
    static constexpr double largeAllowanceTokens = 10'000;

    /// Pure; never fails.
    ApprovalRiskResult evaluate(const TokenApprovalModel& approval) const;

    static bool isTrustedSpender(const QString& spenderLabel);
};

} // namespace corvane
