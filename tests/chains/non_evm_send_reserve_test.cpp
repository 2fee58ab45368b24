// What a whole-balance send keeps back on each non-EVM chain, as the send wizard and the
// chain wallet screens both judge it.
#include "core/non_evm/non_evm_send_reserve.h"

#include <QList>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

TEST(NonEvmSendReserveTest, EachFamilyKeepsItsFeeAndFloorBack)
{
    struct Case {
        const char* what;
        ChainFamily family;
        qint64 balance;
        int decimals;
        qint64 spendable;  // with the fallback fee
    };
    const QList<Case> cases{
        // 8,000 sats of fee is above the 2,000-sat floor.
        {"Bitcoin", ChainFamily::bitcoin, 100'000, 8, 92'000},
        // 5,000 lamports of fee and 0.001 SOL so the account stays rent-exempt.
        {"Solana", ChainFamily::solana, 2'000'000'000, 9, 1'998'995'000},
        // The gas budget the payment locks.
        {"Sui", ChainFamily::sui, 1'000'000'000, 9, 998'000'000},
        // 0.1 TRX of fee is above the 0.01 TRX floor.
        {"Tron", ChainFamily::tron, 5'000'000, 6, 4'900'000},
        {"a balance below the reserve", ChainFamily::solana, 1'000'000, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BigInt fee = non_evm_reserve::fallbackFeeAtomic(c.family);
        EXPECT_EQ(non_evm_reserve::spendableAtomic(c.family, BigInt(c.balance), fee, c.decimals), BigInt(c.spendable));
    }
}

TEST(NonEvmSendReserveTest, ALiveFeeBelowTheFloorKeepsTheFloorAndOneAboveKeepsItself)
{
    struct Case {
        const char* what;
        ChainFamily family;
        qint64 fee;
        qint64 reserve;
        int decimals;
    };
    const QList<Case> cases{
        {"Bitcoin below its floor", ChainFamily::bitcoin, 500, 2'000, 8},
        {"Bitcoin above it", ChainFamily::bitcoin, 30'000, 30'000, 8},
        {"Sui below the gas budget", ChainFamily::sui, 1'000, 2'000'000, 9},
        {"Sui above it", ChainFamily::sui, 3'000'000, 3'000'000, 9},
        {"Tron below its floor", ChainFamily::tron, 1, 10'000, 6},
        {"Solana adds its rent-exempt reserve", ChainFamily::solana, 10'000, 1'010'000, 9},
        {"a negative fee counts as none", ChainFamily::solana, -7, 1'000'000, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(non_evm_reserve::reserveAtomic(c.family, BigInt(c.fee), c.decimals), BigInt(c.reserve));
    }
}

TEST(NonEvmSendReserveTest, TheRefusalNamesWhatMayBeSent)
{
    EXPECT_EQ(non_evm_reserve::exceedsSpendableText(BigInt(4'900'000), 6, QStringLiteral("TRX")),
              QStringLiteral("Amount exceeds spendable balance (4.900000 TRX) after fees."));
}

} // namespace
