#pragma once

#include <QString>
#include <optional>

namespace corvane {

/// The wallet's security posture at one moment, as the security center shows it, with the
/// scores derived from it. Nothing is cached: each score is computed when read.
struct SecurityCenterSnapshot {
    bool isLocked = false;
    bool biometricsEnabled = false;
    /// Also true for a wallet that needs no phrase backup (single key, watch-only).
    bool backupConfirmed = false;
    int autoLockMinutes = 0;
    /// Recent dApp visits of the browser.
    int connectedDappCount = 0;
    /// Unlimited allowances among the approvals that could be read.
    int riskyApprovalCount = 0;
    /// The last approval scan missed some allowances, so `riskyApprovalCount` is a lower
    /// bound and must not be shown as the whole count.
    bool approvalsIncomplete = false;
    int hiddenSpamTokenCount = 0;
    /// The same number as `hiddenSpamTokenCount`; the screen shows both.
    int suspiciousAssetCount = 0;
    int customRpcCount = 0;
    bool hasInsecureRpc = false;
    int staleWcSessionCount = 0;

    SecurityCenterSnapshot copyWith(std::optional<int> customRpcCount = std::nullopt,
                                    std::optional<bool> hasInsecureRpc = std::nullopt,
                                    std::optional<int> staleWcSessionCount = std::nullopt) const;

    /// 40, less 15 with biometrics and 25 with the backup confirmed, plus 15 for an auto-lock
    /// above 5 minutes, 3 per unlimited approval (at most 25), 2 per spam token (at most 20),
    /// 10 for an insecure mainnet RPC and 5 per stale session (at most 15); clamped to 0..100.
    int riskScore() const;
    /// 100 less the risk score.
    int securityScore() const;
    /// "Excellent" from 90, "Good" from 70, "Medium Risk" from 40, else "High Risk". When the
    /// approval scan missed allowances the score leaves out what it could not read, so a score
    /// of 70 and above is labelled "Approvals unchecked" instead: never "Excellent" on a guess.
    QString riskLabel() const;

    bool operator==(const SecurityCenterSnapshot&) const = default;
};

} // namespace corvane
