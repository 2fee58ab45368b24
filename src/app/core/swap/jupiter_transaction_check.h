#pragma once

#include "core/solana/solana_message_builder.h"

#include <QString>
#include <optional>

namespace corvane {

/// Why a serialized Solana swap transaction is not one the wallet signs for its own swap, or
/// nothing when it is. It must be paid and signed by `wallet` alone, and every instruction
/// must be one a Jupiter route uses: the aggregator's program and Compute Budget as they
/// come; System only to fund the wallet's own wrapped-SOL account; Token and Token-2022 only
/// to sync that account or to close one of the wallet's accounts back to the wallet; the
/// Associated Token program only to create the wallet's own accounts, paid by the wallet.
/// Anything else, a program outside that list included, is refused. The reason is for logs
/// and tests.
std::optional<QString> jupiterTransactionMismatch(const SolanaMessageInfo& message, const QString& wallet);

} // namespace corvane
