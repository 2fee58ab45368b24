/*
 * Exercises how the wallet obtains, caches, restores and labels gas fee suggestions, with a
 * scripted local HTTP node in place of a public one. Each test drives one wallet built by the
 * fixture: it selects a custom devnet pointing at that node or sets the held suggestion directly,
 * then checks that suggestion, the stored text and the alerts raised. The tests share the
 * fixture's preferences and settable clock, so cache age and alert spacing are tested by moving
 * the clock, not by waiting. Node behaviour is changed through plain fields between requests, and
 * these must be set before the call they are meant to affect.
 */
#include "state/wallet_provider.h"

#include "core/chain_registry.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"
#include "support/wallet_provider_prices_test_access.h"
#include "utils/constants.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace corvane {
namespace {

using test::await;
using test::LocalHttpServer;
using test::RecordedRequest;
using test::ScriptedResponse;

constexpr qint64 kDevnet = 31337;
const BigInt kGwei{1'000'000'000LL};

QString hex(const BigInt& value) { return QStringLiteral("0x") + toHexString(value); }

/// A JSON-RPC node for the fee calls. It can answer, refuse with HTTP 429 as an overloaded
/// public node does, or send a body that is no JSON at all.
struct FeeNode {
    enum class Mode { answer, rateLimited, garbage };
    LocalHttpServer server;
    Mode mode = Mode::answer;
    BigInt baseFee = 10 * kGwei;
    // Multiplies before dividing because the arithmetic is on integers: 1,000,000,000 * 15 / 10
    // gives 1,500,000,000 wei, or 1.5 gwei, which is exactly the lower edge of "Moderate".
    BigInt tip = kGwei * 15 / 10;  // the median tip becomes the market tip
    int delayMs = 0;

    FeeNode()
    {
        // The handler captures this and reads the fields when a request arrives, so a test can
        // change mode, fees or delay without registering the route again. It also means the node
        // must stay at the same address while the server runs.
        server.route("POST", QStringLiteral("/*"), [this](const RecordedRequest& request) {
            if (mode == Mode::rateLimited) return ScriptedResponse::text("Too Many Requests", 429);
            if (mode == Mode::garbage) return ScriptedResponse::text("<html>502 Bad Gateway</html>", 200);
            const QJsonObject call = QJsonDocument::fromJson(request.body).object();
            const QString method = call.value(QStringLiteral("method")).toString();
            // Stays JSON null for a method not handled below, so such a call gets a well-formed
            // reply without a usable result.
            QJsonValue result;
            if (method == u"eth_feeHistory") {
                // One block is described: a single reward row with low, median and high tips, here
                // 0.75, 1.5 and 3 gwei by default. The base fee list has two entries because
                // eth_feeHistory also reports the block after the range.
                result = QJsonObject{{QStringLiteral("oldestBlock"), QStringLiteral("0x1")},
                                     {QStringLiteral("baseFeePerGas"), QJsonArray{hex(baseFee), hex(baseFee)}},
                                     {QStringLiteral("reward"), QJsonArray{QJsonArray{hex(tip / 2), hex(tip), hex(tip * 2)}}}};
            } else if (method == u"eth_gasPrice") {
                result = hex(baseFee + tip);
            } else if (method == u"eth_chainId") {
                result = hex(kDevnet);
            }
            // The request's id is echoed because JSON-RPC pairs a reply with its call by that
            // value.
            ScriptedResponse response = ScriptedResponse::json(
                QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                          {QStringLiteral("id"), call.value(QStringLiteral("id"))},
                                          {QStringLiteral("result"), result}})
                    .toJson(QJsonDocument::Compact));
            // Only real answers are delayed; the two failure modes have already returned above.
            response.delayMs = delayMs;
            return response;
        });
    }
};

// Changes the market tip alone, since that is the value the congestion label follows. The other
// levels, the base fee and the fallback price keep their default values.
GasFeeSuggestion suggestionWithTip(const BigInt& tip)
{
    GasFeeSuggestion suggestion = WalletProvider::buildFallbackGasSuggestion();
    suggestion.market.maxPriorityFee = tip;
    return suggestion;
}

