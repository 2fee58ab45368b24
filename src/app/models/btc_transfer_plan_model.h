#pragma once

#include "models/btc_utxo_model.h"

#include <QList>
#include <QString>

namespace corvane {

/// One output of a planned Bitcoin transfer.
struct BtcTransferOutput {
    QString address{};
    qint64 amountSats = 0;

    friend bool operator==(const BtcTransferOutput&, const BtcTransferOutput&) = default;
};

/// What a Bitcoin transfer spends and pays: the signer turns it into a transaction.
struct BtcTransferPlanModel {
    QString fromAddress{};        ///< sender; its key signs every input
    qint64 amountSats = 0;        ///< paid to the recipient
    qint64 feeRateSatPerVb = 0;   ///< rate the fee was estimated with
    qint64 feeSats = 0;           ///< inputs minus outputs
    bool usesUnconfirmed = false; ///< a selected input is not yet confirmed
    QList<BtcUtxoModel> inputs{}; ///< in selection order, which is the transaction's order
    QList<BtcTransferOutput> outputs{}; ///< recipient first, then change when there is any

    friend bool operator==(const BtcTransferPlanModel&, const BtcTransferPlanModel&) = default;
};

} // namespace corvane
