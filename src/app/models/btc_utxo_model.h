#pragma once

#include <QString>
#include <QtGlobal>

namespace corvane {

/// One unspent output of a Bitcoin address.
struct BtcUtxoModel {
    QString txid{};        ///< funding transaction id as the explorer writes it (64 hex digits)
    int vout = 0;          ///< output index in the funding transaction
    qint64 valueSats = 0;  ///< value in satoshi
    int confirmations = 0; ///< 1 when the explorer reports the output confirmed, else 0
    bool isSpendable = false;

    friend bool operator==(const BtcUtxoModel&, const BtcUtxoModel&) = default;
};

} // namespace corvane
