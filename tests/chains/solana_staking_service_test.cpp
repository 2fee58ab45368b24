#include "core/solana/solana_staking_service.h"

#include "support/solana_node_fixture.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class SolanaStakingServiceTest : public SolanaNodeTest {};

QJsonObject voteAccount(const QString& key, const QJsonValue& stake, int commission, bool voting)
{
    return QJsonObject{{"votePubkey", key}, {"activatedStake", stake}, {"commission", commission},
                       {"epochVoteAccount", voting}};
}

QJsonObject stakeAccount(const QString& pubkey, const QJsonValue& stake, const QString& deactivationEpoch)
{
    const QJsonObject delegation{{"voter", "Voter"}, {"stake", stake}, {"deactivationEpoch", deactivationEpoch}};
    const QJsonObject info{{"stake", QJsonObject{{"delegation", delegation}}}};
    return QJsonObject{{"pubkey", pubkey},
                       {"account", QJsonObject{{"data", QJsonObject{{"parsed", QJsonObject{{"info", info}}}}}}}};
}

TEST_F(SolanaStakingServiceTest, TopValidatorsAreEligibleSortedAndCapped)
{
    QJsonArray current;
    for (int i = 0; i < 25; ++i) current.append(voteAccount(QStringLiteral("V%1").arg(i), 1000 + i, i % 10, true));
    current.append(voteAccount("HighFee", 999999, 10, true));
    current.append(voteAccount("NotVoting", 999999, 0, false));
    current.append(voteAccount("Text", QStringLiteral("123"), 9, true));
    methods[QStringLiteral("getVoteAccounts")] = [current](const QJsonArray&) {
        return result(QJsonObject{{"current", current}, {"delinquent", QJsonArray{}}});
    };
    SolanaStakingService service(at());
    const QList<ValidatorInfo> validators = await(service.getTopValidators());
    ASSERT_EQ(validators.size(), 20);
    EXPECT_EQ(validators.first().votePubkey, QStringLiteral("V24"));
    EXPECT_EQ(validators.last().votePubkey, QStringLiteral("V5"));
    const QJsonArray expectedParams{QJsonObject{{"commitment", "finalized"}}};
    EXPECT_EQ(callsOf(QStringLiteral("getVoteAccounts")).first().value("params").toArray(), expectedParams);

    const ValidatorInfo text = ValidatorInfo::fromJson(voteAccount("Text", QStringLiteral("123"), 5, true));
    EXPECT_EQ(text.activatedStake, BigInt(123));
    EXPECT_DOUBLE_EQ(text.estimatedApy, 7.6);
    EXPECT_DOUBLE_EQ(ValidatorInfo::fromJson({}).estimatedApy, 8.0);
}