class WalletProviderGasTest : public test::PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        // Endpoint validation counts as just done, so an unlock probes no public node.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        WalletProvider::Options options;
        options.rpcTuning = [](RpcService& rpc) {
            // Both durations are one millisecond, so tests in which the node refuses requests do
            // not spend real time waiting between retries.
            rpc.readRetryPolicy = {2, std::chrono::milliseconds(1), std::chrono::milliseconds(1), 0.0};
        };
        wallet = std::make_unique<WalletProvider>(options);
        // The bootstrap starts with the object; let it settle before the test sets state.
        EXPECT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
        // The wallet serves as the connection's context object, so destroying it in TearDown also
        // disconnects this lambda, which writes into the fixture.
        QObject::connect(&NotificationCenterService::events(), &NotificationEventStream::notificationAdded,
                         wallet.get(), [this](const AppNotificationModel& n) {
                             if (n.type == AppNotificationType::gasAlert) gasAlerts.append(n);
                         });
    }
    // Undoes SetUp in reverse: the wallet goes first, while the registry and the platform fixture
    // it was built on still exist.
    void TearDown() override
    {
        wallet.reset();
        ChainRegistry::resetInstanceForTests();
        PlatformTest::TearDown();
    }

    WalletProviderPricesTestAccess access() { return WalletProviderPricesTestAccess{*wallet}; }

    // The network has to be added before the switch, which looks its model up by chain id.
    // Switching also restores a saved suggestion for the chain, so a test that wants one must
    // store it before calling this.
    void selectDevnet()
    {
        ChainModel chain;
        chain.chainId = kDevnet;
        chain.name = QStringLiteral("Devnet");
        chain.symbol = QStringLiteral("ETH");
        chain.rpcUrl = node.server.url(QStringLiteral("/")).toString();
        await(wallet->addOrUpdateCustomNetwork(chain));
        await(wallet->switchChainModel(wallet->chainModelForChainId(kDevnet)));
    }

    void refresh()
    {
        await(wallet->refreshGasSuggestions());
        test::spinFor(std::chrono::milliseconds(10));  // the alert is stored without waiting
    }

    // Returns the raw stored text, so tests can tell an absent entry (nullopt) from one that is
    // present but was not restored.
    std::optional<QString> cached(qint64 chainId = kDevnet) const
    {
        return prefs->getString(WalletProvider::gasSuggestionCacheKey(chainId));
    }

    /// A well-formed entry saved `ageMs` ago with a market tip of 2 gwei.
    QString entry(qint64 ageMs) const
    {
        // A negative age yields a timestamp in the future.
        return WalletProvider::encodeGasSuggestionCache(suggestionWithTip(2 * kGwei), clock->nowMs() - ageMs);
    }

    // Declared before the wallet, so the server is destroyed after it.
    FeeNode node;
    std::unique_ptr<WalletProvider> wallet;
    // Collects alerts over the whole test and is not cleared, so the sizes checked are running
    // totals.
    QList<AppNotificationModel> gasAlerts;
};

// Compares the exact text, because QJsonObject sorts its keys and parsing would hide a changed
// order. Every number is different, so two swapped fields would show up.
TEST_F(WalletProviderGasTest, CacheEntryIsWrittenInItsFixedOrder)
{
    GasFeeSuggestion suggestion{.slow = {.maxPriorityFee = 1, .maxFee = 2},
                                .market = {.maxPriorityFee = 3, .maxFee = 4},
                                .fast = {.maxPriorityFee = 5, .maxFee = 6},
                                .fallbackGasPrice = 7,
                                .baseFee = BigInt(8),
                                .isFromCache = false};
    EXPECT_EQ(WalletProvider::encodeGasSuggestionCache(suggestion, 1'750'000'000'000),
              QStringLiteral("{\"timestamp_ms\":1750000000000,"
                             "\"slow\":{\"max_fee_per_gas_wei\":\"2\",\"max_priority_fee_per_gas_wei\":\"1\"},"
                             "\"market\":{\"max_fee_per_gas_wei\":\"4\",\"max_priority_fee_per_gas_wei\":\"3\"},"
                             "\"fast\":{\"max_fee_per_gas_wei\":\"6\",\"max_priority_fee_per_gas_wei\":\"5\"},"
                             "\"fallback_gas_price_wei\":\"7\",\"base_fee_per_gas_wei\":\"8\"}"));
    // A missing base fee leaves its member out altogether. The parse below checks that dropping
    // the last member still leaves valid JSON.
    suggestion.baseFee.reset();
    const QString withoutBase = WalletProvider::encodeGasSuggestionCache(suggestion, 1);
    EXPECT_FALSE(withoutBase.contains(QStringLiteral("base_fee_per_gas_wei")));
    EXPECT_TRUE(QJsonDocument::fromJson(withoutBase.toUtf8()).isObject());
    EXPECT_EQ(WalletProvider::gasSuggestionCacheKey(42161), QStringLiteral("wallet.gas.lastSuggestion.42161"));
}

