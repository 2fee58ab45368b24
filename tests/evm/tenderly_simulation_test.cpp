// The simulation service against a loopback stand-in of the simulation API, and the reading
// of token movements out of simulation results.
#include "core/tenderly_simulation_service.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Exercises the service from both ends: the exact request it sends and the JSON it hands back,
// then the step that turns such JSON into a list of token movements. A local server records
// requests and plays scripted replies, so a route has to be registered before the call is awaited.
// The mixed-case addresses below are expected in lower case in both the request and the fallback
// answer.
const QString kSender = "0x90F8bf6A479f320ead074411a4B0e7944Ea8c9C1";
const QString kRecipient = "0x52908400098527886E0F7030069857D2E4169EE7";
const QString kPath = "/api/v1/account/acme/project/wallet/simulate";

class TenderlySimulationTest : public PlatformTest {
protected:
    // Returns a new service by value, so a test can change its timeout without touching another
    // test. The base address is read from the running server at the time of the call.
    TenderlySimulationService configured()
    {
        return TenderlySimulationService({"secret-access-key", "acme", "wallet", server.url().toString()});
    }

    // The numbers make each formatting visible: 4096 is "4096" in a fallback's valueWei but
    // "0x1000" in a request, and the upper-case hex becomes five bytes that are written back as
    // "0xa9059cbb00".
    static EvmTransactionRequest transfer()
    {
        EvmTransactionRequest transaction;
        transaction.to = kRecipient;
        transaction.value = BigInt(4096);
        transaction.data = QByteArray::fromHex("A9059CBB00");
        return transaction;
    }

    LocalHttpServer server;
};

TEST_F(TenderlySimulationTest, UnconfiguredServiceAnswersTheFallbackWithoutARequest)
{
    // The wildcard route would answer and record any POST, so the empty request list at the end
    // shows that the two services pointed at this server sent none.
    server.route("POST", "*", ScriptedResponse::json("{}"));
    for (const TenderlySimulationService& service :
         {TenderlySimulationService(), TenderlySimulationService({"", "acme", "wallet", server.url().toString()}),
          TenderlySimulationService({"key", " ", "wallet", server.url().toString()})}) {
        const QJsonObject result = await(service.simulateTransaction(kSender, transfer(), 1));
        // Whole objects are compared, so an added or missing key fails as well. The account " "
        // ends up here too, which means that a blank setting counts as missing.
        EXPECT_EQ(result, (QJsonObject{{"success", false},
                                       {"source", "fallback"},
                                       {"error", "Tenderly simulation is not configured for this build."},
                                       {"revertReason", "Tenderly simulation is not configured for this build."},
                                       {"to", kRecipient.toLower()},
                                       {"valueWei", "4096"},
                                       {"data", "0xa9059cbb00"}}));
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TenderlySimulationTest, RequestCarriesTheChainSenderAndKeyInOrder)
{
    server.route("POST", kPath, ScriptedResponse::json(R"({"transaction":{"status":true},"gas_used":21000})"));
    const QJsonObject result = await(configured().simulateTransaction(kSender, transfer(), 137));
    EXPECT_EQ(result.value("success"), true);
    EXPECT_EQ(result.value("source"), "tenderly");
    EXPECT_EQ(result.value("result").toObject().value("gas_used"), 21000);

    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kPath);
    EXPECT_EQ(request.header("X-Access-Key"), "secret-access-key");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // The body is compared byte by byte, so key order counts. QJsonObject keeps its keys sorted,
    // and this order is not alphabetical, so building the body with a plain QJsonObject would
    // break the match.
    EXPECT_EQ(request.body, QByteArray(R"({"network_id":"137","from":"0x90f8bf6a479f320ead074411a4b0e7944ea8c9c1",)"
                                       R"("to":"0x52908400098527886e0f7030069857d2e4169ee7","input":"0xa9059cbb00",)"
                                       R"("value":"0x1000","save":false})"));

    // No value and no data.
    server.clearRequests();
    // Clearing the log first lets the size check below count this second call alone. Unset fields
    // are still sent, as "0x0" and "0x", instead of being left out.
    EvmTransactionRequest empty;
    empty.to = kRecipient;
    await(configured().simulateTransaction(kSender, empty, 1));
    ASSERT_EQ(server.requests().size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(server.requests().first().body).object();
    EXPECT_EQ(body.value("network_id"), "1");
    EXPECT_EQ(body.value("value"), "0x0");
    EXPECT_EQ(body.value("input"), "0x");
}

TEST_F(TenderlySimulationTest, FailuresOfTheServiceGiveTheUnavailableFallback)
{
    struct Case {
        const char* name;
        ScriptedResponse response;
    };
    ScriptedResponse slow = ScriptedResponse::json("{}");
    // The delay must stay well above the 300 ms timeout set in the loop, or this case would
    // receive a valid "{}" and no longer test a time-out.
    slow.delayMs = 1500;
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    const std::vector<Case> cases{
        {"status 500", ScriptedResponse::json(R"({"error":"internal"})", 500)},
        {"rate limit", ScriptedResponse::json("{}", 429)},
        {"answer is not an object", ScriptedResponse::json("[1,2]")},
        {"answer is not JSON", ScriptedResponse::text("<html>")},
        {"connection dropped", dropped},
        {"time-out", slow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's reply, so that each case is answered by its own route alone.
        server.clearRoutes();
        server.route("POST", kPath, c.response);
        TenderlySimulationService service = configured();
        service.timeout = std::chrono::milliseconds(300);
        const QJsonObject result = await(service.simulateTransaction(kSender, transfer(), 1));
        EXPECT_EQ(result.value("success"), false);
        EXPECT_EQ(result.value("source"), "fallback");
        EXPECT_EQ(result.value("error"), "Tenderly simulation is temporarily unavailable.");
        EXPECT_EQ(result.value("revertReason"), "Tenderly simulation is temporarily unavailable.");
        // The fallback still describes the transaction, so a caller can show it without a
        // simulation.
        EXPECT_EQ(result.value("valueWei"), "4096");
        // Searching the serialised answer covers nested fields too: the access key must not leak
        // into what callers see.
        EXPECT_FALSE(QJsonDocument(result).toJson().contains("secret-access-key"));
    }
}

TEST_F(TenderlySimulationTest, AssetChangesAreReadFromTheFirstListFound)
{
    // An explicit direction or type decides over the sign: "-7" with "credit" is a receipt of 7,
    // and "5" with "Burn" is a send of 5. Without either, the sign decides. Missing, unreadable or
    // huge decimals become 18. Entries without a symbol, with a zero or fractional amount, or that
    // are not objects are dropped, so ten entries give six changes.
    const QJsonObject simulation = QJsonDocument::fromJson(R"({"success":true,"result":{
        "asset_changes":[
            {"raw_amount":"-1500000","token_info":{"symbol":"USDC","decimals":6}},
            {"direction":"incoming","amount":"0x10","token":{"symbol":"DAI","decimals":"18"}},
            {"raw_amount":"5","type":"Burn","token_info":{"symbol":" WETH "}},
            {"raw_amount":"-7","direction":"credit","token_info":{"symbol":"ARB","decimals":"x"}},
            {"delta":300,"type":"mint","token_info":{"symbol":"LP","decimals":2}},
            {"raw_amount":"9","token_info":{"decimals":6}},
            {"raw_amount":"0","token_info":{"symbol":"ZERO"}},
            {"amount":"1.5","token_info":{"symbol":"FRACTION"}},
            {"raw_amount":"12","token_info":{"symbol":"HUGE","decimals":1000000000}},
            "not an object"
        ],
        "balance_changes":[{"raw_amount":"1","token_info":{"symbol":"IGNORED"}}]}})").object();
    const QList<TenderlyAssetChange> changes = TenderlySimulationService::extractAssetChanges(simulation);
    const QList<TenderlyAssetChange> expected{
        {TenderlyAssetChangeType::send, 1500000, "USDC", 6},
        {TenderlyAssetChangeType::receive, 16, "DAI", 18},
        {TenderlyAssetChangeType::send, 5, "WETH", 18},
        {TenderlyAssetChangeType::receive, 7, "ARB", 18},
        {TenderlyAssetChangeType::receive, 300, "LP", 2},
        {TenderlyAssetChangeType::receive, 12, "HUGE", 18},
    };
    EXPECT_EQ(changes, expected);
    ASSERT_GE(changes.size(), 2);
    // 1500000 at 6 decimals is 1.5. The sign is the typographic minus U+2212, not a hyphen, so a
    // comparison with "-" would fail.
    EXPECT_EQ(changes.at(0).formattedAmount(), QString::fromUtf8("\u2212 1.5 USDC"));
    EXPECT_EQ(changes.at(1).formattedAmount(), "+ 0 DAI");  // 16 wei-sized units round away at 6 digits
    EXPECT_EQ(changes.at(4).formattedAmount(), "+ 3 LP");
}

