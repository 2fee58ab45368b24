#include "core/premium/whale_tracker_service.h"

#include "support/solana_node_fixture.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

constexpr double kSol = 1'000'000'000.0;

/// A stake transaction answer with the given balances (lamports) and account keys; without
/// `meta` when `withMeta` is false.
QJsonObject stakeTransaction(const QList<double>& pre, const QList<double>& post, const QStringList& keys, bool withMeta = true)
{
    QJsonArray preList;
    for (double v : pre) preList.append(v);
    QJsonArray postList;
    for (double v : post) postList.append(v);
    QJsonObject result{{"slot", 1},
                       {"transaction", QJsonObject{{"message", QJsonObject{{"accountKeys", QJsonArray::fromStringList(keys)}}}}}};
    if (withMeta) result.insert("meta", QJsonObject{{"preBalances", preList}, {"postBalances", postList}});
    return result;
}

class WhaleTrackerTest : public SolanaNodeTest {
protected:
    void SetUp() override
    {
        SolanaNodeTest::SetUp();
        service.solanaRpcUrl = at();
    }
    void serveSignatures(const QJsonArray& entries)
    {
        methods.insert(QStringLiteral("getSignaturesForAddress"), [entries](const QJsonArray&) { return result(entries); });
    }
    void serveTransactions(QHash<QString, ScriptedResponse> answers)
    {
        methods.insert(QStringLiteral("getTransaction"), [answers](const QJsonArray& params) {
            return answers.value(params.at(0).toString(), result(QJsonValue::Null));
        });
    }
    static QJsonObject signature(const QString& sig, std::optional<qint64> blockTime = 1'700'000'000)
    {
        QJsonObject entry{{"signature", sig}};
        if (blockTime) entry.insert("blockTime", *blockTime);
        return entry;
    }

    WhaleTrackerService service;
};

TEST_F(WhaleTrackerTest, TheScanListsTransfersFromOneHundredThousandDollarsInSignatureOrder)
{
    serveSignatures({signature("below"), signature("listed"), signature("sameAccount", std::nullopt), signature("noMeta"),
                     signature("emptyLists"), signature("sixth")});
    const QStringList keys{QStringLiteral("KeyA"), QStringLiteral("KeyB")};
    serveTransactions({
        // 555 SOL is 99,900 dollars.
        {"below", result(stakeTransaction({600 * kSol, 45 * kSol}, {45 * kSol, 600 * kSol}, keys))},
        // The increase at 0 first, then a slightly larger decrease at 1: from B to A.
        {"listed", result(stakeTransaction({0, 557 * kSol + 5000}, {556 * kSol, 1 * kSol}, keys))},
        // Only a decrease: the receiver index stays 0, so both ends name the same account.
        {"sameAccount", result(stakeTransaction({800 * kSol, 0}, {0, 0}, keys))},
        {"noMeta", result(stakeTransaction({}, {}, keys, false))},
        {"emptyLists", result(stakeTransaction({}, {}, keys))},
        {"sixth", result(stakeTransaction({0}, {10'000 * kSol}, keys))},
    });

    const QList<WhaleActivity> found = await(service.getSolanaWhaleActivity());
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].hash, "listed");
    EXPECT_EQ(found[0].from, "KeyB");
    EXPECT_EQ(found[0].to, "KeyA");
    EXPECT_EQ(found[0].valueLabel(), "$100K");
    EXPECT_EQ(found[0].symbol, "SOL");
    EXPECT_EQ(found[0].chain, "solana");
    EXPECT_FALSE(found[0].isWatched);
    EXPECT_EQ(found[0].timestamp, QDateTime::fromSecsSinceEpoch(1'700'000'000));
    EXPECT_EQ(found[1].hash, "sameAccount");
    EXPECT_EQ(found[1].from, "KeyA");
    EXPECT_EQ(found[1].to, "KeyA");
    EXPECT_DOUBLE_EQ(found[1].valueUsd, 800 * 180.0);
    EXPECT_EQ(found[1].timestamp.toSecsSinceEpoch(), 0);

    // One list request, then the first five signatures, each asked as the scan expects.
    const QList<QJsonObject> lists = callsOf(QStringLiteral("getSignaturesForAddress"));
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0].value("jsonrpc").toString(), "2.0");
    EXPECT_EQ(lists[0].value("id").toInt(), 1);
    EXPECT_EQ(lists[0].value("params").toArray(),
              (QJsonArray{QString::fromLatin1(WhaleTrackerService::stakeProgram), QJsonObject{{"limit", 20}}}));
    const QList<QJsonObject> fetched = callsOf(QStringLiteral("getTransaction"));
    ASSERT_EQ(fetched.size(), 5);
    EXPECT_EQ(fetched[1].value("params").toArray(),
              (QJsonArray{"listed", QJsonObject{{"encoding", "json"}, {"maxSupportedTransactionVersion", 0}}}));
    EXPECT_EQ(server.requests().first().header("Content-Type"), "application/json");
}

TEST_F(WhaleTrackerTest, AnyFailureOnTheWayEmptiesTheWholeScan)
{
    const QStringList keys{QStringLiteral("KeyA")};
    const ScriptedResponse big = result(stakeTransaction({0}, {1000 * kSol}, keys));
    ScriptedResponse slow = big;
    slow.held = true;
    ScriptedResponse wrongType = result(QJsonObject{{"meta", QJsonObject{{"preBalances", QJsonArray{"0"}},
                                                                          {"postBalances", QJsonArray{1e12}}}}});
    const struct {
        const char* name;
        QHash<QString, ScriptedResponse> answers;
    } cases[] = {
        {"a time-out", {{"first", big}, {"second", slow}}},
        {"a balance of another type", {{"first", big}, {"second", wrongType}}},
        {"malformed JSON", {{"first", big}, {"second", ScriptedResponse::json("{\"result\": ")}}},
    };
    service.transactionTimeout = 100ms;
    serveSignatures({signature("first"), signature("second")});
    for (const auto& c : cases) {
        serveTransactions(c.answers);
        EXPECT_TRUE(await(service.getSolanaWhaleActivity()).isEmpty()) << c.name;
        server.releaseHeld();
    }
    // Control: the same first answer alone is listed.
    serveTransactions({{"first", big}});
    EXPECT_EQ(await(service.getSolanaWhaleActivity()).size(), 1);

    // A refused list, or a list that is no list, finds nothing.
    methods.insert(QStringLiteral("getSignaturesForAddress"), [](const QJsonArray&) {
        return ScriptedResponse::json("{}", 503);
    });
    EXPECT_TRUE(await(service.getSolanaWhaleActivity()).isEmpty());
    methods.insert(QStringLiteral("getSignaturesForAddress"), [](const QJsonArray&) { return result("many"); });
    EXPECT_TRUE(await(service.getSolanaWhaleActivity()).isEmpty());

    // The Ethereum side asks nothing.
    calls.clear();
    EXPECT_FALSE(service.hasApiKey());
    EXPECT_TRUE(await(service.getRecentWhaleActivity(500'000)).isEmpty());
    await(service.addWatchedAddress(QStringLiteral("0xabc"), QString()));
    EXPECT_TRUE(await(service.getWatchedWalletActivity()).isEmpty());
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(WhaleTrackerTest, ABlockTimeNoDateCanHoldEmptiesTheScan)
{
    serveTransactions({{"first", result(stakeTransaction({0}, {1000 * kSol}, {QStringLiteral("KeyA")}))}});
    const struct {
        double seconds;
        bool listed;
    } cases[] = {
        {1e300, false}, {1e19, false}, {9223372036854775807.0, false}, {253402300800.0, false}, {-1, false},
        {253402300799.0, true}, {0, true},
    };
    for (const auto& c : cases) {
        serveSignatures({QJsonObject{{"signature", "first"}, {"blockTime", c.seconds}}});
        const QList<WhaleActivity> found = await(service.getSolanaWhaleActivity());
        ASSERT_EQ(found.size(), c.listed ? 1 : 0) << c.seconds;
        if (c.listed) EXPECT_EQ(found[0].timestamp.toSecsSinceEpoch(), qint64(c.seconds));
    }
}

TEST_F(WhaleTrackerTest, ValueLabelsAndShortAccounts)
{
    const struct {
        double value;
        const char* label;
    } labels[] = {{2'345'678, "$2.35M"}, {1'000'000, "$1.00M"}, {150'000, "$150K"}, {1'000, "$1K"}, {999, "$999"}};
    for (const auto& l : labels) {
        WhaleActivity activity;
        activity.valueUsd = l.value;
        EXPECT_EQ(activity.valueLabel(), l.label) << l.value;
    }

    EXPECT_EQ(WhaleActivity::shortText(QStringLiteral("0123456789")), "0123456789");
    const QString account = QStringLiteral("7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU");
    ASSERT_EQ(account.size(), 44);
    WhaleActivity activity;
    activity.from = account;
    EXPECT_EQ(activity.fromShort(), QString::fromUtf8("7xKXtg\u2026gAsU"));
}

TEST_F(WhaleTrackerTest, TheWatchedListIgnoresLetterCaseAndKeepsWhatItCannotRead)
{
    await(service.addWatchedAddress(QStringLiteral("  0xAbC  "), QStringLiteral(" Fund ")));
    await(service.addWatchedAddress(QStringLiteral("0XABC"), QStringLiteral("Other")));
    QList<WatchedWallet> watched = await(service.getWatchedWallets());
    ASSERT_EQ(watched.size(), 1);
    EXPECT_EQ(watched[0].address, "0xAbC");
    EXPECT_EQ(watched[0].label, "Fund");
    EXPECT_EQ(watched[0].addedAt, clock->now());

    // An entry without a label is kept through the next change, after the others.
    QJsonArray list = QJsonDocument::fromJson(prefs->getString(WhaleTrackerService::watchedKey)->toUtf8()).array();
    const QJsonObject bad{{"address", "0xbad"}, {"addedAt", "2024-01-01T00:00:00.000"}};
    list.prepend(bad);
    prefs->setString(WhaleTrackerService::watchedKey, QString::fromUtf8(QJsonDocument(list).toJson()));
    EXPECT_EQ(await(service.getWatchedWallets()).size(), 1);

    // Two adds started together both land.
    auto first = service.addWatchedAddress(QStringLiteral("0x111"), QString());
    auto second = service.addWatchedAddress(QStringLiteral("0x222"), QString());
    await(std::move(first));
    await(std::move(second));
    await(service.removeWatchedAddress(QStringLiteral("  0XaBc ")));
    watched = await(service.getWatchedWallets());
    ASSERT_EQ(watched.size(), 2);
    EXPECT_EQ(watched[0].address, "0x111");
    EXPECT_EQ(watched[1].address, "0x222");
    const QJsonArray stored = QJsonDocument::fromJson(prefs->getString(WhaleTrackerService::watchedKey)->toUtf8()).array();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored.last().toObject(), bad);

    // Text that does not read is copied aside before the list replaces it.
    prefs->setString(WhaleTrackerService::watchedKey, QStringLiteral("not json"));
    EXPECT_TRUE(await(service.getWatchedWallets()).isEmpty());
    await(service.addWatchedAddress(QStringLiteral("0x333"), QString()));
    EXPECT_EQ(prefs->getString(WhaleTrackerService::unreadableKey), std::optional<QString>("not json"));
    EXPECT_EQ(await(service.getWatchedWallets()).size(), 1);
}

} // namespace
} // namespace corvane::test
