#pragma once

#include <QString>
#include <QtGlobal>

namespace corvane {

/// One row of the Bitcoin wallet screen's history: direction and net amount for the address.
struct BtcTransactionModel {
    QString txid{};             ///< never empty
    QString direction{};        ///< "out" when the address lost value, else "in"
    qint64 amountSats = 0;      ///< absolute net change of the address, in satoshi

    friend bool operator==(const BtcTransactionModel&, const BtcTransactionModel&) = default;
};

} // namespace corvane
