#pragma once

#include "core/multichain/chain_family.h"
#include "utils/big_int.h"

#include <QString>

namespace corvane {

/// What a native send on Bitcoin, Solana, Sui or Tron keeps back from the balance so that
/// the fee can still be paid (and, on Solana, the account stays above its rent-exempt
/// minimum). One rule for every place that sends a whole balance: the send wizard and the
/// chain wallet screens.
namespace non_evm_reserve {

/// The network fee assumed when no live estimate is at hand, in the coin's atomic units:
/// 8,000 sats, 5,000 lamports, 2,000,000 MIST, 100,000 sun.
BigInt fallbackFeeAtomic(ChainFamily family);

/// What stays behind for a fee of `feeAtomic` on a coin of `decimals` decimals: on Bitcoin
/// at least 0.00002 BTC, on Solana the fee and 0.001 SOL (above the rent-exempt minimum of a
/// plain account), on Sui at least the gas budget a payment locks, on Tron at least
/// 0.01 TRX. Other families keep the fee.
BigInt reserveAtomic(ChainFamily family, const BigInt& feeAtomic, int decimals);

/// The most a native send may move out of `balanceAtomic`: the balance less the reserve,
/// never below zero.
BigInt spendableAtomic(ChainFamily family, const BigInt& balanceAtomic, const BigInt& feeAtomic, int decimals);

/// "Amount exceeds spendable balance (<spendable, 6 decimals> <symbol>) after fees."
QString exceedsSpendableText(const BigInt& spendableAtomic, int decimals, const QString& symbol);

} // namespace non_evm_reserve

} // namespace corvane