// An entry that is too old, or whose timestamp is text or a fraction, is deleted. One that is
// malformed in the other ways listed is ignored but stays stored. The age limit includes its end:
// 600,000 ms is still restored, 601,000 ms is not.
TEST_F(WalletProviderGasTest, CacheRestoreRules)
{
    const qint64 now = clock->nowMs();
    // Edits the encoded text by plain replacement, so each pattern must match the encoder's output
    // exactly; otherwise the case would silently test an unchanged entry. The quotes in the fee
    // patterns make them match a whole value and not part of a longer number.
    auto withMember = [](QString text, const QString& from, const QString& to) { return text.replace(from, to); };
    const QString fresh = entry(0);
    enum class Outcome { restored, removed, leftInPlace };
    // For the JSON integer case, the expression strips quotes only from values made entirely of
    // digits, so member names keep theirs.
    const struct {
        const char* name;
        QString text;
        Outcome outcome;
    } cases[] = {
        {"600 s old", entry(600'000), Outcome::restored},
        {"601 s old", entry(601'000), Outcome::removed},
        {"saved in the future", entry(-3'600'000), Outcome::restored},
        {"timestamp as text", withMember(fresh, QString::number(now), u'"' + QString::number(now) + u'"'), Outcome::removed},
        {"timestamp with a fraction", withMember(fresh, QString::number(now), QString::number(now) + QStringLiteral(".5")), Outcome::removed},
        {"timestamp beyond any clock", withMember(fresh, QString::number(now), QStringLiteral("1e300")), Outcome::leftInPlace},
        {"no market level", withMember(fresh, QStringLiteral("\"market\""), QStringLiteral("\"markets\"")), Outcome::leftInPlace},
        {"fee in exponent form", withMember(fresh, QStringLiteral("\"2000000000\""), QStringLiteral("\"2e9\"")), Outcome::leftInPlace},
        {"negative fee", withMember(fresh, QStringLiteral("\"2000000000\""), QStringLiteral("\"-2000000000\"")), Outcome::leftInPlace},
        {"fees as JSON integers", QString(fresh).replace(QRegularExpression(QStringLiteral("\"(\\d+)\"")), QStringLiteral("\\1")),
         Outcome::restored},
        {"not JSON", QStringLiteral("{\"timestamp_ms\":"), Outcome::leftInPlace},
        {"an array", QStringLiteral("[1,2]"), Outcome::leftInPlace},
    };
    // No chain is selected in this test, so it relies on the wallet starting on chain 1.
    const QString key = WalletProvider::gasSuggestionCacheKey(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a suggestion restored by an earlier case would still be held and make a
        // rejected entry look restored.
        access().setGasSuggestion(std::nullopt);
        prefs->setString(key, c.text);
        await(access().restoreCachedGasSuggestion());
        EXPECT_EQ(wallet->gasSuggestion().has_value(), c.outcome == Outcome::restored);
        if (wallet->gasSuggestion()) {
            EXPECT_TRUE(wallet->gasSuggestion()->isFromCache);
            EXPECT_EQ(wallet->gasSuggestion()->market.maxPriorityFee, 2 * kGwei);
            EXPECT_EQ(wallet->gasSuggestion()->baseFee, Constants::defaultGasPrice);
        }
        EXPECT_EQ(prefs->contains(key), c.outcome != Outcome::removed);
    }

    // An unreadable base fee only drops the base fee.
    access().setGasSuggestion(std::nullopt);
    // The pattern spells out the default gas price, 30 gwei. If that constant changed, nothing
    // would be replaced and the check below would fail because the base fee was restored.
    prefs->setString(key, withMember(fresh, QStringLiteral("\"base_fee_per_gas_wei\":\"30000000000\""),
                                     QStringLiteral("\"base_fee_per_gas_wei\":\"soon\"")));
    await(access().restoreCachedGasSuggestion());
    ASSERT_TRUE(wallet->gasSuggestion());
    EXPECT_FALSE(wallet->gasSuggestion()->baseFee);

    // A stale entry never replaces what is held.
    access().setGasSuggestion(suggestionWithTip(7));
    prefs->setString(key, entry(601'000));
    await(access().restoreCachedGasSuggestion());
    EXPECT_EQ(wallet->gasSuggestion()->market.maxPriorityFee, BigInt(7));
}

// Both thresholds belong to the higher label. A tip of 1,499,999,999 wei is "Low", 1,500,000,000
// is "Moderate", and 3,000,000,000 is "High".
TEST_F(WalletProviderGasTest, CongestionLabelBoundaries)
{
    const struct {
        std::optional<GasFeeSuggestion> suggestion;
        const char* label;
    } cases[] = {
        {std::nullopt, "Unknown"},
        {suggestionWithTip(kGwei * 15 / 10 - 1), "Low"},
        {suggestionWithTip(kGwei * 15 / 10), "Moderate"},
        {suggestionWithTip(3 * kGwei - 1), "Moderate"},
        {suggestionWithTip(3 * kGwei), "High"},
        {WalletProvider::buildFallbackGasSuggestion(), "Moderate"},
    };
    for (const auto& c : cases) {
        access().setGasSuggestion(c.suggestion);
        EXPECT_EQ(wallet->networkCongestionLabel(), QString::fromLatin1(c.label));
    }
    const GasFeeSuggestion fallback = WalletProvider::buildFallbackGasSuggestion();
    EXPECT_EQ(fallback.slow, (GasFeeLevel{kGwei, Constants::defaultGasPrice}));
    EXPECT_EQ(fallback.fast, (GasFeeLevel{3 * kGwei, 2 * Constants::defaultGasPrice}));
    EXPECT_EQ(fallback.fallbackGasPrice, Constants::defaultGasPrice);
    EXPECT_FALSE(fallback.isFromCache);
}

TEST_F(WalletProviderGasTest, RefreshSavesTheNodesSuggestionAndAChainSwitchRestoresIt)
{
    selectDevnet();
    EXPECT_FALSE(wallet->gasSuggestion());
    refresh();
    ASSERT_TRUE(wallet->gasSuggestion());
    const GasFeeSuggestion fetched = *wallet->gasSuggestion();
    EXPECT_FALSE(fetched.isFromCache);
    EXPECT_EQ(fetched.market.maxPriorityFee, node.tip);
    EXPECT_EQ(fetched.baseFee, node.baseFee);
    ASSERT_TRUE(cached());
    // Milliseconds since the epoch fit exactly in a double, so comparing with equality is sound.
    EXPECT_EQ(QJsonDocument::fromJson(cached()->toUtf8()).object().value(QStringLiteral("timestamp_ms")).toDouble(),
              double(clock->nowMs()));

    // Away and back within 10 minutes: the saved suggestion is there before any request.
    await(wallet->switchChainModel(wallet->chainModelForChainId(1)));
    EXPECT_FALSE(wallet->gasSuggestion());
    // Leaves the entry 599 s old, one second inside the 600 s limit.
    clock->advance(599'000);
    // Drops the requests made so far, so the last check sees only those caused by switching back.
    node.server.clearRequests();
    await(wallet->switchChainModel(wallet->chainModelForChainId(kDevnet)));
    ASSERT_TRUE(wallet->gasSuggestion());
    EXPECT_TRUE(wallet->gasSuggestion()->isFromCache);
    // The origin flag takes part in equality, so it is reset on a copy before the fees are
    // compared.
    GasFeeSuggestion restored = *wallet->gasSuggestion();
    restored.isFromCache = false;
    EXPECT_EQ(restored, fetched);
    EXPECT_TRUE(node.server.requests().isEmpty());
}

TEST_F(WalletProviderGasTest, NodeThatGivesNothingUsableNeitherReplacesTheCacheNorIsSaved)
{
    for (const FeeNode::Mode mode : {FeeNode::Mode::rateLimited, FeeNode::Mode::garbage}) {
        SCOPED_TRACE(int(mode));
        prefs->clear();
        // A fresh saved suggestion, restored by the switch.
        prefs->setString(WalletProvider::gasSuggestionCacheKey(kDevnet), entry(30'000));
        // The node answers while the chain is added and selected; the failure is switched on only
        // for the refreshes.
        node.mode = FeeNode::Mode::answer;
        selectDevnet();
        ASSERT_TRUE(wallet->gasSuggestion() && wallet->gasSuggestion()->isFromCache);
        const GasFeeSuggestion restored = *wallet->gasSuggestion();
        const QString savedText = *cached();

        node.mode = mode;
        refresh();
        EXPECT_EQ(wallet->gasSuggestion(), restored);  // restored flag included
        EXPECT_EQ(cached(), savedText);

        // Without a restored one the fallback is held, and the cache stays empty: a default
        // is no reading of the network.
        prefs->remove(WalletProvider::gasSuggestionCacheKey(kDevnet));
        access().setGasSuggestion(std::nullopt);
        refresh();
        EXPECT_EQ(wallet->gasSuggestion(), WalletProvider::buildFallbackGasSuggestion());
        EXPECT_FALSE(cached());
        node.mode = FeeNode::Mode::answer;
        // Leaves the devnet, so the next pass selects it afresh and restores its own entry.
        await(wallet->switchChainModel(wallet->chainModelForChainId(1)));
    }
}

TEST_F(WalletProviderGasTest, FailedSaveFallsBackUnlessTheHeldOneCameFromTheCache)
{
    selectDevnet();
    refresh();
    ASSERT_FALSE(wallet->gasSuggestion()->isFromCache);
    // Makes writes to this one key fail while the node keeps answering, so the refresh fails at
    // the save and not at the fetch.
    prefs->failingKeys.insert(WalletProvider::gasSuggestionCacheKey(kDevnet));
    refresh();
    // A suggestion fetched earlier in this run is not kept as if it were current.
    EXPECT_EQ(wallet->gasSuggestion(), WalletProvider::buildFallbackGasSuggestion());

    prefs->failingKeys.clear();
    // The entry's 2 gwei tip differs from the node's 1.5 gwei, so the final comparison shows that
    // the restored suggestion was kept and not the fetched one.
    prefs->setString(WalletProvider::gasSuggestionCacheKey(kDevnet), entry(0));
    await(access().restoreCachedGasSuggestion());
    const GasFeeSuggestion restored = *wallet->gasSuggestion();
    prefs->failingKeys.insert(WalletProvider::gasSuggestionCacheKey(kDevnet));
    refresh();
    EXPECT_EQ(wallet->gasSuggestion(), restored);
}

TEST_F(WalletProviderGasTest, CongestionAlertAtMostEveryTenMinutesOnTheMonotonicClock)
{
    node.tip = 3 * kGwei;
    selectDevnet();
    refresh();
    ASSERT_EQ(wallet->networkCongestionLabel(), QStringLiteral("High"));
    ASSERT_EQ(gasAlerts.size(), 1);
    EXPECT_EQ(gasAlerts.first().body, QStringLiteral("Devnet congestion is High right now"));
    ASSERT_TRUE(wallet->lastGasAlertAt());
    // The reported time is wall time, although the spacing between alerts is not measured with it.
    EXPECT_EQ(wallet->lastGasAlertAt()->toMSecsSinceEpoch(), clock->nowMs());

    clock->advance(9 * 60'000);
    refresh();
    EXPECT_EQ(gasAlerts.size(), 1);
    // Brings the total to exactly 10 minutes since the first alert, which is enough for a second
    // one.
    clock->advance(60'000);
    refresh();
    EXPECT_EQ(gasAlerts.size(), 2);

    // The wall clock jumping an hour ahead is no interval that passed.
    clock->advance(60'000);
    // Only one minute has really passed since the second alert; the extra hour exists on the wall
    // clock alone.
    clock->setWall(clock->nowMs() + 3'600'000);
    refresh();
    EXPECT_EQ(gasAlerts.size(), 2);

    node.tip = kGwei;  // "Low" never alerts
    // Twenty minutes clear the spacing rule, so the label is the only thing left to hold the alert
    // back.
    clock->advance(20 * 60'000);
    refresh();
    EXPECT_EQ(gasAlerts.size(), 2);
}

TEST_F(WalletProviderGasTest, RefreshOvertakenByAChainSwitchKeepsNothing)
{
    selectDevnet();
    // Keeps the refresh waiting for its reply long enough for the epoch to change underneath it.
    node.delayMs = 150;
    bool done = false;
    // The pointers are passed as parameters because a coroutine copies those into its frame,
    // whereas captures would die with the temporary lambda while the refresh is still suspended.
    auto run = [](WalletProvider* w, bool* flag) -> QCoro::Task<void> {
        co_await w->refreshGasSuggestions();
        *flag = true;
    }(wallet.get(), &done);
    // The chain itself stays the same here, so the epoch alone has to tell the refresh that its
    // result is outdated.
    access().advanceSelectionEpoch();
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_FALSE(wallet->gasSuggestion());
    EXPECT_FALSE(cached());
}

TEST_F(WalletProviderGasTest, SendsSuggestionIsKeptOnlyForTheChainItWasFetchedFor)
{
    ChainModel other;
    other.chainId = kDevnet + 1;
    other.name = QStringLiteral("Other devnet");
    other.symbol = QStringLiteral("ETH");
    // Both networks use the same node, so their fees are identical and only the chain id can
    // decide whether the suggestion is kept.
    other.rpcUrl = node.server.url(QStringLiteral("/")).toString();
    await(wallet->addOrUpdateCustomNetwork(other));
    for (const bool switchDuringTheFetch : {false, true}) {
        SCOPED_TRACE(switchDuringTheFetch ? "switched" : "stayed");
        selectDevnet();
        // On the second pass this also requires that selecting the devnet again drops the
        // suggestion held from the first pass.
        ASSERT_FALSE(wallet->gasSuggestion());
        node.delayMs = 100;
        bool done = false;
        EvmGasParams params;
        auto run = [](WalletProviderPricesTestAccess a, EvmGasParams* out, bool* flag) -> QCoro::Task<void> {
            QCoro::Task<EvmGasParams> resolving = a.resolveGasParams({.speed = GasSpeed::market});
            *out = co_await std::move(resolving);
            *flag = true;
        }(access(), &params, &done);
        // Runs while the gas reply is still delayed, so the chain changes between the request and
        // its answer.
        if (switchDuringTheFetch) await(wallet->switchChainModel(wallet->chainModelForChainId(other.chainId)));
        ASSERT_TRUE(test::spinUntil([&] { return done; }));
        // Removes the delay so that selecting the devnet in the next pass is not slowed.
        node.delayMs = 0;
        // The send is priced with what its own chain's node said, either way.
        EXPECT_EQ(params.maxPriorityFeePerGas, node.tip);
        if (switchDuringTheFetch) {
            EXPECT_EQ(wallet->currentChain().chainId, other.chainId);
            EXPECT_FALSE(wallet->gasSuggestion());  // the other chain's suggestion is not this one's
        } else {
            ASSERT_TRUE(wallet->gasSuggestion());
            EXPECT_EQ(wallet->gasSuggestion()->market.maxPriorityFee, node.tip);
        }
    }
}

} // namespace
} // namespace corvane
