#include "core/solana/solana_token_service.h"

#include "support/solana_node_fixture.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kUsdc = QStringLiteral("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");
const QString kOther = QStringLiteral("7o36UsWR1JQLpZ9PE2gn9L4SQ69CNNiWAXd4Jt7rqz9Z");

QJsonObject tokenAccount(const QString& pubkey, const QString& mint, const QJsonObject& tokenAmount)
{
    const QJsonObject info{{"mint", mint}, {"owner", "Owner"}, {"tokenAmount", tokenAmount}};
    return QJsonObject{{"pubkey", pubkey},
                       {"account", QJsonObject{{"data", QJsonObject{{"parsed", QJsonObject{{"info", info}, {"type", "account"}}},
                                                                    {"program", "spl-token"}}}}}};
}

class SolanaTokenServiceTest : public SolanaNodeTest {};

TEST_F(SolanaTokenServiceTest, BalanceRowsAreNamedSortedAndFiltered)
{
    const QJsonArray accounts{
        tokenAccount("AccSmall", kUsdc, {{"amount", "1500000"}, {"decimals", 6}, {"uiAmountString", "1.5"}}),
        tokenAccount("AccEmpty", kUsdc, {{"amount", "0"}, {"decimals", 6}, {"uiAmountString", "0"}}),
        tokenAccount("AccBig", kOther, {{"amount", "25"}}),  // no decimals: 0
        tokenAccount("AccNoMint", QString(), {{"amount", "5"}}),
        QJsonObject{{"pubkey", "Broken"}, {"account", QJsonObject{}}},
    };
    methods[QStringLiteral("getTokenAccountsByOwner")] = [accounts](const QJsonArray&) { return valueResult(accounts); };
    SolanaRpcService rpc(at(), {});
    SolanaTokenService service(rpc);

    const QList<SolanaTokenBalanceModel> rows = await(service.loadSplTokenBalances(QStringLiteral("Owner")));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].tokenAccount, QStringLiteral("AccBig"));
    EXPECT_EQ(rows[0].symbol, QStringLiteral("7o36...qz9Z"));
    EXPECT_EQ(rows[0].name, QStringLiteral("SPL Token"));
    EXPECT_EQ(rows[0].decimals, 0);
    EXPECT_EQ(rows[0].uiAmountString, QStringLiteral("0"));
    EXPECT_EQ(rows[1].symbol, QStringLiteral("USDC"));
    EXPECT_EQ(rows[1].name, QStringLiteral("USD Coin"));
    EXPECT_EQ(rows[1].amount, BigInt(1500000));
    EXPECT_DOUBLE_EQ(rows[1].approxAmount, 1.5);

    const QList<SolanaTokenBalanceModel> all = await(service.loadSplTokenBalances(QStringLiteral("Owner"), true));
    EXPECT_EQ(all.size(), 3);
    EXPECT_EQ(all.last().tokenAccount, QStringLiteral("AccEmpty"));
}

TEST_F(SolanaTokenServiceTest, AnUnreadableAmountIsMarkedNeverReadAsEmpty)
{
    const QJsonArray accounts{
        tokenAccount("AccMissing", kUsdc, {{"decimals", 6}}),
        tokenAccount("AccNumber", kUsdc, {{"amount", 5}, {"decimals", 6}}),
        tokenAccount("AccText", kUsdc, {{"amount", "12abc"}, {"decimals", 6}}),
        tokenAccount("AccNegative", kUsdc, {{"amount", "-3"}, {"decimals", 6}}),
        tokenAccount("AccEmpty", kUsdc, {{"amount", "0"}, {"decimals", 6}}),
    };
    methods[QStringLiteral("getTokenAccountsByOwner")] = [accounts](const QJsonArray&) { return valueResult(accounts); };
    SolanaRpcService rpc(at(), {});
    SolanaTokenService service(rpc);

    EXPECT_TRUE(await(service.loadSplTokenBalances(QStringLiteral("Owner"))).isEmpty())
        << "no unknown balance is offered as a holding";
    const QList<SolanaTokenBalanceModel> all = await(service.loadSplTokenBalances(QStringLiteral("Owner"), true));
    ASSERT_EQ(all.size(), 5);
    for (const SolanaTokenBalanceModel& row : all) {
        SCOPED_TRACE(row.tokenAccount.toStdString());
        EXPECT_EQ(row.amountUnreadable, row.tokenAccount != QLatin1String("AccEmpty"));
        EXPECT_EQ(row.amount, BigInt(0));
    }
}

TEST_F(SolanaTokenServiceTest, ShortMintKeepsTenCharacters)
{
    EXPECT_EQ(SolanaTokenService::shortMint(QStringLiteral("ABCDEFGHIJ")), QStringLiteral("ABCDEFGHIJ"));
    EXPECT_EQ(SolanaTokenService::shortMint(QStringLiteral("ABCDEFGHIJK")), QStringLiteral("ABCD...HIJK"));
}

TEST_F(SolanaTokenServiceTest, MintMetadata)
{
    const auto mintAccount = [](const QString& type, const QJsonObject& info) {
        return QJsonObject{{"data", QJsonObject{{"parsed", QJsonObject{{"type", type}, {"info", info}}}}}};
    };
    struct Case {
        const char* name;
        QJsonValue value;
        std::optional<SolanaMintMetadata> expected;
    };
    const QList<Case> cases{
        {"mint with authorities", mintAccount("Mint", {{"decimals", 6}, {"mintAuthority", "Auth"}, {"freezeAuthority", "  "}}),
         SolanaMintMetadata{"USDC", "USD Coin", 6, true, false}},
        {"null mint authority", mintAccount("mint", {{"decimals", 0}, {"mintAuthority", QJsonValue()}}),
         SolanaMintMetadata{"USDC", "USD Coin", 0, false, false}},
        {"decimals 37", mintAccount("mint", {{"decimals", 37}}), std::nullopt},
        {"no decimals", mintAccount("mint", {}), std::nullopt},
        {"token account", mintAccount("account", {{"decimals", 6}}), std::nullopt},
        {"no account", QJsonValue(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        methods[QStringLiteral("getAccountInfo")] = [c](const QJsonArray&) { return valueResult(c.value); };
        SolanaRpcService rpc(at(), {});
        SolanaTokenService service(rpc);
        EXPECT_EQ(await(service.getMintMetadata(kUsdc)), c.expected);
    }
}

TEST_F(SolanaTokenServiceTest, SolBalanceAndFailures)
{
    methods[QStringLiteral("getBalance")] = [](const QJsonArray&) { return valueResult(2500000000LL); };
    SolanaRpcService rpc(at(), {});
    SolanaTokenService service(rpc);
    EXPECT_DOUBLE_EQ(await(service.loadSolBalance(QStringLiteral("Owner"))), 2.5);

    methods.clear();
    EXPECT_THROW(await(service.loadSplTokenBalances(QStringLiteral("Owner"))), SolanaRpcError);
}

} // namespace
