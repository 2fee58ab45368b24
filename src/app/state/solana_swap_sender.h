#pragma once

#include "core/swap/jupiter_transaction_check.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

namespace corvane {

class WalletProvider;

/// A Solana swap handed to the network: its signature, and whether the broadcast's outcome
/// stayed unknown (the node may hold it; it is recorded as pending either way).
struct SolanaSwapSend {
    QString signature;
    bool maybeSent = false;
};

/// Sends an aggregator's serialised Solana swap only when it is the reviewed one: the wallet's
/// Solana account pays and alone signs, only a swap's programs are called, and a simulation
/// of the unsigned transaction shows the wallet's own accounts spending and receiving no worse
/// than `reviewed` (its `wallet` is set here). Throws SwapTransactionMismatchError otherwise,
/// with nothing signed, and what the wallet's sender throws. A lost broadcast answer that no
/// node can settle ends as maybe sent, never as failed.
QCoro::Task<SolanaSwapSend> sendReviewedSolanaSwap(QPointer<WalletProvider> wallet, QString serializedTransactionBase64,
                                                   ReviewedSolanaSwap reviewed);

} // namespace corvane
