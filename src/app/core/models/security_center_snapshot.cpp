#include "core/models/security_center_snapshot.h"

#include <algorithm>

namespace corvane {

SecurityCenterSnapshot SecurityCenterSnapshot::copyWith(std::optional<int> customRpcCount_, std::optional<bool> hasInsecureRpc_,
                                                        std::optional<int> staleWcSessionCount_) const
{
    SecurityCenterSnapshot copy = *this;
    if (customRpcCount_) copy.customRpcCount = *customRpcCount_;
    if (hasInsecureRpc_) copy.hasInsecureRpc = *hasInsecureRpc_;
    if (staleWcSessionCount_) copy.staleWcSessionCount = *staleWcSessionCount_;
    return copy;
}

int SecurityCenterSnapshot::riskScore() const
{
    // Counts are widened before multiplying so that no count can overflow the sum.
    qint64 risk = 40;
    if (biometricsEnabled) risk -= 15;
    if (backupConfirmed) risk -= 25;
    if (autoLockMinutes > 5) risk += 15;
    risk += std::clamp<qint64>(3 * qint64(riskyApprovalCount), 0, 25);
    risk += std::clamp<qint64>(2 * qint64(suspiciousAssetCount), 0, 20);
    if (hasInsecureRpc) risk += 10;
    if (staleWcSessionCount > 0) risk += std::clamp<qint64>(5 * qint64(staleWcSessionCount), 0, 15);
    return static_cast<int>(std::clamp<qint64>(risk, 0, 100));
}

int SecurityCenterSnapshot::securityScore() const { return std::clamp(100 - riskScore(), 0, 100); }

QString SecurityCenterSnapshot::riskLabel() const
{
    const int score = securityScore();
    // Unread allowances may hold unlimited approvals; a worse band already says enough.
    if (approvalsIncomplete && score >= 70) return QStringLiteral("Approvals unchecked");
    if (score >= 90) return QStringLiteral("Excellent");
    if (score >= 70) return QStringLiteral("Good");
    if (score >= 40) return QStringLiteral("Medium Risk");
    return QStringLiteral("High Risk");
}

} // namespace corvane