TEST_F(SolanaStakingServiceTest, StakeAccountsOfTheWalletOnly)
{
    const QString wallet = QStringLiteral("3h1zGmCwsRJnVk5BuRNMLsPaQu1y2aqXqXDWYCgrp5UG");
    methods[QStringLiteral("getProgramAccounts")] = [](const QJsonArray& params) {
        const int offset = params.at(1).toObject().value("filters").toArray().at(0).toObject().value("memcmp").toObject().value("offset").toInt();
        if (offset == 12) {
            return result(QJsonArray{stakeAccount("Active", "5000", "18446744073709551615"),
                                     stakeAccount("Leaving", "5000", "612"),
                                     QJsonObject{{"pubkey", "Undelegated"}, {"account", QJsonObject{}}}});
        }
        // The same account can name the wallet as staker and as withdrawer.
        return result(QJsonArray{stakeAccount("Active", "5000", "18446744073709551615"),
                                 stakeAccount("Empty", "0", "612")});
    };
    SolanaStakingService service(at());
    const QList<StakeAccountInfo> accounts = await(service.getStakeAccounts(wallet));
    const QList<StakeAccountInfo> expected{
        {"Active", "Voter", 5000, StakeStatus::active},
        {"Leaving", "Voter", 5000, StakeStatus::deactivating},
        {"Empty", "Voter", 0, StakeStatus::inactive},
    };
    EXPECT_EQ(accounts, expected);
    const QList<QJsonObject> queries = callsOf(QStringLiteral("getProgramAccounts"));
    ASSERT_EQ(queries.size(), 2);
    for (const QJsonObject& query : queries) {
        const QJsonArray params = query.value("params").toArray();
        EXPECT_EQ(params.at(0).toString(), QStringLiteral("Stake11111111111111111111111111111111111111"));
        const QJsonObject memcmp = params.at(1).toObject().value("filters").toArray().at(0).toObject().value("memcmp").toObject();
        EXPECT_EQ(memcmp.value("bytes").toString(), wallet);
    }

    // Without a valid address nothing is asked: an unfiltered query lists the whole network.
    calls.clear();
    EXPECT_TRUE(await(service.getStakeAccounts(QString())).isEmpty());
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(SolanaStakingServiceTest, StatusFollowsTheCurrentEpoch)
{
    const QString wallet = QStringLiteral("3h1zGmCwsRJnVk5BuRNMLsPaQu1y2aqXqXDWYCgrp5UG");
    const auto withActivation = [](QJsonObject account, const QString& epoch) {
        QJsonObject data = account["account"].toObject()["data"].toObject();
        QJsonObject parsed = data["parsed"].toObject();
        QJsonObject info = parsed["info"].toObject();
        QJsonObject stake = info["stake"].toObject();
        QJsonObject delegation = stake["delegation"].toObject();
        delegation["activationEpoch"] = epoch;
        stake["delegation"] = delegation;
        info["stake"] = stake;
        parsed["info"] = info;
        data["parsed"] = parsed;
        QJsonObject inner = account["account"].toObject();
        inner["data"] = data;
        account["account"] = inner;
        return account;
    };
    const QJsonArray listed{stakeAccount("Leaving", "5000", "612"),
                            withActivation(stakeAccount("Joining", "5000", "18446744073709551615"), "612"),
                            withActivation(stakeAccount("Settled", "5000", "18446744073709551615"), "600")};
    methods[QStringLiteral("getProgramAccounts")] = [listed](const QJsonArray& params) {
        const int offset = params.at(1).toObject().value("filters").toArray().at(0).toObject().value("memcmp").toObject().value("offset").toInt();
        return result(offset == 12 ? listed : QJsonArray{});
    };
    struct Case {
        int epoch;
        StakeStatus leaving;
        StakeStatus joining;
    };
    for (const Case& c : {Case{612, StakeStatus::deactivating, StakeStatus::activating},
                          Case{613, StakeStatus::inactive, StakeStatus::active}}) {
        SCOPED_TRACE(c.epoch);
        methods[QStringLiteral("getEpochInfo")] = [c](const QJsonArray&) { return result(QJsonObject{{"epoch", c.epoch}}); };
        SolanaStakingService service(at());
        const QList<StakeAccountInfo> accounts = await(service.getStakeAccounts(wallet));
        ASSERT_EQ(accounts.size(), 3);
        EXPECT_EQ(accounts.at(0).status, c.leaving);
        EXPECT_EQ(accounts.at(1).status, c.joining);
        EXPECT_EQ(accounts.at(2).status, StakeStatus::active);
    }
}

TEST_F(SolanaStakingServiceTest, FailuresGiveEmptyLists)
{
    server.clearRoutes();
    server.route("POST", QStringLiteral("/*"), ScriptedResponse::text("", 500));
    SolanaStakingService service(at());
    EXPECT_TRUE(await(service.getTopValidators()).isEmpty());
    EXPECT_TRUE(await(service.getStakeAccounts(QStringLiteral("3h1zGmCwsRJnVk5BuRNMLsPaQu1y2aqXqXDWYCgrp5UG"))).isEmpty());

    server.clearRoutes();
    server.route("POST", QStringLiteral("/*"), result(QJsonObject{{"current", "nope"}}));
    EXPECT_TRUE(await(service.getTopValidators()).isEmpty());
}

} // namespace