TEST_F(TenderlySimulationTest, AssetChangesFallBackThroughNestedLists)
{
    const auto read = [](const char* json) {
        return TenderlySimulationService::extractAssetChanges(QJsonDocument::fromJson(json).object());
    };
    // The entries below have no direction, type or decimals, so a positive "2" reads as a receipt
    // with 18 decimals.
    const QList<TenderlyAssetChange> one{{TenderlyAssetChangeType::receive, 2, "TOK", 18}};
    EXPECT_EQ(read(R"({"result":{"transaction":{"asset_changes":[{"raw_amount":"2","token_info":{"symbol":"TOK"}}]}}})"), one);
    // A "transaction" of the wrong type, here an array, is passed over and the search goes on to
    // "simulation".
    EXPECT_EQ(read(R"({"result":{"transaction":[],"simulation":{"balance_changes":[{"raw_amount":"2","token_info":{"symbol":"TOK"}}]}}})"), one);
    EXPECT_EQ(read(R"({"asset_changes":[{"raw_amount":"2","token_info":{"symbol":"TOK"}}]})"), one);
    EXPECT_TRUE(read(R"({"result":{"asset_changes":{"not":"a list"}}})").isEmpty());
    EXPECT_TRUE(TenderlySimulationService::extractAssetChanges(std::nullopt).isEmpty());
    // A fallback answer holds no change lists, so callers can pass it on without checking its
    // source first.
    const QJsonObject fallback = await(TenderlySimulationService().simulateTransaction(kSender, {}, 1));
    EXPECT_TRUE(TenderlySimulationService::extractAssetChanges(fallback).isEmpty());
}

} // namespace
} // namespace corvane::test
