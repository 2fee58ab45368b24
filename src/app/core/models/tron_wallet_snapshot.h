#pragma once

#include "models/tron_resource_model.h"
#include "models/tron_token_balance_model.h"
#include "models/tron_transaction_model.h"

#include <QList>
#include <QtGlobal>

namespace corvane {

/// What one refresh of the Tron wallet screen reads for an address.
struct TronWalletSnapshot {
    /// The TRX balance in sun, exact; shown with 6 decimals.
    qint64 trxBalanceSun = 0;
    TronResourceModel resources{};
    QList<TronTokenBalanceModel> trc20Balances{};
    QList<TronTransactionModel> history{};

    bool operator==(const TronWalletSnapshot&) const = default;
};

} // namespace corvane
