/*
 * Follows each token-approval revoke from sending until a scan settles it, in one table shared by
 * the whole process. markSent files the transaction hash under the text that key builds, settle
 * removes it once the scan's reading or the transaction's record decides the matter, and
 * isRevokePending asks the table first and the transaction records second. Marks are matched by
 * exact text, so every key has to come from key.
 */
#include "state/sent_revokes.h"

namespace corvane {

namespace {

// Being dropped outweighs both the pending flag and the status text.
bool isPending(const TransactionModel& record)
{
    return !record.isDropped && (record.isPending || record.status.trimmed().toLower() == QLatin1String("pending"));
}

} // namespace

SentRevokes& SentRevokes::instance()
{
    static SentRevokes revokes;
    return revokes;
}

QString SentRevokes::key(qint64 chainId, const QString& owner, const QString& token, const QString& spender)
{
    return QString::number(chainId) + u':' + owner.toLower() + u':' + token.toLower() + u':' + spender.toLower();
}

// Another send for the same approval replaces the hash, so settle then follows the newer
// transaction.
void SentRevokes::markSent(const QString& key, const QString& hash) { m_hashes.insert(key, hash.toLower()); }

void SentRevokes::settle(const QString& key, bool allowanceZero, bool recordFinalBeforeRead, const QList<TransactionModel>& records)
{
    const auto found = m_hashes.constFind(key);
    if (found == m_hashes.cend()) return;
    if (allowanceZero || recordFinalBeforeRead) {
        m_hashes.remove(key);
        return;
    }
    const QString hash = *found;
    for (const TransactionModel& record : records) {
        // The first record with this hash decides. With no such record, or one neither failed nor
        // dropped, the mark stays for a later scan.
        if (record.hash.compare(hash, Qt::CaseInsensitive) != 0) continue;
        const QString status = record.status.trimmed().toLower();
        // A revoke that failed or was dropped leaves the allowance live: it may be revoked again.
        if (record.isDropped || status == QLatin1String("failed") || status == QLatin1String("dropped")) m_hashes.remove(key);
        return;
    }
}

bool isRevokePending(qint64 chainId, const std::optional<QString>& owner, const QList<TransactionModel>& records,
                     const TokenApprovalModel& approval)
{
    if (!owner) return false;
    if (SentRevokes::instance().contains(SentRevokes::key(chainId, *owner, approval.token.address, approval.spenderAddress)))
        return true;
    for (const TransactionModel& record : records) {
        if (record.chainId != chainId || record.transferType != QLatin1String("approve") || !isPending(record)) continue;
        if (record.from.compare(*owner, Qt::CaseInsensitive) != 0) continue;
        if (record.to.compare(approval.spenderAddress, Qt::CaseInsensitive) != 0) continue;
        if (!record.tokenAddress || record.tokenAddress->compare(approval.token.address, Qt::CaseInsensitive) != 0) continue;
        return true;
    }
    return false;
}

} // namespace corvane
