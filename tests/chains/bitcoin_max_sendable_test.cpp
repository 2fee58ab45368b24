#include "core/bitcoin/btc_transaction_builder.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

const QString kFrom = QStringLiteral("bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4");
const QString kSegwitTo = QStringLiteral("bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq");
const QString kLegacyTo = QStringLiteral("1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2");

BtcUtxoModel coin(const QString& id, qint64 value, int confirmations)
{
    return BtcUtxoModel{id, 0, value, confirmations, true};
}

// "Send everything" must be an amount the planner takes with every output spent: one satoshi
// more is refused, and nothing is left over.
TEST(BitcoinMaxSendableTest, ThePlannerAcceptsTheMaximumOfEveryOutputAndNotOneSatoshiMore)
{
    const QList<BtcUtxoModel> three = {coin("a", 30'000, 1), coin("b", 45'000, 3), coin("c", 12'500, 0)};
    struct Case {
        const char* name;
        QList<BtcUtxoModel> coins;
        qint64 rate;
        QString to;
    };
    const Case cases[] = {
        {"three outputs, segwit recipient", three, 12, kSegwitTo},
        {"three outputs, legacy recipient", three, 5, kLegacyTo},
        {"three outputs, no recipient yet", three, 20, QString()},
        {"one output", {coin("only", 9'000, 2)}, 1, kSegwitTo},
    };
    for (const Case& c : cases) {
        const qint64 max = BtcTransactionBuilder::maxSendableSats(c.coins, c.rate, kFrom, c.to);
        ASSERT_GT(max, 0) << c.name;
        const QString to = c.to.isEmpty() ? kSegwitTo : c.to;
        const BtcTransferPlanModel plan = BtcTransactionBuilder().planTransfer(max, kFrom, c.rate, kFrom, c.coins, to);
        EXPECT_EQ(plan.inputs.size(), c.coins.size()) << c.name;
        ASSERT_EQ(plan.outputs.size(), 1) << c.name << ": no change is left";
        EXPECT_EQ(plan.outputs.first().amountSats, max) << c.name;
        qint64 total = 0;
        for (const BtcUtxoModel& u : c.coins) total += u.valueSats;
        EXPECT_EQ(plan.feeSats, total - max) << c.name;
        EXPECT_THROW(BtcTransactionBuilder().planTransfer(max + 1, kFrom, c.rate, kFrom, c.coins, to), AppError)
            << c.name;
    }
    // 3 P2WPKH inputs at 12 sat/vB with a P2WPKH recipient and change: 11 + 3·68 + 62 vB.
    EXPECT_EQ(BtcTransactionBuilder::maxSendableSats(three, 12, kFrom, kSegwitTo), 87'500 - 12 * 277);
}

TEST(BitcoinMaxSendableTest, NothingIsSendableWhenTheFeeTakesEverything)
{
    EXPECT_EQ(BtcTransactionBuilder::maxSendableSats({}, 10, kFrom, kSegwitTo), 0);
    EXPECT_EQ(BtcTransactionBuilder::maxSendableSats({coin("dust", 600, 1)}, 50, kFrom, kSegwitTo), 0);
    EXPECT_EQ(BtcTransactionBuilder::maxSendableSats({coin("a", 1'000, 1)}, std::numeric_limits<qint64>::max(), kFrom,
                                                     kSegwitTo),
              0);
}

} // namespace
