#pragma once

#include "utils/big_int.h"

#include <QList>
#include <QString>

namespace corvane {

/// What one transaction block changed in one coin balance of the listed address.
struct SuiBalanceChangeModel {
    QString coinType{};
    BigInt amount{};  ///< atomic units, negative when the address paid (gas included)

    bool operator==(const SuiBalanceChangeModel&) const = default;
};

/// One row of a Sui address's history.
struct SuiTransactionModel {
    QString digest{};
    QString status{};                      ///< "confirmed", "failed" or "pending"
    QString kind{};                        ///< "ProgrammableTransaction" unless the node says otherwise
    qint64 timestampMs = 0;                ///< 0 when the node gives none
    bool isIncoming = false;               ///< found only as received, not as sent
    QList<SuiBalanceChangeModel> balanceChanges{};  ///< of the listed address, in the node's order

    bool operator==(const SuiTransactionModel&) const = default;
};

} // namespace corvane
