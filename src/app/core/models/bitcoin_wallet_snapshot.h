#pragma once

#include "core/bitcoin/btc_fee_service.h"
#include "models/btc_transaction_model.h"
#include "models/btc_utxo_model.h"

#include <QList>
#include <QtGlobal>

namespace corvane {

/// What one refresh of the Bitcoin wallet screen reads for an address.
struct BitcoinWalletSnapshot {
    qint64 confirmedSats = 0;
    /// Negative while the mempool spends more of the address than it funds.
    qint64 pendingSats = 0;
    QList<BtcUtxoModel> utxos{};
    QList<BtcTransactionModel> history{};
    BtcFeeLevels feeRates{};

    bool operator==(const BitcoinWalletSnapshot&) const = default;
};

} // namespace corvane
