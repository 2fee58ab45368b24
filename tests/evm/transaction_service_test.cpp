/*
 * Drives the transaction service over real HTTP against a loopback server that plays both
 * explorers, and checks which one is asked, with which key, and how the replies become transaction
 * records. A test puts API keys in the secure store, scripts the replies, fetches, and then
 * examines both the records and the requests the server recorded. Endpoints have to be set before
 * a fetch, and the key repository's cache is reset around each test. Reply classification and
 * identity keys are also tested directly, without the server.
 */
#include "support/build_paths.h"
#include "core/config/api_key_repository.h"
#include "core/transaction_service.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Mixed case on purpose: requests must carry this exact spelling, while the rows built inside the
// tests write the same address in lower case.
const QString kOwner = QStringLiteral("0x5A0b54D5dc17e0AadC383d2db43B0a0D3E029c4c");

// A missing file marks the test as failed but does not stop it; the caller then goes on with an
// empty body.
QByteArray fixture(const char* name)
{
    QFile file((corvane::test::testDataDir() + QStringLiteral("/explorer/")) + QLatin1String(name) + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing fixture " << name;
    return file.readAll();
}

// Repeats the pair up to the 66 characters of a transaction hash, "0x" plus 64 digits, so "e5"
// appears 32 times. The pair must not be empty, or the loop would not end.
QString hashOf(const char* pair)
{
    QString hash = QStringLiteral("0x");
    while (hash.size() < 66) hash += QLatin1String(pair);
    return hash.left(66);
}

ChainModel chain(qint64 chainId, const char* symbol = "ETH")
{
    ChainModel model;
    model.chainId = chainId;
    model.name = QStringLiteral("Chain %1").arg(chainId);
    model.symbol = QLatin1String(symbol);
    return model;
}

/// Etherscan v2 ("GET /v2/api" with chainid, module and action) and Alchemy ("POST /v2/<key>")
/// on one loopback server. Each Etherscan action and each Alchemy direction answers from its
/// own list of responses in turn, the last one repeating; unset ones report no data.
class ExplorerStandIn {
public:
    // The lists are looked up when a request arrives, so a test can fill or replace them after the
    // server has started.
    QHash<QString, QList<ScriptedResponse>> etherscan;
    QList<ScriptedResponse> alchemyIncoming;
    QList<ScriptedResponse> alchemyOutgoing;

    // Both handlers capture this, so the object has to stay where it was built for as long as the
    // server runs.
    ExplorerStandIn()
    {
        m_server.route("GET", QStringLiteral("/v2/api"), [this](const RecordedRequest& request) {
            // A request that lacks the account module or the chain id gets an error body, so a
            // service that stopped sending them would not see the scripted rows.
            if (request.query.queryItemValue(QStringLiteral("module")) != QLatin1String("account") ||
                !request.query.hasQueryItem(QStringLiteral("chainid"))) {
                return ScriptedResponse::json(R"({"status":"0","message":"NOTOK","result":"Error! Missing Or invalid Module name"})");
            }
            const QString action = request.query.queryItemValue(QStringLiteral("action"));
            // Looking up an action nobody scripted creates an empty list and a zero counter, which
            // leads to the no-data reply.
            return next(etherscan[action], m_served[action], ScriptedResponse::json(fixture("etherscan_no_transactions")));
        });
        m_server.route("POST", QStringLiteral("/v2/*"), [this](const RecordedRequest& request) {
            // The direction is read from the filter in the first parameter object: toAddress means
            // incoming, and anything else counts as outgoing.
            const QJsonObject params = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("params")).toArray().first().toObject();
            const bool incoming = params.contains(QStringLiteral("toAddress"));
            const auto empty = ScriptedResponse::json(R"({"jsonrpc":"2.0","id":1,"result":{"transfers":[]}})");
            return incoming ? next(alchemyIncoming, m_served[QStringLiteral("in")], empty)
                            : next(alchemyOutgoing, m_served[QStringLiteral("out")], empty);
        });
    }

    ExplorerEndpoints endpoints() const
    {
        ExplorerEndpoints endpoints;
        endpoints.etherscan = m_server.url();
        // Only the addresses are replaced. The set of chains that have an Alchemy entry stays as
        // the service defines it, so tests can rely on a chain having none.
        for (auto it = endpoints.alchemy.begin(); it != endpoints.alchemy.end(); ++it) it.value() = m_server.url();
        return endpoints;
    }

    void serveFixtures()
    {
        etherscan[QStringLiteral("txlist")] = {ScriptedResponse::json(fixture("etherscan_txlist"))};
        etherscan[QStringLiteral("tokentx")] = {ScriptedResponse::json(fixture("etherscan_tokentx"))};
        etherscan[QStringLiteral("txlistinternal")] = {ScriptedResponse::json(fixture("etherscan_txlistinternal"))};
    }
    // Replaces the lists of all three actions, so it has to come after serveFixtures when a test
    // uses both.
    void failEtherscan(ScriptedResponse response)
    {
        for (const char* action : {"txlist", "tokentx", "txlistinternal"}) etherscan[QLatin1String(action)] = {response};
    }

    QList<RecordedRequest> etherscanRequests() const { return m_server.requestsTo(QStringLiteral("/v2/api")); }
    // Alchemy is the only side reached by POST here, so the method is enough to pick out its
    // requests.
    QList<RecordedRequest> alchemyRequests() const
    {
        QList<RecordedRequest> list;
        for (const auto& request : m_server.requests()) {
            if (request.method == "POST") list.append(request);
        }
        return list;
    }
    int requestCount() const { return int(m_server.requests().size()); }

private:
    // Hands out the responses in order and then stays on the last: with two of them, four requests
    // get numbers 0, 1, 1 and 1. The fallback does not advance the counter.
    static ScriptedResponse next(const QList<ScriptedResponse>& responses, int& served, const ScriptedResponse& fallback)
    {
        if (responses.isEmpty()) return fallback;
        const qsizetype index = std::min<qsizetype>(served++, responses.size() - 1);
        return responses.at(index);
    }

    LocalHttpServer m_server;
    QHash<QString, int> m_served;
};

class TransactionServiceTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        // The repository's cache is static and outlives a single test, so without this a key from
        // an earlier test could still be in use.
        ApiKeyRepository::resetCacheForTesting();
        service.setEndpoints(explorer.endpoints());
        service.requestTimeout = 2000ms;
    }
    void TearDown() override
    {
        ApiKeyRepository::resetCacheForTesting();
        PlatformTest::TearDown();
    }
    // Writes straight into the secure store, behind the repository's cache, so keys belong before
    // the first fetch or after a cache reset.
    void key(const char* name, const char* value)
    {
        secureStore->items().insert(QStringLiteral("wallet.api_key.") + QLatin1String(name), QString::fromUtf8(value));
    }
    QList<TransactionModel> fetch(qint64 chainId, const char* symbol = "ETH")
    {
        return await(service.fetchExplorerTransactions(kOwner, chain(chainId, symbol)));
    }
    // Expects the fetch to fail and returns the message. If nothing is thrown, the test is marked
    // as failed and the empty string is returned; an exception of another type passes through.
    QString failureOf(qint64 chainId)
    {
        try {
            fetch(chainId);
        } catch (const ExplorerFetchException& error) {
            return error.message();
        }
        ADD_FAILURE() << "no ExplorerFetchException";
        return {};
    }
    // Shortens each hash to "0x" and four digits, as in "0xe5e5", so a whole result list can be
    // compared in order.
    static QStringList hashes(const QList<TransactionModel>& records)
    {
        QStringList list;
        for (const auto& tx : records) list.append(tx.hash.left(6));
        return list;
    }

    // Declared before the service and therefore destroyed after it, so the server is still there
    // while the service is being torn down.
    ExplorerStandIn explorer;
    TransactionService service;
};

