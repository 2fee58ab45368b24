#include "state/transaction_history_merge.h"

#include "core/transaction_service.h"

#include <QHash>
#include <algorithm>

namespace corvane::history {

namespace {

const QString kReplaced = QStringLiteral("replaced");

bool isPendingRecord(const TransactionModel& record)
{
    return record.isPending || record.status == QLatin1String("pending");
}

class KeyedRecords {
public:
    explicit KeyedRecords(qsizetype expected)
    {
        m_records.reserve(expected);
        m_index.reserve(expected);
    }
    void put(const TransactionModel& record)
    {
        const QString key = transactionIdentityKey(record);
        const auto found = m_index.constFind(key);
        if (found != m_index.constEnd()) {
            m_records[*found] = record;
        } else {
            m_index.insert(key, m_records.size());
            m_records.append(record);
        }
    }
    void mergeFetched(const TransactionModel& fetched)
    {
        const QString key = transactionIdentityKey(fetched);
        const auto found = m_index.constFind(key);
        if (found != m_index.constEnd()) {
            m_records[*found] = mergeTransactionRecords(m_records.at(*found), fetched);
        } else {
            m_index.insert(key, m_records.size());
            m_records.append(fetched);
        }
    }
    QList<TransactionModel> take() { return std::move(m_records); }

private:
    QList<TransactionModel> m_records;
    QHash<QString, qsizetype> m_index;
};

} // namespace

TransactionModel mergeTransactionRecords(const TransactionModel& stored, const TransactionModel& fetched)
{
    const bool replaced = stored.status == kReplaced;
    TransactionModel merged = fetched;
    merged.timestamp = fetched.timestamp ? fetched.timestamp : stored.timestamp;
    merged.tokenDecimals = fetched.tokenDecimals ? fetched.tokenDecimals : stored.tokenDecimals;
    merged.transferType = fetched.transferType ? fetched.transferType : stored.transferType;
    merged.traceId = fetched.traceId ? fetched.traceId : stored.traceId;
    merged.gasUsed = fetched.gasUsed ? fetched.gasUsed : stored.gasUsed;
    merged.gasPriceWei = fetched.gasPriceWei ? fetched.gasPriceWei : stored.gasPriceWei;
    merged.gasFeeWei = fetched.gasFeeWei ? fetched.gasFeeWei : stored.gasFeeWei;
    merged.blockNumber = fetched.blockNumber ? fetched.blockNumber : stored.blockNumber;
    merged.tokenAddress = stored.tokenAddress ? stored.tokenAddress : fetched.tokenAddress;
    merged.nonce = stored.nonce ? stored.nonce : fetched.nonce;
    merged.failureReason = stored.failureReason;
    merged.maxFeePerGasWei = stored.maxFeePerGasWei;
    merged.maxPriorityFeePerGasWei = stored.maxPriorityFeePerGasWei;
    merged.replacementOfHash = stored.replacementOfHash;
    merged.replacedByHash = stored.replacedByHash;
    merged.isPending = replaced ? false : fetched.isPending;
    merged.status = replaced ? kReplaced : fetched.status;
    merged.isDropped = false;
    return merged;
}

void sortNewestFirst(QList<TransactionModel>& records)
{
    std::stable_sort(records.begin(), records.end(), [](const TransactionModel& a, const TransactionModel& b) {
        return a.timestamp.value_or(0) > b.timestamp.value_or(0);
    });
}

QList<TransactionModel> mergeHistory(const QList<TransactionModel>& base, const QList<TransactionModel>& evmRecords,
                                     const QList<TransactionModel>& nonEvmRecords)
{
    KeyedRecords keyed(base.size() + evmRecords.size() + nonEvmRecords.size());
    for (const TransactionModel& record : base) keyed.put(record);
    for (const TransactionModel& record : evmRecords) keyed.mergeFetched(record);
    for (const TransactionModel& record : nonEvmRecords) keyed.mergeFetched(record);
    QList<TransactionModel> merged = keyed.take();
    sortNewestFirst(merged);
    return merged;
}

QList<TransactionModel> cappedForStorage(const QList<TransactionModel>& records)
{
    if (records.size() <= kStoredRecordLimit) return records;
    QList<TransactionModel> kept = records.first(kStoredRecordLimit);
    for (qsizetype i = kStoredRecordLimit; i < records.size(); ++i)
        if (isPendingRecord(records.at(i))) kept.append(records.at(i));
    return kept;
}

} // namespace corvane::history
