/*
 * Works out how much of a native balance a send on Bitcoin, Solana, Sui or Tron may move.
 * spendableAtomic subtracts what reserveAtomic keeps back for the given fee; fallbackFeeAtomic
 * gives a per-family fee for callers that have none, and exceedsSpendableText words the refusal.
 * Nothing here holds state, and amounts are whole atomic units.
 */
#include "core/non_evm/non_evm_send_reserve.h"

#include "core/sui/sui_transaction_service.h"
#include "utils/decimal_amount.h"

#include <algorithm>

namespace corvane::non_evm_reserve {

namespace {

BigInt pow10Big(int n)
{
    BigInt value(1);
    for (int i = 0; i < n; ++i) value *= 10;
    return value;
}

/// `mantissa` × 10^-`exponent` in atomic units of `decimals`.
BigInt unitsOf(qint64 mantissa, int exponent, int decimals)
{
    // With 8 decimals, unitsOf(2, 5, 8) is 2 × 10^3 = 2,000. With fewer decimals than the
    // exponent, the division drops the fraction.
    if (decimals >= exponent) return BigInt(mantissa) * pow10Big(decimals - exponent);
    return BigInt(mantissa) / pow10Big(exponent - decimals);
}

} // namespace

BigInt fallbackFeeAtomic(ChainFamily family)
{
    switch (family) {
    case ChainFamily::bitcoin: return BigInt(8'000);
    case ChainFamily::solana: return BigInt(5'000);
    case ChainFamily::sui: return BigInt(2'000'000);
    case ChainFamily::tron: return BigInt(100'000);
    default: return BigInt(0);
    }
}

BigInt reserveAtomic(ChainFamily family, const BigInt& feeAtomic, int decimals)
{
    // A negative fee counts as zero, so it cannot shrink the reserve.
    const BigInt fee = feeAtomic > 0 ? feeAtomic : BigInt(0);
    switch (family) {
    case ChainFamily::bitcoin: return std::max(fee, unitsOf(2, 5, decimals));
    // The fee is added here, not compared: 5,000 + 1,000,000 = 1,005,000 lamports at 9 decimals.
    case ChainFamily::solana: return fee + unitsOf(1, 3, decimals);
    // The Sui payment locks its whole gas budget, so at least that much stays behind.
    case ChainFamily::sui: return std::max(fee, BigInt(SuiTransactionService::kSuiGasBudget));
    case ChainFamily::tron: return std::max(fee, unitsOf(1, 2, decimals));
    default: return fee;
    }
}

BigInt spendableAtomic(ChainFamily family, const BigInt& balanceAtomic, const BigInt& feeAtomic, int decimals)
{
    const BigInt reserve = reserveAtomic(family, feeAtomic, decimals);
    return balanceAtomic > reserve ? BigInt(balanceAtomic - reserve) : BigInt(0);
}

QString exceedsSpendableText(const BigInt& spendable, int decimals, const QString& symbol)
{
    return QStringLiteral("Amount exceeds spendable balance (") +
           QString::number(approximateAtomicUnits(spendable, decimals), 'f', 6) + u' ' + symbol +
           QStringLiteral(") after fees.");
}

} // namespace corvane::non_evm_reserve
