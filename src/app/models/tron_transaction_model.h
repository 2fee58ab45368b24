#pragma once

#include <QString>

namespace corvane {

/// One row of the Tron account history.
struct TronTransactionModel {
    QString txID{};                   ///< empty when the indexer gave none
    QString status{};                 ///< "confirmed" or "failed"
    QString type{QStringLiteral("Unknown")};  ///< contract type, e.g. "TransferContract"

    bool operator==(const TronTransactionModel&) const = default;
};

} // namespace corvane