TEST_F(TransactionServiceTest, SourceSelection)
{
    // One row per situation. An empty key string means that key is not stored. An Etherscan
    // attempt costs three requests, one per action, and an Alchemy attempt costs two, one per
    // direction.
    struct Case {
        const char* name;
        qint64 chainId;
        const char* etherscanKey;
        const char* baseKey;
        const char* alchemyKey;
        bool etherscanFails;
        int etherscanRequests;
        int alchemyRequests;
        bool throws;
    };
    // Etherscan goes first when the chain has a usable key. If it fails, Alchemy takes over where
    // it has both a key and a network for the chain; otherwise Etherscan is tried once more, which
    // gives 3 + 3 = 6 requests. With no usable source the result is an empty list and no request
    // is sent.
    const std::vector<Case> cases{
        {"chain outside both sets", 999, "ek", "", "ak", false, 0, 0, false},
        {"Etherscan chain without any key", 59144, "", "", "", false, 0, 0, false},
        {"Etherscan chain, Alchemy key only, no Alchemy network", 59144, "", "", "ak", false, 0, 0, false},
        {"Etherscan key", 1, "ek", "", "ak", false, 3, 0, false},
        {"Etherscan failing falls to Alchemy", 1, "ek", "", "ak", true, 3, 2, false},
        {"Alchemy key alone", 1, "", "", "ak", false, 0, 2, false},
        {"chain key failing retries with the Etherscan key alone", 8453, "", "bk", "", true, 6, 0, true},
        {"Etherscan failing without Alchemy retries once", 59144, "ek", "", "", true, 6, 0, true},
    };
    for (const Case& c : cases) {
        ExplorerStandIn stand;
        service.setEndpoints(stand.endpoints());
        // The same service runs every case, so the previous case's keys must leave both the cache
        // and the store before new ones go in.
        ApiKeyRepository::resetCacheForTesting();
        secureStore->items().clear();
        if (*c.etherscanKey) key("etherscan", c.etherscanKey);
        if (*c.baseKey) key("basescan", c.baseKey);
        if (*c.alchemyKey) key("alchemy", c.alchemyKey);
        stand.serveFixtures();
        // Only the incoming direction has rows; the outgoing one answers with an empty transfer
        // list.
        stand.alchemyIncoming = {ScriptedResponse::json(fixture("alchemy_incoming"))};
        if (c.etherscanFails) stand.failEtherscan(ScriptedResponse::text("bad gateway", 502));

        bool threw = false;
        QList<TransactionModel> records;
        try {
            records = await(service.fetchExplorerTransactions(kOwner, chain(c.chainId)));
        } catch (const ExplorerFetchException& error) {
            threw = true;
            EXPECT_EQ(error.message(), QStringLiteral("HTTP 502")) << c.name;
        }
        EXPECT_EQ(threw, c.throws) << c.name;
        EXPECT_EQ(stand.etherscanRequests().size(), c.etherscanRequests) << c.name;
        EXPECT_EQ(stand.alchemyRequests().size(), c.alchemyRequests) << c.name;
        if (c.etherscanRequests == 0 && c.alchemyRequests == 0) {
            EXPECT_TRUE(records.isEmpty()) << c.name;
        }
        if (c.alchemyRequests > 0) {
            EXPECT_FALSE(records.isEmpty()) << c.name;
            for (const auto& request : stand.alchemyRequests()) {
                // Alchemy takes the key as part of the path, where Etherscan takes it as a query
                // item.
                EXPECT_EQ(request.path, QStringLiteral("/v2/") + QLatin1String(c.alchemyKey)) << c.name;
            }
        }
        if (!c.etherscanFails && c.etherscanRequests > 0) {
            EXPECT_EQ(records.size(), 7) << c.name;
        }

        // Which key each Etherscan request carried: the chain's own key first, the Etherscan
        // key alone on the retry, and no "apikey" at all when that one is empty.
        const auto requests = stand.etherscanRequests();
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const QUrlQuery& query = requests[i].query;
            // For chain 8453 with only "bk" stored, requests 0 to 2 carry "bk" and 3 to 5 carry no
            // key. For chain 59144 both attempts carry "ek".
            const char* expected = i < 3 ? (*c.baseKey ? c.baseKey : c.etherscanKey) : c.etherscanKey;
            EXPECT_EQ(query.hasQueryItem(QStringLiteral("apikey")), *expected != 0) << c.name << " request " << i;
            if (*expected) {
                EXPECT_EQ(query.queryItemValue(QStringLiteral("apikey")), QLatin1String(expected)) << c.name;
            }
            EXPECT_EQ(query.queryItemValue(QStringLiteral("chainid")), QString::number(c.chainId)) << c.name;
            EXPECT_EQ(query.queryItemValue(QStringLiteral("address")), kOwner) << c.name;
            EXPECT_EQ(query.queryItemValue(QStringLiteral("page")), QStringLiteral("1"));
            EXPECT_EQ(query.queryItemValue(QStringLiteral("offset")), QStringLiteral("100"));
            EXPECT_EQ(query.queryItemValue(QStringLiteral("sort")), QStringLiteral("desc"));
        }
    }
}

TEST_F(TransactionServiceTest, KeylessRetryAsksOneActionAfterAnotherInOrder)
{
    key("basescan", "bk");
    explorer.failEtherscan(ScriptedResponse::text("rate limited", 429));
    EXPECT_EQ(failureOf(8453), QStringLiteral("HTTP 429"));
    const auto requests = explorer.etherscanRequests();
    ASSERT_EQ(requests.size(), 6);
    QStringList retried;
    // Only the retry, requests 3 to 5, is checked for order. The first attempt's three requests
    // are not assumed to arrive in a fixed order.
    for (qsizetype i = 3; i < 6; ++i) retried.append(requests[i].query.queryItemValue(QStringLiteral("action")));
    EXPECT_EQ(retried, (QStringList{QStringLiteral("txlist"), QStringLiteral("tokentx"), QStringLiteral("txlistinternal")}));
}

