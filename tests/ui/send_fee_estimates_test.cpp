// Fee estimates of the four non-EVM families and the gas speed service, against loopback
// nodes that answer, fail and stall the way public nodes do.
#include "core/chain_registry.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "features/send/gas_speed_selector.h"
#include "features/send/send_fee_estimates.h"
#include "support/await.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"
#include "utils/decimal_amount.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using P = SendFeeProfile;

// Shared by both fixtures below: rpcResult and rpcError wrap their JSON-RPC members with it, while
// the Bitcoin and Tron routes send a bare object through it.
ScriptedResponse jsonAnswer(const QJsonObject& object)
{
    return ScriptedResponse::json(QJsonDocument(object).toJson(QJsonDocument::Compact));
}
// The id is passed in because the Solana and Sui routes echo the one the caller sent, whereas the
// gas speed tests write 1 by hand, the id those requests carry.
ScriptedResponse rpcResult(const QJsonValue& id, const QJsonValue& result)
{
    return jsonAnswer({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}
// The failure sits inside a JSON-RPC answer, so the client has to find it by reading the body;
// connection failures are staged separately with a closed port.
ScriptedResponse rpcError(const QJsonValue& id, int code, const QString& message)
{
    return jsonAnswer({{"jsonrpc", "2.0"}, {"id", id}, {"error", QJsonObject{{"code", code}, {"message", message}}}});
}

// One loopback server plays the nodes of all four families under separate paths. The handlers
// capture this and read the fields when a request arrives, so a test changes a field and loads
// again without touching the routes.
class SendFeeEstimatesTest : public PlatformTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the registry and executor are
        // changed only while the platform under them stands.
        PlatformTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        // The executor's pause is replaced by a coroutine that finishes at once, so retries after
        // a failing answer cost no real time.
        NonEvmRetryExecutor::setPauseForTests([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        nodes.route("GET", "/btc/v1/fees/recommended", [this](const RecordedRequest&) {
            // The rates are named from quick to slow: fastestFee feeds the fast profile,
            // halfHourFee market and hourFee eco. Swapping two of them here would break the
            // Bitcoin expectations.
            return jsonAnswer({{"fastestFee", btcFast}, {"halfHourFee", btcMarket}, {"hourFee", btcSlow}});
        });
        nodes.route("POST", "/sol", [this](const RecordedRequest& r) {
            const QJsonObject call = QJsonDocument::fromJson(r.body).object();
            const QString method = call.value("method").toString();
            const QJsonValue id = call.value("id");
            const QJsonObject context{{"slot", 1}};
            if (method == "getLatestBlockhash") {
                return rpcResult(id, QJsonObject{{"context", context},
                                                 {"value", QJsonObject{{"blockhash", "GHtXQBsoZHVnNFa9YevAzFr17DJjgHXk3ycTKD5xD3Zi"},
                                                                       {"lastValidBlockHeight", 100}}}});
            }
            if (method == "getTokenAccountsByOwner") {
                // A failed lookup is a different case from an empty list: the empty list says the
                // recipient has no token account, the error says nothing is known. The loader
                // charges rent in both cases.
                if (tokenLookupFails) return rpcError(id, -32005, "Node is behind by 42 slots");
                return rpcResult(id, QJsonObject{{"context", context}, {"value", recipientTokenAccounts}});
            }
            // Any other method gets an error instead of an empty success, so a new call added to
            // the loader does not pass unnoticed as a valid answer.
            return rpcError(id, -32601, "Method not found");
        });
        nodes.route("POST", "/sui", [this](const RecordedRequest& r) {
            const QJsonObject call = QJsonDocument::fromJson(r.body).object();
            if (call.value("method").toString() != "suix_getReferenceGasPrice")
                return rpcError(call.value("id"), -32601, "Method not found");
            // The price is sent just as the test set it, so text that is no number reaches the
            // loader's own parser.
            return rpcResult(call.value("id"), suiPrice);
        });
        nodes.route("POST", "/tron/wallet/getaccountresource",
                    [this](const RecordedRequest&) { return jsonAnswer(tronResources); });
        ChainRegistry& registry = ChainRegistry::instance();
        // These are base addresses. The loader appends v1/fees/recommended for Bitcoin and
        // wallet/getaccountresource for Tron, and posts JSON-RPC straight to the Solana and Sui
        // paths, so the paths here must match the routes above.
        registry.setBuiltInEndpoints(ChainFamily::bitcoin, {url("/btc"), {}});
        registry.setBuiltInEndpoints(ChainFamily::solana, {url("/sol"), {}});
        registry.setBuiltInEndpoints(ChainFamily::sui, {url("/sui"), {}});
        registry.setBuiltInEndpoints(ChainFamily::tron, {url("/tron"), {}});
    }
    // The pause hook and the registry are static state that outlives the fixture. Left in place,
    // they would give later tests a pause that does not wait and endpoints on a server that is
    // already destroyed.
    void TearDown() override
    {
        NonEvmRetryExecutor::setPauseForTests(nullptr);
        ChainRegistry::resetInstanceForTests();
        PlatformTest::TearDown();
    }
    QString url(const char* path) const { return nodes.url(QString::fromLatin1(path)).toString(); }

    LocalHttpServer nodes;
    // Rates in sat/vB. The three defaults differ, so a mix-up between profiles shows in the fees.
    int btcSlow = 5, btcMarket = 12, btcFast = 20;
    QJsonArray recipientTokenAccounts;
    bool tokenLookupFails = false;
    // The price travels as decimal text, in mist, and not as a JSON number.
    QJsonValue suiPrice = QStringLiteral("750");
    // Empty unless a test fills it, which the loader reads as no free bandwidth.
    QJsonObject tronResources;
};

// Designated initializers must follow the order in which SendAsset declares its members, so a
// field added to these constants has to go in its declared place.
const SendAsset kBtc{.id = "btc", .symbol = "BTC", .chainId = send_chain::bitcoin, .available = true, .decimals = 8};
const SendAsset kSol{.id = "solana", .symbol = "SOL", .chainId = send_chain::solana, .available = true, .decimals = 9};
// The mint and token account make this a token send, although its fee is still counted in SOL. Its
// 6 decimals belong to the token and play no part in the expected fees.
const SendAsset kSpl{.id = "spl_mint", .symbol = "USDC", .chainId = send_chain::solana, .available = true,
                     .splMint = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", .splTokenAccount = "acct",
                     .decimals = 6};
const SendAsset kSui{.id = "sui", .symbol = "SUI", .chainId = send_chain::sui, .available = true, .decimals = 9};
// The owner address matters here: the bandwidth query is made for it, and the Tron test checks
// that it arrives in the request body.
const SendAsset kTron{.id = "tron", .symbol = "TRX", .chainId = send_chain::tron,
                      .ownerAddress = "TJRabPrwbZy45sbavfcjinPJC18kjpRTv8", .available = true, .decimals = 6};
const QString kSolRecipient = QStringLiteral("9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM");

TEST_F(SendFeeEstimatesTest, BitcoinRatesBecomeFeesOf140VirtualBytes)
{
    const SendFeeEstimates fees = await(send_fees::loadNonEvmEstimates(kBtc, QString()));
    // The fee is rate times 140 bytes in satoshi, then divided by 1e8: 5 * 140 = 700 sat =
    // 0.000007 BTC. The tolerance of 1e-12 is far below one satoshi, so an error of a single unit
    // fails.
    EXPECT_NEAR(fees[P::eco].fee, 0.000007, 1e-12);
    EXPECT_NEAR(fees[P::market].fee, 0.0000168, 1e-12);
    EXPECT_NEAR(fees[P::fast].fee, 0.000028, 1e-12);
    EXPECT_EQ(fees[P::eco].summary, "5 sat/vB");
    EXPECT_EQ(fees[P::fast].summary, "20 sat/vB");
    EXPECT_EQ(fees[P::market].source, "Mempool recommended fees");
    EXPECT_EQ(fees[P::market].feeRateSatPerVb, 12);

    btcSlow = btcMarket = btcFast = 0;
    const SendFeeEstimates floor = await(send_fees::loadNonEvmEstimates(kBtc, QString()));
    EXPECT_NEAR(floor[P::eco].fee, 0.0000014, 1e-12) << "a rate of 0 pays 1 sat/vB: 140 sat";
}

TEST_F(SendFeeEstimatesTest, SolanaAddsTheRentOfANewTokenAccountOnlyWhenItIsMissing)
{
    // The native fees are 5000, 9000 and 21000 lamports for eco, market and fast, and no rent is
    // added although a recipient is given.
    const SendFeeEstimates native = await(send_fees::loadNonEvmEstimates(kSol, kSolRecipient));
    EXPECT_NEAR(native[P::eco].fee, 0.000005, 1e-12);
    EXPECT_NEAR(native[P::market].fee, 0.000009, 1e-12);
    EXPECT_NEAR(native[P::fast].fee, 0.000021, 1e-12);
    EXPECT_FALSE(native[P::market].summary.has_value());
    // This count has to be taken before the token cases below, which send further requests to the
    // same path.
    EXPECT_TRUE(nodes.requestsTo("/sol").size() == 1) << "a native send looks up no token account";

    struct Case {
        const char* name;
        bool hasAccount;
        bool lookupFails;
        QString recipient;
        double rent;
    };
    // Rent is charged when the account is known to be missing and also when the lookup fails, so
    // the estimate errs on the high side. Without a recipient there is no owner to look up, and
    // the fee stays at the network part.
    const Case cases[] = {
        {"no account", false, false, kSolRecipient, kSolanaAtaRentSol},
        {"an account", true, false, kSolRecipient, 0},
        {"a lagging node", false, true, kSolRecipient, kSolanaAtaRentSol},
        {"no recipient yet", false, false, QString(), 0},
    };
    for (const Case& c : cases) {
        // Both fields are set anew on each pass, so no case inherits the account or the failure of
        // the one before. The account's content does not matter to the fee here, only that the
        // list has an entry.
        recipientTokenAccounts = c.hasAccount ? QJsonArray{QJsonObject{{"pubkey", "acct2"}}} : QJsonArray{};
        tokenLookupFails = c.lookupFails;
        const SendFeeEstimates spl = await(send_fees::loadNonEvmEstimates(kSpl, c.recipient));
        // The rent is added on top of the profile's fee and is not scaled with it. For a missing
        // account, eco comes to 0.000005 + 0.00203928 = 0.00204428 SOL.
        EXPECT_NEAR(spl[P::eco].fee, 0.000005 + c.rent, 1e-12) << c.name;
        EXPECT_NEAR(spl[P::fast].fee, 0.000021 + c.rent, 1e-12) << c.name;
        if (c.rent > 0) {
            EXPECT_EQ(spl[P::market].summary, "Includes 0.00203928 SOL recipient ATA rent") << c.name;
        } else {
            EXPECT_FALSE(spl[P::market].summary.has_value()) << c.name;
        }
    }
}

// The profiles use 1300, 1900 and 2600 gas units. At 750 mist, eco is 750 * 1300 = 975000 mist,
// which is 0.000975 SUI at 9 decimals.
TEST_F(SendFeeEstimatesTest, SuiMultipliesTheReferencePriceAndTakesZeroAsAThousandMist)
{
    struct Case {
        QJsonValue price;
        double eco, market, fast;
        const char* summary;
    };
    // Zero and unreadable text both give the 1000 mist price, and the summary names the price
    // used, not the one received. Eco is then 1000 * 1300 mist = 0.0013 SUI.
    const Case cases[] = {
        {QStringLiteral("750"), 0.000975, 0.001425, 0.00195, "750 mist gas price"},
        {QStringLiteral("0"), 0.0013, 0.0019, 0.0026, "1000 mist gas price"},
        {QStringLiteral("not a number"), 0.0013, 0.0019, 0.0026, "1000 mist gas price"},
    };
    for (const Case& c : cases) {
        suiPrice = c.price;
        const SendFeeEstimates fees = await(send_fees::loadNonEvmEstimates(kSui, QString()));
        EXPECT_NEAR(fees[P::eco].fee, c.eco, 1e-12);
        EXPECT_NEAR(fees[P::market].fee, c.market, 1e-12);
        EXPECT_NEAR(fees[P::fast].fee, c.fast, 1e-12);
        EXPECT_EQ(fees[P::market].summary, c.summary);
    }
}

TEST_F(SendFeeEstimatesTest, TronPaysForBandwidthOnlyBelow300FreePoints)
{
    struct Case {
        QJsonObject resources;
        double market;
        const char* summary;
    };
    // Free points are limit minus used. 600 - 350 = 250 is below 300 and costs 0.12 TRX; 600 - 300
    // = 300 is exactly enough and costs nothing. An empty answer counts as no points, and a used
    // value above the limit (100 - 900) is treated as low bandwidth too.
    const Case cases[] = {
        {{{"freeNetLimit", 600}, {"freeNetUsed", 350}}, 0.12, "Low bandwidth balance"},
        {{{"freeNetLimit", 600}, {"freeNetUsed", 300}}, 0, "Free bandwidth available"},
        {{}, 0.12, "Low bandwidth balance"},
        {{{"freeNetLimit", 100}, {"freeNetUsed", 900}}, 0.12, "Low bandwidth balance"},
    };
    for (const Case& c : cases) {
        tronResources = c.resources;
        const SendFeeEstimates fees = await(send_fees::loadNonEvmEstimates(kTron, QString()));
        EXPECT_NEAR(fees[P::market].fee, c.market, 1e-12);
        // Free bandwidth brings the fast profile to zero as well; otherwise fast costs 0.15 TRX
        // against 0.12 for market.
        EXPECT_NEAR(fees[P::fast].fee, c.market > 0 ? 0.15 : 0, 1e-12);
        EXPECT_EQ(fees[P::eco].summary, c.summary);
    }
    const QJsonObject asked = QJsonDocument::fromJson(nodes.requestsTo("/tron/wallet/getaccountresource").last().body).object();
    EXPECT_EQ(asked.value("address").toString(), kTron.ownerAddress);
}

TEST_F(SendFeeEstimatesTest, ASocketFailureNamesTheConnectionAfterTheFamilysPrefix)
{
    // The inner scope starts a server just to learn a port and destroys it again, so that nothing
    // listens there and the connection is refused.
    quint16 closedPort = 0;
    {
        LocalHttpServer gone;
        closedPort = gone.port();
    }
    const QString dead = QStringLiteral("http://127.0.0.1:%1/sol").arg(closedPort);
    // This replaces the working endpoint from SetUp; TearDown resets the registry, so the dead
    // address does not reach the next test.
    ChainRegistry::instance().setBuiltInEndpoints(ChainFamily::solana, {dead, {}});
    // The exception is kept as a pointer because refreshFailureText takes one. If the load does
    // not throw, the pointer stays null and the assertion below stops the test.
    std::exception_ptr failure;
    try {
        await(send_fees::loadNonEvmEstimates(kSol, QString()));
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);
    // The flag only switches the opening word between Fee and Gas. The advice to check the
    // connection depends on the kind of exception.
    EXPECT_EQ(send_fees::refreshFailureText(false, failure),
              "Fee estimate unavailable \u2014 using safe default. Check your connection and retry.");
    EXPECT_EQ(send_fees::refreshFailureText(true, failure),
              "Gas estimate unavailable \u2014 using safe default. Check your connection and retry.");
    // An ordinary exception gets no connection advice, and the text then ends in the space that
    // would have come before it. That space is part of the expected string.
    EXPECT_EQ(send_fees::refreshFailureText(false, std::make_exception_ptr(std::runtime_error("bad answer"))),
              "Fee estimate unavailable \u2014 using safe default. ");
}

// ---- gas speed service -------------------------------------------------------------------------

BigInt gwei(const char* text)
{
    // Nine decimals turn gwei into wei: "19.5" becomes 19500000000. The optional is dereferenced
    // unchecked, so pass only valid decimal literals.
    return *tryParseDecimalToAtomicUnits(QString::fromLatin1(text), 9);
}

// A single route serves all JSON-RPC methods and picks the answer by the method named in the body,
// since both readings go to the same address.
class GasSpeedServiceTest : public PlatformTest {
protected:
    /// Answers of the node by method; a method without one is not routed (404).
    void answer(const QString& method, ScriptedResponse response) { answers[method] = std::move(response); }
    void SetUp() override
    {
        PlatformTest::SetUp();
        node.route("POST", "/rpc", [this](const RecordedRequest& r) {
            const QString method = QJsonDocument::fromJson(r.body).object().value("method").toString();
            const auto found = answers.constFind(method);
            // The table is consulted on each request, so calling answer again for a method
            // replaces its reply from the next request on.
            return found != answers.constEnd() ? *found : ScriptedResponse::text("no route", 404);
        });
    }
    QString rpc() const { return node.url("/rpc").toString(); }

    LocalHttpServer node;
    QHash<QString, ScriptedResponse> answers;
};

TEST_F(GasSpeedServiceTest, TheGasPriceIsSplitIntoABaseFeeAndTheTiersAddTheirOwnTips)
{
    answer("eth_gasPrice", rpcResult(1, "0x4a817c800"));            // 20 gwei
    answer("eth_maxPriorityFeePerGas", rpcResult(1, "0x77359400")); // 2 gwei
    // The arguments are chain id, gas limit, node address and the USD price of the native coin.
    const GasSpeedOptions options = await(GasSpeedService().fetchGasOptions(1, 21000, rpc(), 2000));
    ASSERT_EQ(options.keys(), (QList<GasSpeedTier>{GasSpeedTier::slow, GasSpeedTier::standard, GasSpeedTier::fast,
                                                   GasSpeedTier::custom}));
    // The node's tip is used only to find the base fee: 20 - 2 = 18 gwei. The tiers then add tips
    // of 1, 1.5 and 3 gwei, giving 19, 19.5 and 21.
    EXPECT_EQ(options[GasSpeedTier::slow].baseFee, gwei("18"));
    EXPECT_EQ(options[GasSpeedTier::slow].maxFeePerGas, gwei("19"));
    EXPECT_EQ(options[GasSpeedTier::standard].maxFeePerGas, gwei("19.5"));
    EXPECT_EQ(options[GasSpeedTier::fast].maxFeePerGas, gwei("21"));
    EXPECT_EQ(options[GasSpeedTier::fast].maxPriorityFeePerGas, gwei("3"));
    // Custom starts out with the numbers of the standard tier, so the user edits from a usable
    // fee.
    EXPECT_EQ(options[GasSpeedTier::custom], (GasSpeedOption{GasSpeedTier::custom, "Custom", "\u270F\uFE0F",
                                                             gwei("18"), gwei("19.5"), gwei("1.5"), "Varies",
                                                             options[GasSpeedTier::standard].feeUsd}));
    // The USD fee is based on the maximum fee, not the base fee: 21000 * 19.5 gwei = 0.0004095 of
    // the coin, times 2000 = 0.819 USD.
    EXPECT_NEAR(options[GasSpeedTier::standard].feeUsd, 21000 * 19.5e9 / 1e18 * 2000, 1e-9);
    EXPECT_EQ(options[GasSpeedTier::slow].emoji, "\U0001F422");
    EXPECT_EQ(options[GasSpeedTier::fast].etaLabel, "~15 sec");
    const QJsonObject call = QJsonDocument::fromJson(node.requestsTo("/rpc").first().body).object();
    // The method is copied from the request itself because either of the two calls may arrive
    // first; the other members must match exactly.
    EXPECT_EQ(call, (QJsonObject{{"jsonrpc", "2.0"}, {"method", call.value("method")}, {"params", QJsonArray()}, {"id", 1}}));
    EXPECT_EQ(node.requestsTo("/rpc").first().header("Content-Type"), "application/json");

    // A tip above the gas price leaves the whole price as the base fee.
    answer("eth_maxPriorityFeePerGas", rpcResult(1, "0x6fc23ac00")); // 30 gwei
    // Subtracting 30 from 20 gwei would give a negative base fee, so the tip is ignored here. The
    // gas limit of 0 covers a second edge in the same call.
    const GasSpeedOptions inverted = await(GasSpeedService().fetchGasOptions(1, 0, rpc(), 2000));
    EXPECT_EQ(inverted[GasSpeedTier::slow].baseFee, gwei("20"));
    EXPECT_EQ(inverted[GasSpeedTier::slow].feeUsd, 0) << "no gas limit, no fee";
}

TEST_F(GasSpeedServiceTest, AnyFailedReadingFallsBackToTheChainsPrice)
{
    struct Case {
        const char* name;
        std::optional<ScriptedResponse> price;
    };
    // These replies differ in where reading fails: HTTP status, error member, missing or zero
    // quantity, wrong JSON type, size (80 hex digits are 320 bits) and body syntax. The last case
    // registers nothing, so the route answers 404.
    const Case cases[] = {
        {"status 500", ScriptedResponse::text("upstream down", 500)},
        {"an error member", rpcError(1, -32005, "rate limited")},
        {"0x", rpcResult(1, "0x")},
        {"0x0", rpcResult(1, "0x0")},
        {"a number, not text", rpcResult(1, 30)},
        {"longer than 256 bits", rpcResult(1, "0x" + QString(80, u'f'))},
        {"not JSON", ScriptedResponse::text("<html>")},
        {"no answer at all", std::nullopt},
    };
    for (const Case& c : cases) {
        // Without this, the last case would still be served the price of the case before it.
        answers.clear();
        if (c.price) answer("eth_gasPrice", *c.price);
        const GasSpeedOptions options = await(GasSpeedService().fetchGasOptions(137, 21000, rpc(), 0));
        // The tip has no answer in these cases and counts as 1 gwei. Chain 137 therefore has a
        // base fee of 30 - 1 = 29 gwei, to which the tiers add their usual tips.
        EXPECT_EQ(options[GasSpeedTier::slow].baseFee, gwei("29")) << c.name;
        EXPECT_EQ(options[GasSpeedTier::slow].maxFeePerGas, gwei("30")) << c.name;
        EXPECT_EQ(options[GasSpeedTier::standard].maxFeePerGas, gwei("30.5")) << c.name;
        EXPECT_EQ(options[GasSpeedTier::fast].maxFeePerGas, gwei("32")) << c.name;
        EXPECT_EQ(options[GasSpeedTier::custom].maxFeePerGas, gwei("30.5")) << c.name;
        EXPECT_EQ(options[GasSpeedTier::standard].feeUsd, 0) << c.name << ": no price, no fee";
    }
    // The fallback depends on the chain, because usual prices lie far apart: 20 gwei for 250, 0.1
    // for 42161 and 1000000 wei, or 0.001 gwei, for 8453.
    EXPECT_EQ(GasSpeedService::fallbackGasPrice(250), gwei("20"));
    EXPECT_EQ(GasSpeedService::fallbackGasPrice(42161), gwei("0.1"));
    EXPECT_EQ(GasSpeedService::fallbackGasPrice(8453), BigInt(1000000));
}

TEST_F(GasSpeedServiceTest, BothCallsAreUnderWayAtOnceAndAStalledNodeTimesOut)
{
    ScriptedResponse slowPrice = rpcResult(1, "0x4a817c800");
    // The node holds both answers for 3000 ms, far beyond the 400 ms given to the service, so
    // neither can shape the result.
    slowPrice.delayMs = 3000;
    ScriptedResponse slowTip = rpcResult(1, "0x77359400");
    slowTip.delayMs = 3000;
    answer("eth_gasPrice", slowPrice);
    answer("eth_maxPriorityFeePerGas", slowTip);
    bool done = false;
    GasSpeedOptions options;
    // The coroutine reaches its captures through the lambda object, so run must be a named local
    // that lives until the task has finished.
    auto run = [&]() -> QCoro::Task<void> {
        options = co_await GasSpeedService(std::chrono::milliseconds(400)).fetchGasOptions(250, 21000, rpc(), 0);
        done = true;
    };
    // A QCoro task starts running when it is called, so the requests go out while the test spins
    // the event loop below.
    QCoro::Task<void> task = run();
    EXPECT_TRUE(spinUntil([&] { return node.requestsTo("/rpc").size() == 2; }, std::chrono::milliseconds(1500)))
        << "the second call does not wait for the first";
    ASSERT_TRUE(spinUntil([&] { return done; }, std::chrono::milliseconds(2500))) << "the time-out is the member's";
    // Both readings are lost: the 20 gwei fallback less the assumed 1 gwei tip leaves a base of
    // 19, and the standard tip of 1.5 makes 20.5.
    EXPECT_EQ(options[GasSpeedTier::standard].maxFeePerGas, gwei("20.5")) << "250 falls back to 20 gwei";
    EXPECT_EQ(GasSpeedService().timeout(), std::chrono::milliseconds(8000));
}

} // namespace
} // namespace corvane::test
