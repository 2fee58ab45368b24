#pragma once

#include "models/transaction_model.h"

#include <QString>

namespace corvane {

/// The one-word status of a transaction record that the transaction detail page shows.
class TxListItem {
public:
    TxListItem() = delete;

    /// "Replaced", "Dropped", "Failed", "Pending", "Confirmed" or "Unknown" by the record's
    /// status words and flags (exact, case-sensitive comparisons); any other status is shown
    /// with its first character in upper case.
    static QString statusLabel(const TransactionModel& tx);

private:
    static QString capitalize(const QString& text);
};

} // namespace corvane