TEST_F(TransactionServiceTest, EtherscanRowsMapPruneAndSortNewestFirst)
{
    key("etherscan", "ek");
    explorer.serveFixtures();
    const QList<TransactionModel> records = fetch(1);

    // Internal e5 twice (two trace ids), internal 97 (to contractAddress), native a1, token b2
    // (its zero-value contract call pruned), failed native c3, zero-value call d4 without token.
    EXPECT_EQ(hashes(records), (QStringList{QStringLiteral("0x9797"), QStringLiteral("0xe5e5"), QStringLiteral("0xe5e5"),
                                            QStringLiteral("0xa1a1"), QStringLiteral("0xb2b2"), QStringLiteral("0xc3c3"),
                                            QStringLiteral("0xd4d4")}));
    const TransactionModel& native = records[3];
    EXPECT_EQ(native.transferType, QStringLiteral("native"));
    // 0.5 ETH at 18 decimals.
    EXPECT_EQ(native.valueWei, BigInt("500000000000000000"));
    EXPECT_EQ(native.status, QStringLiteral("confirmed"));
    EXPECT_FALSE(native.isIncoming);
    EXPECT_FALSE(native.isPending);
    EXPECT_EQ(native.timestamp, 1700000300);
    EXPECT_EQ(native.nonce, 41);
    EXPECT_EQ(native.blockNumber, 18573001);
    // The fee is gas times gas price: 21000 × 30000000000 = 630000000000000 wei.
    EXPECT_EQ(native.gasFeeWei, BigInt(21000) * BigInt("30000000000"));
    EXPECT_EQ(native.tokenDecimals, 18);
    EXPECT_EQ(native.chainId, 1);
    EXPECT_EQ(native.symbol, QStringLiteral("ETH"));

    const TransactionModel& token = records[4];
    EXPECT_EQ(token.transferType, QStringLiteral("token"));
    EXPECT_EQ(token.symbol, QStringLiteral("USDT"));
    EXPECT_EQ(token.tokenAddress, QStringLiteral("0xdac17f958d2ee523a2206206994597c13d831ec7"));
    EXPECT_EQ(token.tokenDecimals, 6);
    // 2.5 USDT at 6 decimals; the amount stays in the token's smallest unit.
    EXPECT_EQ(token.valueWei, BigInt(2'500'000));

    EXPECT_EQ(records[5].status, QStringLiteral("failed"));
    EXPECT_TRUE(records[5].isIncoming);

    const TransactionModel& created = records[0];
    EXPECT_EQ(created.transferType, QStringLiteral("internal"));
    EXPECT_EQ(created.to, QStringLiteral("0x00000000219ab540356cbb839cbe05303d7705fa"));
    // An internal transfer has no nonce of its own, so the field stays empty and is not read as 0.
    EXPECT_EQ(created.nonce, std::nullopt);
    // The two records share one hash and the test fixes no order between them, so their trace ids
    // are sorted before comparing. A missing id would show up as an empty string.
    QStringList traceIds{records[1].traceId.value_or(QString()), records[2].traceId.value_or(QString())};
    traceIds.sort();
    EXPECT_EQ(traceIds, (QStringList{QStringLiteral("0_1"), QStringLiteral("0_2")}));
    EXPECT_TRUE(records[1].isIncoming);
}

// Status "0" covers both an error and an empty history. The wording decides, whether it stands in
// the message or in the result text.
TEST_F(TransactionServiceTest, NoDataMessagesInAnyLetterCaseGiveAnEmptyList)
{
    key("etherscan", "ek");
    for (const char* body : {R"({"status":"0","message":"No transactions found","result":[]})",
                             R"({"status":"0","message":"NO TRANSACTIONS FOUND"})",
                             R"({"status":"0","message":"NOTOK","result":"No Records Found"})",
                             R"({"status":"0","message":"No internal transactions found","result":""})"}) {
        ExplorerStandIn stand;
        service.setEndpoints(stand.endpoints());
        stand.failEtherscan(ScriptedResponse::json(body));
        EXPECT_TRUE(await(service.fetchExplorerTransactions(kOwner, chain(59144))).isEmpty()) << body;
        // Three requests mean that the first attempt counted as a success: a failure on this
        // chain, which has no Alchemy network, would have been retried and made six.
        EXPECT_EQ(stand.etherscanRequests().size(), 3) << body;
    }
}

