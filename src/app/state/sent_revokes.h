#pragma once

#include "models/token_approval_model.h"
#include "models/transaction_model.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

/// Revokes (approve of 0) that were sent and have not settled, by chain, owner, token and
/// spender, each with its hash. A mark lives until an approval scan reads the allowance as 0,
/// reads it live after the revoke's record turned final, or finds the record failed or
/// dropped. Process-wide, so a screen opened again still knows what is on its way. UI thread
/// only.
class SentRevokes {
public:
    static SentRevokes& instance();

    /// "chainId:owner:token:spender", addresses in lower case.
    static QString key(qint64 chainId, const QString& owner, const QString& token, const QString& spender);

    void markSent(const QString& key, const QString& hash);
    bool contains(const QString& key) const { return m_hashes.contains(key); }
    /// The marks with their hashes.
    const QHash<QString, QString>& marks() const { return m_hashes; }
    /// What one scan read for a marked approval: `allowanceZero` when it read 0 (the revoke
    /// landed); otherwise the mark stays unless its record is final since before the read, or
    /// failed or dropped.
    void settle(const QString& key, bool allowanceZero, bool recordFinalBeforeRead, const QList<TransactionModel>& records);

    void resetForTests() { m_hashes.clear(); }

private:
    QHash<QString, QString> m_hashes;
};

/// A revoke of `approval` by `owner` on `chainId` is under way: marked as sent, or recorded as
/// a pending approval to the spender for the token (a revoke sent in an earlier session).
bool isRevokePending(qint64 chainId, const std::optional<QString>& owner, const QList<TransactionModel>& records,
                     const TokenApprovalModel& approval);

} // namespace corvane
