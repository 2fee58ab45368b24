#pragma once

#include "models/transaction_model.h"

#include <QList>

namespace corvane {

/// How wallet state merges its stored activity list with explorer and non-EVM pages. Pure
/// functions, so the merge can be checked and measured on its own.
namespace history {

/// Records kept in the stored list, newest first (pending records beyond it are kept too).
inline constexpr qsizetype kStoredRecordLimit = 150;

/// One record of a transfer both sources know: the explorer's view of the chain (status,
/// block, gas used) with the wallet's own bookkeeping (nonce, fee caps, replacement links).
/// A stored "replaced" stays replaced and not pending. Never dropped.
TransactionModel mergeTransactionRecords(const TransactionModel& stored, const TransactionModel& fetched);

/// Newest first by timestamp; a record without one counts as 0. Stable.
void sortNewestFirst(QList<TransactionModel>& records);

/// `base` keyed by identity key (a later record replaces an earlier one in its place), then
/// each fetched record merged onto the one with its key or appended, in history order.
QList<TransactionModel> mergeHistory(const QList<TransactionModel>& base, const QList<TransactionModel>& evmRecords,
                                     const QList<TransactionModel>& nonEvmRecords);

/// What is stored of a history in history order: its first `kStoredRecordLimit` records and
/// every pending record after them, which the pending monitor still follows.
QList<TransactionModel> cappedForStorage(const QList<TransactionModel>& records);

} // namespace history
} // namespace corvane