TEST_F(TransactionServiceTest, ResponseClassification)
{
    struct Case {
        const char* body;
        int rows;                 // -1: throws
        const char* message = "";
    };
    // An array gives its object rows, whatever the status says, and skips other elements, so the 5
    // in the first case leaves 2 rows. When the result is text, the trimmed result is the failure
    // message, then the message field, then a general text. An empty result with status "1" is no
    // data unless the message is NOTOK. A result that is an object or null gives no rows.
    const std::vector<Case> cases{
        {R"({"status":"1","message":"OK","result":[{"hash":"0x1"},5,{"hash":"0x2"}]})", 2},
        {R"({"status":"0","message":"NOTOK","result":"Invalid API Key (#err2)|"})", -1, "Invalid API Key (#err2)|"},
        {R"({"status":"0","message":"notok","result":"  Max calls per sec rate limit reached (3/sec)  "})", -1,
         "Max calls per sec rate limit reached (3/sec)"},
        {R"({"status":"0","message":"Query Timeout occured","result":""})", -1, "Query Timeout occured"},
        {R"({"status":"0","message":"","result":""})", -1, "Explorer request failed"},
        {R"({"status":"1","message":"OK","result":""})", 0},
        {R"({"status":"1","message":"NOTOK","result":""})", -1, "NOTOK"},
        {R"({"status":"1","message":"OK","result":"Unexpected text"})", -1, "Unexpected text"},
        {R"({"status":"0","message":"Something broke"})", -1, "Something broke"},
        {R"({"status":"0"})", -1, "Explorer request failed"},
        {R"({"status":"0","message":"No token transfers found"})", 0},
        {R"({"status":"0","message":"NOTOK","result":{"detail":"x"}})", 0},
        {R"({"status":1,"result":null})", 0},
        {R"({"message":"OK","result":[{"hash":"0x1"}]})", 1},
    };
    for (const Case& c : cases) {
        const QJsonObject body = QJsonDocument::fromJson(c.body).object();
        if (c.rows >= 0) {
            EXPECT_EQ(TransactionService::extractExplorerResultItems(body).size(), c.rows) << c.body;
            continue;
        }
        try {
            TransactionService::extractExplorerResultItems(body);
            ADD_FAILURE() << "no failure for " << c.body;
        } catch (const ExplorerFetchException& error) {
            EXPECT_EQ(error.message(), QLatin1String(c.message)) << c.body;
            // The text form puts the type name in front, while message() holds only the part meant
            // for display.
            EXPECT_EQ(error.toString(), QStringLiteral("ExplorerFetchException: ") + QLatin1String(c.message));
        }
    }
}

TEST_F(TransactionServiceTest, NotokWithAResultTextFailsThePathWithThatText)
{
    key("etherscan", "ek");
    explorer.failEtherscan(ScriptedResponse::json(fixture("etherscan_rate_limit")));
    // The explanation sits in the result, so that text is reported and not the bare "NOTOK". Chain
    // 59144 has no Alchemy network to take over, which lets the failure reach the caller.
    EXPECT_EQ(failureOf(59144), QStringLiteral("Max calls per sec rate limit reached (3/sec)"));

    // One action failing while another returns rows yields the rows.
    ExplorerStandIn stand;
    service.setEndpoints(stand.endpoints());
    stand.serveFixtures();
    // Partial success is enough: the rows of the two working actions are returned and the failed
    // one raises no error.
    stand.etherscan[QStringLiteral("tokentx")] = {ScriptedResponse::json(fixture("etherscan_notok"))};
    const auto records = await(service.fetchExplorerTransactions(kOwner, chain(59144)));
    EXPECT_EQ(records.size(), 7);  // nothing prunes the zero-value call without its token row
}

TEST_F(TransactionServiceTest, OneActionTimingOutKeepsTheOthersAllTimingOutFailsTheFetch)
{
    key("etherscan", "ek");
    // Far below the 2000 ms delay of the slow reply, so the timeout fires clearly before the
    // answer would arrive.
    service.requestTimeout = 250ms;
    ScriptedResponse slow = ScriptedResponse::json(fixture("etherscan_tokentx"));
    slow.delayMs = 2000;

    explorer.serveFixtures();
    explorer.etherscan[QStringLiteral("tokentx")] = {slow};
    const auto records = fetch(59144);
    // The count is again seven: the token record is missing, but the zero-value contract call that
    // it would have pruned stays.
    EXPECT_EQ(records.size(), 7);
    for (const auto& tx : records) EXPECT_NE(tx.transferType, QStringLiteral("token"));

    // All three time out on the first attempt and on the retry.
    ExplorerStandIn stand;
    service.setEndpoints(stand.endpoints());
    stand.failEtherscan(slow);
    // Each action fails in its own way on the first attempt: a NOTOK body, a timeout and HTTP 503.
    // The retry meets only slow replies, and the message the caller sees is the timeout.
    stand.etherscan[QStringLiteral("txlist")] = {ScriptedResponse::json(fixture("etherscan_notok")), slow};
    stand.etherscan[QStringLiteral("txlistinternal")] = {ScriptedResponse::text("unavailable", 503), slow};
    try {
        await(service.fetchExplorerTransactions(kOwner, chain(59144)));
        ADD_FAILURE() << "no failure";
    } catch (const ExplorerFetchException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Explorer request timed out"));
    }
    EXPECT_EQ(stand.etherscanRequests().size(), 6);
}

TEST_F(TransactionServiceTest, InternalTransfersKeepOneRecordPerTraceOrPerDistinctTransfer)
{
    key("etherscan", "ek");
    const QString hash = hashOf("e5");
    // The rows share hash, sender, block and time, so they can differ only in trace id, recipient
    // and amount.
    auto row = [&](const char* traceId, const char* to, const char* value) {
        return QJsonObject{{"blockNumber", "100"}, {"timeStamp", "1700000000"}, {"hash", hash},
                           {"from", "0x7a250d5630b4cf539739df2c5dacb4c659f2488d"}, {"to", to}, {"value", value},
                           {"contractAddress", ""}, {"traceId", traceId}, {"isError", "0"}};
    };
    const QJsonArray rows{
        row("0_1", "0x5a0b54d5dc17e0aadc383d2db43b0a0d3e029c4c", "5"),
        row("0_2", "0x5a0b54d5dc17e0aadc383d2db43b0a0d3e029c4c", "5"),
        row("", "0x5a0b54d5dc17e0aadc383d2db43b0a0d3e029c4c", "5"),
        row("", "0x5a0b54d5dc17e0aadc383d2db43b0a0d3e029c4c", "6"),
        row("", "0x1111111111111111111111111111111111111111", "5"),
        row("", "0x5a0b54d5dc17e0aadc383d2db43b0a0d3e029c4c", "5"),  // the same transfer again
        row("0_3", "0x5a0b54d5dc17e0aadc383d2db43b0a0d3e029c4c", "0"),  // no amount: skipped
    };
    // The other two actions are not scripted and report no data, so the records counted below are
    // all internal transfers.
    explorer.etherscan[QStringLiteral("txlistinternal")] = {ScriptedResponse::json(
        QJsonDocument(QJsonObject{{"status", "1"}, {"message", "OK"}, {"result", rows}}).toJson())};
    const auto records = fetch(1);
    // Seven rows lose two, the repeat and the zero amount. Two are told apart by trace id, and
    // three without one by recipient and amount.
    EXPECT_EQ(records.size(), 5);
    QSet<QString> keys;
    for (const auto& tx : records) keys.insert(transactionIdentityKey(tx));
    // Five different keys for five records show that the kept records are also distinct under the
    // public identity key.
    EXPECT_EQ(keys.size(), 5);
    EXPECT_TRUE(keys.contains(hash + QStringLiteral(":internal:0_1")));
}

// One record is changed step by step, so each check builds on the fields set before it. Parts are
// trimmed and lower-cased, and a blank token address counts as none.
TEST_F(TransactionServiceTest, IdentityKeys)
{
    TransactionModel tx;
    tx.hash = QStringLiteral("0xABC");
    tx.from = QStringLiteral("0xFrom");
    tx.to = QStringLiteral("0xTo");
    // Larger than a 64-bit integer can hold, so the key must print the amount from the big
    // integer, digit by digit.
    tx.valueWei = BigInt("12345678901234567890123");
    EXPECT_EQ(transactionIdentityKey(tx), QStringLiteral("0xabc"));

    tx.tokenAddress = QStringLiteral("  ");
    EXPECT_EQ(transactionIdentityKey(tx), QStringLiteral("0xabc"));
    tx.tokenAddress = QStringLiteral(" 0xToKeN ");
    EXPECT_EQ(transactionIdentityKey(tx), QStringLiteral("0xabc:0xtoken:0xfrom:0xto:12345678901234567890123"));

    // The token address is still set here, but an internal transfer ignores it and puts its kind
    // in that place. The letter case of the type does not matter.
    tx.transferType = QStringLiteral("Internal");
    EXPECT_EQ(transactionIdentityKey(tx), QStringLiteral("0xabc:internal:0xfrom:0xto:12345678901234567890123"));
    // A trace id identifies an internal transfer by itself, so sender, recipient and amount drop
    // out of the key.
    tx.traceId = QStringLiteral(" 0_1_2 ");
    EXPECT_EQ(transactionIdentityKey(tx), QStringLiteral("0xabc:internal:0_1_2"));
}

TEST_F(TransactionServiceTest, AlchemyAmountsAreExactAndASelfTransferIsListedOnceAsIncoming)
{
    key("alchemy", "ak");
    explorer.alchemyIncoming = {ScriptedResponse::json(fixture("alchemy_incoming"))};
    explorer.alchemyOutgoing = {ScriptedResponse::json(fixture("alchemy_outgoing"))};
    const auto records = fetch(1);
    ASSERT_EQ(hashes(records), (QStringList{QStringLiteral("0xa4a4"), QStringLiteral("0xa1a1"), QStringLiteral("0xa2a2"),
                                            QStringLiteral("0xa3a3")}));

    const TransactionModel& usdc = records[1];
    EXPECT_EQ(usdc.valueWei, BigInt(1'500'000));
    EXPECT_EQ(usdc.tokenDecimals, 6);
    EXPECT_EQ(usdc.transferType, QStringLiteral("token"));
    EXPECT_EQ(usdc.tokenAddress, QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"));
    EXPECT_EQ(usdc.symbol, QStringLiteral("USDC"));
    EXPECT_EQ(usdc.timestamp, 1700000000);
    // Alchemy sends block numbers in hexadecimal; this one is 18574232.
    EXPECT_EQ(usdc.blockNumber, 0x11b6b98);
    EXPECT_EQ(usdc.status, QStringLiteral("confirmed"));
    EXPECT_TRUE(usdc.isIncoming);

    // 1.1 × 10^18 through a double would end in ...128.
    EXPECT_EQ(records[3].valueWei, BigInt("1100000000000000000"));

    // A transfer from the owner to itself matches both the toAddress and the fromAddress query, so
    // the two result lists have to be merged into one record.
    const TransactionModel& self = records[2];
    EXPECT_TRUE(self.isIncoming);
    EXPECT_EQ(self.transferType, QStringLiteral("native"));
    EXPECT_EQ(self.valueWei, BigInt("250000000000000000"));
    EXPECT_EQ(self.tokenAddress, std::nullopt);
    EXPECT_FALSE(records[0].isIncoming);

    const auto requests = explorer.alchemyRequests();
    ASSERT_EQ(requests.size(), 2);
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        EXPECT_EQ(body.value("method").toString(), QStringLiteral("alchemy_getAssetTransfers"));
        const QJsonObject params = body.value("params").toArray().first().toObject();
        // The count is sent as a hexadecimal string; 0xc8 is 200.
        EXPECT_EQ(params.value("maxCount").toString(), QStringLiteral("0xc8"));
        EXPECT_EQ(params.value("category").toArray().size(), 3);
        EXPECT_TRUE(params.value("excludeZeroValue").toBool());
        // Each request filters on one side only. The filter is looked up per request, so the check
        // does not depend on which direction is sent first.
        const QString filter = params.contains("toAddress") ? "toAddress" : "fromAddress";
        EXPECT_EQ(params.value(filter).toString(), kOwner);
    }
}

TEST_F(TransactionServiceTest, AlchemyRowEdgeCases)
{
    key("alchemy", "ak");
    // A null category leaves the field out altogether. The block number has no "0x" and must be
    // read as decimal 1234, not as hexadecimal 4660.
    auto transfer = [](const char* hash, QJsonValue value, QJsonObject rawContract, const char* category) {
        QJsonObject row{{"hash", hash}, {"from", "0x1111111111111111111111111111111111111111"},
                        {"to", "0x5a0b54d5dc17e0aadc383d2db43b0a0d3e029c4c"}, {"value", value},
                        {"rawContract", rawContract}, {"blockNum", "1234"},
                        {"metadata", QJsonObject{{"blockTimestamp", "not a date"}}}};
        if (category) row.insert("category", category);
        return row;
    };
    // Whenever the raw amount is "0x" or unreadable, the amount is rebuilt from value and
    // decimals: 2.5 with 0x12 (18) gives 2.5 × 10^18, and 0.0000005 with 6 gives 0.5, rounded to
    // 1. Decimals of 0x999, which is 2457, are not accepted. The last row has a blank hash and is
    // dropped, leaving 5 of 6.
    const QJsonArray rows{
        transfer("0x01", QJsonValue::Null, {{"value", "0x"}, {"address", "0xtoken"}, {"decimal", "6"}}, "erc20"),
        transfer("0x02", 2.5, {{"value", "0x"}, {"address", QJsonValue::Null}, {"decimal", "0x12"}}, nullptr),
        transfer("0x03", 1e-30, {{"value", "0x"}, {"address", "0xtoken"}, {"decimal", "0x6"}}, "erc20"),
        transfer("0x04", 0.0000005, {{"value", "0x"}, {"address", "0xtoken"}, {"decimal", "0x6"}}, "erc20"),
        transfer("0x05", 3.0, {{"value", "0xzz"}, {"address", "0xtoken"}, {"decimal", "0x999"}}, "erc20"),
        transfer("  ", 1.0, {}, "external"),
    };
    explorer.alchemyIncoming = {ScriptedResponse::json(
        QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", QJsonObject{{"transfers", rows}}}}).toJson())};
    // An error member and a failing status each give no rows for their direction only.
    explorer.alchemyOutgoing = {ScriptedResponse::json(R"({"jsonrpc":"2.0","id":1,"error":{"code":429,"message":"Too many requests"}})")};
    QList<TransactionModel> records = fetch(1, "ETH");
    ASSERT_EQ(records.size(), 5);
    // Looked up by hash, because none of these rows has a readable time to sort by.
    QHash<QString, TransactionModel> byHash;
    for (const auto& tx : records) byHash.insert(tx.hash, tx);
    EXPECT_EQ(byHash["0x01"].valueWei, 0);  // "0x" and no positive value
    EXPECT_EQ(byHash["0x01"].tokenDecimals, 6);
    EXPECT_EQ(byHash["0x02"].valueWei, BigInt("2500000000000000000"));
    EXPECT_EQ(byHash["0x02"].transferType, QStringLiteral("native"));
    EXPECT_EQ(byHash["0x03"].valueWei, 0);  // far below one atomic unit
    EXPECT_EQ(byHash["0x04"].valueWei, 1);  // 0.5 atomic units round up
    EXPECT_EQ(byHash["0x05"].valueWei, BigInt("3000000000000000000"));  // unreadable decimals read as 18
    EXPECT_EQ(byHash["0x05"].blockNumber, 1234);
    // An unreadable date leaves the time empty and does not cost the row.
    EXPECT_EQ(byHash["0x05"].timestamp, std::nullopt);

    ExplorerStandIn stand;
    service.setEndpoints(stand.endpoints());
    stand.alchemyIncoming = {ScriptedResponse::text("oops", 500)};
    stand.alchemyOutgoing = {ScriptedResponse::json("[1,2,3]")};
    // With both directions failing, the Alchemy path still gives an empty list, whereas a complete
    // Etherscan failure throws.
    EXPECT_TRUE(await(service.fetchExplorerTransactions(kOwner, chain(1))).isEmpty());
}

TEST_F(TransactionServiceTest, KeysNeverReachFailureTextsAndTheAddressIsEncoded)
{
    // The "+" and "/" may be written in encoded form in a query, so this key also shows that it
    // arrives unchanged.
    key("etherscan", "Secret+Key/42");
    // The explorer echoes the key back in its error text.
    explorer.failEtherscan(ScriptedResponse::json(R"({"status":"0","message":"NOTOK","result":"Invalid API Key Secret+Key/42"})"));
    const QString echoed = failureOf(59144);
    // "Secret" contains nothing that encoding would alter, so this finds the key in plain or
    // encoded form. The next check makes sure the rest of the explorer's message is kept.
    EXPECT_FALSE(echoed.contains(QStringLiteral("Secret"))) << echoed.toStdString();
    EXPECT_TRUE(echoed.startsWith(QStringLiteral("Invalid API Key"))) << echoed.toStdString();
    const auto requests = explorer.etherscanRequests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.first().query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded), QStringLiteral("Secret+Key/42"));

    // A transport failure: the client's own text names the URL and the key; none of it passes.
    ExplorerStandIn stand;
    service.setEndpoints(stand.endpoints());
    ScriptedResponse dropped;
    // The connection closes without a reply, so there is no explorer text to pass on and the
    // general message is used.
    dropped.dropConnection = true;
    stand.failEtherscan(dropped);
    const QString transport = failureOf(59144);
    EXPECT_EQ(transport, QStringLiteral("Explorer request failed"));

    // Nothing listening at all.
    ExplorerEndpoints closed = stand.endpoints();
    closed.etherscan = QUrl(QStringLiteral("http://127.0.0.1:1"));
    service.setEndpoints(closed);
    EXPECT_EQ(failureOf(59144), QStringLiteral("Explorer request failed"));

    // An address that would add query keys of its own is sent as one value.
    ExplorerStandIn third;
    service.setEndpoints(third.endpoints());
    // Left unencoded, the "&" would start a second apikey and a second action, and the "#" would
    // cut off whatever follows it.
    const QString hostile = QStringLiteral("0xabc&apikey=stolen&action=balance#x");
    await(service.fetchExplorerTransactions(hostile, chain(59144)));
    const auto sent = third.etherscanRequests();
    ASSERT_EQ(sent.size(), 3);
    for (const auto& request : sent) {
        EXPECT_EQ(request.query.queryItemValue(QStringLiteral("address"), QUrl::FullyDecoded), hostile);
        // Reads every apikey item, so a list of exactly one value shows that the address added
        // none.
        EXPECT_EQ(request.query.allQueryItemValues(QStringLiteral("apikey"), QUrl::FullyDecoded),
                  QStringList{QStringLiteral("Secret+Key/42")});
        EXPECT_NE(request.query.queryItemValue(QStringLiteral("action")), QStringLiteral("balance"));
    }
}

} // namespace
