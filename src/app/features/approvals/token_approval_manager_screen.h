#pragma once

#include "core/security/approval_risk_service.h"
#include "models/token_approval_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <memory>

namespace corvane {

class EmptyState;
class KeyedWidgetList;
class LoadApprovalsUseCase;
class ProgressRing;
class PullToRefresh;
class RevokeApprovalUseCase;
class StyledLabel;
class WalletProvider;

/// The allowances the current address has granted to the known spenders of the selected EVM
/// chain for its tracked tokens, largest first, each with its risk rating and a "Revoke"
/// button that sends an approve of zero at once. Reaches the wallet only through the
/// approval use cases. A scan that could not read every allowance says so instead of
/// claiming there is none: an unread allowance must not look safe.
class TokenApprovalManagerScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString incompleteText =
        QStringLiteral("Some approvals could not be read. Pull down to try again.");
    /// The revoke button of an approval whose revoke was sent and has not settled.
    static inline const QString pendingText = QStringLiteral("Revoke pending");

    explicit TokenApprovalManagerScreen(WalletProvider& wallet, QWidget* parent = nullptr);
    ~TokenApprovalManagerScreen() override;

    /// "token address-spender address": one approval's key in the set being revoked.
    static QString approvalKey(const TokenApprovalModel& approval);
    /// The whole address below 14 characters, else its first 10, "..." and its last 6.
    static QString shortAddress(const QString& address);

    bool isLoading() const { return m_loading; }
    const QList<TokenApprovalModel>& approvals() const { return m_approvals; }
    bool isRevoking(const QString& key) const { return m_revoking.contains(key); }
    /// A revoke of this row was sent and has not settled; no other revoke is offered for it.
    bool isRevokePending(const TokenApprovalModel& approval) const;
    /// Whether the last load could not read everything (or failed).
    bool isIncomplete() const { return m_incomplete; }
    /// Loads done since the screen opened (finished or failed).
    int loadCount() const { return m_loadCount; }

    /// Loads the approvals again; the pull-to-refresh action. A failed load keeps the list
    /// on screen, shows the notice and reaches the caller.
    QCoro::Task<void> reloadApprovals();
    /// Revokes one approval, then reloads; completes when both are done.
    QCoro::Task<void> revoke(TokenApprovalModel approval);

Q_SIGNALS:
    /// After every load, finished or failed.
    void loadFinished();
    /// After a revocation attempt and the reload behind it.
    void revokeFinished(const QString& key);

private:
    QCoro::Task<void> start();
    QCoro::Task<void> reloadReportingFailure();
    void sync();
    void onWalletChanged();
    /// The tracked token ids, the token rows and the pending approval records, sorted: what
    /// a scan's answer depends on.
    QStringList scanBasis() const;

    QPointer<WalletProvider> m_wallet;
    std::shared_ptr<LoadApprovalsUseCase> m_loadApprovalsUseCase;
    std::shared_ptr<RevokeApprovalUseCase> m_revokeApprovalUseCase;
    ApprovalRiskService m_risk;
    QList<TokenApprovalModel> m_approvals;
    QSet<QString> m_revoking;
    bool m_loading = false;
    bool m_incomplete = false;
    int m_loadCount = 0;
    /// The wallet's selection when the shown list was loaded: a row of an earlier chain or
    /// account is never revoked on the current one.
    quint64 m_listEpoch = 0;
    /// The token set the shown list was scanned for; a change starts a new scan.
    QStringList m_scannedBasis;
    bool m_rescanWanted = false;
    ProgressRing* m_progress;
    StyledLabel* m_notice;
    QWidget* m_noticeCard;
    EmptyState* m_empty;
    KeyedWidgetList* m_list;
    PullToRefresh* m_pull;
};

} // namespace corvane
