/*
 * Checks how raw explorer and node answers become history rows, first for Bitcoin alone and then
 * for Bitcoin, Solana, Sui and Tron through one shared history service. The first tests call the
 * row mapper directly on JSON, while the others send requests to local servers or to sources made
 * of lambdas and inspect the finished page. A failed load comes back as a page with an error text
 * and no items. The page cache and the retry pause are static state that outlives a service
 * object, so the fixture resets both around each test. Cache age is driven by the fixture's clock
 * and not by real time.
 */
#include "core/bitcoin/btc_history_service.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "core/non_evm/non_evm_transaction_history_service.h"
#include "utils/errors.h"

#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"
#include "support/qt_printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Too short to be a real bech32 address. It works because these tests need only a text match
// against the addresses in the JSON.
const QString kMe = QStringLiteral("bc1qme");

// Text that is not a JSON object yields an empty object and no error, so a typo in a literal shows
// up as missing fields.
QJsonObject json(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

// The amount is what the address receives minus what it spends, without its sign. In case "a" it
// spends 10000 and gets 9000 back, so 1000 goes out: 800 to the recipient and 200 in fees. A net
// of zero counts as "in".
TEST(BitcoinHistoryRowsTest, NetChangeOfTheAddress)
{
    struct Case {
        QByteArray tx;
        QString direction;
        qint64 amount;
    };
    const QList<Case> cases = {
        {R"({"txid":"a","vin":[{"prevout":{"scriptpubkey_address":"bc1qme","value":10000}}],
             "vout":[{"scriptpubkey_address":"bc1qx","value":800},{"scriptpubkey_address":"bc1qme","value":9000}]})",
         "out", 1000},
        {R"({"txid":"b","vin":[{"prevout":{"scriptpubkey_address":"bc1qx","value":9000}}],
             "vout":[{"scriptpubkey_address":"bc1qme","value":5000}]})",
         "in", 5000},
        {R"({"txid":"c","vin":[{"prevout":{"scriptpubkey_address":"bc1qx","value":9000}}],
             "vout":[{"scriptpubkey_address":"bc1qy","value":5000}]})",
         "in", 0},
        // A coinbase input has no prevout; the address is compared exactly.
        {R"({"txid":"d","vin":[{"coinbase":"03"}],"vout":[{"scriptpubkey_address":"BC1QME","value":7}]})", "in", 0},
    };
    for (const Case& c : cases) {
        const std::optional<BtcTransactionModel> row = BtcHistoryService::mapTransaction(json(c.tx), kMe);
        // Must be an ASSERT, since the lines below dereference the row.
        ASSERT_TRUE(row.has_value()) << c.tx.constData();
        EXPECT_EQ(row->direction, c.direction) << c.tx.constData();
        EXPECT_EQ(row->amountSats, c.amount) << c.tx.constData();
    }
}

TEST(BitcoinHistoryRows, SumsBeyondTheMoneySupplyRefuseTheRow)
{
    // Thousands of outputs of 21M BTC each would overflow a 64-bit sum.
    constexpr qint64 kSupply = 21'000'000LL * 100'000'000LL;
    auto outputs = [](int count, qint64 value) {
        QJsonArray list;
        for (int i = 0; i < count; ++i) list.append(QJsonObject{{"scriptpubkey_address", "bc1qme"}, {"value", value}});
        return list;
    };
    const QJsonObject hostileOut{{"txid", "x"}, {"vin", QJsonArray()}, {"vout", outputs(5000, kSupply)}};
    EXPECT_EQ(BtcHistoryService::mapTransaction(hostileOut, kMe), std::nullopt);
    QJsonArray inputs;
    // A prevout has the same address and value fields as an output, so the helper serves for both.
    // Two of them sum to 4.2e15, which fits in 64 bits, so the refusal here comes from the supply
    // limit and not from overflow.
    for (const QJsonValue& out : outputs(2, kSupply)) inputs.append(QJsonObject{{"prevout", out}});
    const QJsonObject hostileIn{{"txid", "y"}, {"vin", inputs}, {"vout", QJsonArray()}};
    EXPECT_EQ(BtcHistoryService::mapTransaction(hostileIn, kMe), std::nullopt);

    // Exactly the supply is still a row.
    const QJsonObject whole{{"txid", "z"}, {"vin", QJsonArray()}, {"vout", outputs(1, kSupply)}};
    const auto row = BtcHistoryService::mapTransaction(whole, kMe);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->amountSats, kSupply);
}

class BitcoinHistoryTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        // Without this, a page cached for the same address by an earlier test could be returned
        // and the scripted server never asked.
        NonEvmTransactionHistoryService::clearCacheForTests();
        // The replacement pause finishes at once, so a retried request costs no real waiting time.
        NonEvmRetryExecutor::setPauseForTests([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
    }
    void TearDown() override
    {
        // Removed before the base teardown, so that neither the pause override nor cached pages
        // reach the next test.
        NonEvmRetryExecutor::setPauseForTests(nullptr);
        NonEvmTransactionHistoryService::clearCacheForTests();
        PlatformTest::TearDown();
    }
    // Builds a new client on each call, so a cached page cannot depend on reusing the same client
    // object.
    BtcRpcService rpc() const { return BtcRpcService(server.url().toString(), {}); }
    LocalHttpServer server;
};

// The cut to 40 comes before the filter. Of 62 entries the first 40 are kept, and the two unusable
// ones among them drop out, leaving t0 to t37. Filtering first would have ended at t39.
TEST_F(BitcoinHistoryTest, RowsKeepTheFirstFortyWithATxid)
{
    // One object without a txid and one entry that is no object at all; both are skipped without
    // failing the page.
    QByteArray list = R"([{"vout":[]},"junk")";
    for (int i = 0; i < 60; ++i) list += ",{\"txid\":\"t" + QByteArray::number(i) + "\"}";
    list += "]";
    server.route("GET", "/address/bc1qme/txs", ScriptedResponse::json(list));
    const QList<BtcTransactionModel> rows = await(BtcHistoryService(rpc()).loadHistory(kMe));
    ASSERT_EQ(rows.size(), 38);  // 40 entries, of which two are no transactions
    EXPECT_EQ(rows.first().txid, "t0");
    EXPECT_EQ(rows.last().txid, "t37");
}

TEST_F(BitcoinHistoryTest, ActivityRecordsOfBitcoinTransactions)
{
    const QByteArray txs = R"([
      {"txid":"out1","fee":300,"status":{"confirmed":true,"block_time":1700000000},
       "vin":[{"prevout":{"scriptpubkey_address":"bc1qme","value":9300}}],
       "vout":[{"scriptpubkey_address":"bc1qx","value":7000},{"scriptpubkey_address":"bc1qme","value":2000}]},
      {"txid":"in1","status":{"confirmed":false},
       "vin":[{"prevout":{"scriptpubkey_address":"bc1qsender","value":6000}}],
       "vout":[{"scriptpubkey_address":"bc1qme","value":5000}]},
      {"status":{"confirmed":true}}])";
    server.route("GET", "/address/bc1qme/txs", ScriptedResponse::json(txs));
    const NonEvmHistoryPage page = await(NonEvmTransactionHistoryService().fetchBitcoin(kMe, rpc()));
    EXPECT_FALSE(page.error.has_value());
    // The third entry has no txid and gives no record.
    ASSERT_EQ(page.items.size(), 2);

    const TransactionModel& out = page.items.at(0);
    EXPECT_FALSE(out.isIncoming);
    EXPECT_EQ(out.from, kMe);
    EXPECT_EQ(out.to, "bc1qx");
    // The field holds sats here, and the fee is kept apart: 9300 spent less 2000 returned is 7300,
    // less the 300 fee is 7000. The row mapper tested above leaves the fee inside its amount.
    EXPECT_EQ(out.valueWei, BigInt(7000));
    EXPECT_EQ(out.gasFeeWei, std::optional<BigInt>(BigInt(300)));
    EXPECT_EQ(out.timestamp, std::optional<qint64>(1700000000));
    EXPECT_EQ(out.status, "confirmed");
    EXPECT_EQ(out.chainId, 100001);
    EXPECT_EQ(out.symbol, "BTC");
    EXPECT_EQ(out.tokenDecimals, std::optional<int>(8));

    const TransactionModel& in = page.items.at(1);
    EXPECT_TRUE(in.isIncoming);
    EXPECT_EQ(in.from, "bc1qsender");
    EXPECT_EQ(in.to, kMe);
    EXPECT_EQ(in.valueWei, BigInt(5000));
    EXPECT_EQ(in.status, "pending");
    EXPECT_TRUE(in.isPending);
    // The entry carries no fee, and that stays absent instead of turning into zero.
    EXPECT_FALSE(in.gasFeeWei.has_value());
}

TEST_F(BitcoinHistoryTest, PagesAreCachedForSixtySecondsAndFailuresAreNot)
{
    // Answers are used up in order, one per request, so the value on a page tells which request
    // produced it.
    server.route("GET", "/address/bc1qme/txs", QList<ScriptedResponse>{
        ScriptedResponse::json("{}", 500),
        ScriptedResponse::json(R"([{"txid":"a"}])"),
        ScriptedResponse::json(R"([{"txid":"b"}])"),
    });
    const NonEvmTransactionHistoryService service;
    // If the 500 were retried, the retry would consume the answer with "a" and this page would
    // hold an item.
    const NonEvmHistoryPage failed = await(service.fetchBitcoin(kMe, rpc()));
    EXPECT_TRUE(failed.items.isEmpty());
    EXPECT_EQ(failed.error, std::optional<QString>("Bitcoin request failed during /address/bc1qme/txs."));

    const NonEvmHistoryPage first = await(service.fetchBitcoin(kMe, rpc()));  // the failure was not cached
    ASSERT_EQ(first.items.size(), 1);
    EXPECT_EQ(first.items.at(0).hash, "a");

    // Exactly 60,000 ms after loading, the page still counts as fresh; one more millisecond below
    // makes it stale.
    clock->advance(60'000);
    EXPECT_EQ(await(NonEvmTransactionHistoryService().fetchBitcoin(kMe, rpc())), first);  // shared cache
    EXPECT_EQ(server.requests().size(), 2);

    clock->advance(1);
    const NonEvmHistoryPage refreshed = await(service.fetchBitcoin(kMe, rpc()));
    EXPECT_EQ(refreshed.items.at(0).hash, "b");
    EXPECT_EQ(server.requests().size(), 3);
}

// Unlike an entry without a txid, which is skipped, a fee given as text rejects everything,
// including the valid entry "a". The server answered normally, so the error comes from reading the
// entry.
TEST_F(BitcoinHistoryTest, AFieldOfTheWrongKindFailsTheWholePage)
{
    server.route("GET", "/address/bc1qme/txs", ScriptedResponse::json(R"([{"txid":"a"},{"txid":"b","fee":"300"}])"));
    const NonEvmHistoryPage page = await(NonEvmTransactionHistoryService().fetchBitcoin(kMe, rpc()));
    EXPECT_TRUE(page.items.isEmpty());
    EXPECT_EQ(page.error, std::optional<QString>("Invalid fee in history entry"));
}

TEST_F(BitcoinHistoryTest, FourChainsMergeThroughTheirSources)
{
    server.route("GET", "/address/bc1qme/txs", ScriptedResponse::json(R"([{"txid":"btc1"}])"));
    int solanaCalls = 0;
    // Of the four signatures only s1 becomes a row: the empty one is skipped, s2 throws and s3
    // finds nothing. The page must still carry no error, so one transaction that cannot be loaded
    // does not cost the rest. The lambda holds solanaCalls by reference, so the counter has to
    // outlive the tasks.
    SolanaHistorySource solana{"https://sol.test", [&](QString, int limit) -> QCoro::Task<QJsonArray> {
        ++solanaCalls;
        EXPECT_EQ(limit, 25);
        co_return QJsonDocument::fromJson(R"([{"signature":"s1"},{"signature":""},{"signature":"s2"},{"signature":"s3"}])").array();
    }, [](QString signature) -> QCoro::Task<std::optional<QJsonObject>> {
        if (signature == "s2") throw StateError("Solana getTransaction failed");
        if (signature == "s3") co_return std::nullopt;
        // The token amount is about 1.2e20, beyond even an unsigned 64-bit integer, so it has to
        // be read from its text as a big integer. The decimals arrive as text too.
        co_return json(R"({"blockTime":5,"meta":{"err":{"x":1},"fee":5000},"transaction":{"message":{"instructions":[
            {"program":"spl-token","parsed":{"type":"transferChecked","info":{"source":"A","destination":"B","mint":"M",
             "tokenAmount":{"amount":"123456789012345678901","decimals":"6"}}}}]}}})");
    }};
    SuiHistorySource sui{"https://sui.test", [](QString, int) -> QCoro::Task<QList<SuiHistoryEntry>> {
        // The set beside the JSON records which lookups found the transaction, here both the
        // received and the sent one.
        co_return QList<SuiHistoryEntry>{
            {json(R"({"digest":"d1","timestampMs":"1700000000999","effects":{"status":{"status":"success"}}})"), {"in", "out"}}};
    }};
    // The contract call names no amount, which must read as zero, and its "revert" result must
    // read as failed.
    TronHistorySource tron{"https://tron.test", [](QString, int) -> QCoro::Task<QJsonArray> {
        co_return QJsonDocument::fromJson(R"([{"txID":"t1","block_timestamp":1700000000123,"ret":[{"contractRet":"revert"}],
            "raw_data":{"contract":[{"type":"TriggerSmartContract","parameter":{"value":{"owner_address":"TO",
            "contract_address":"TC"}}}]}}])").array();
    }};

    const NonEvmTransactionHistoryService service;
    QList<TransactionModel> merged;
    for (int round = 0; round < 2; ++round) {  // the second round comes from the cache
        merged.clear();
        // All four loads are created before the first is awaited, so they can overlap. The merged
        // order comes from the await loop instead, which is why the fixed indexes below hold:
        // Bitcoin, Solana, Sui, Tron.
        auto b = service.fetchBitcoin(kMe, rpc());
        auto s = service.fetchSolana("W", solana);
        auto u = service.fetchSui("0xme", sui);
        auto t = service.fetchTron("TME", tron);
        for (auto* task : {&b, &s, &u, &t}) {
            // Tasks can be moved but not copied, and each is awaited once.
            const NonEvmHistoryPage page = await(std::move(*task));
            EXPECT_FALSE(page.error.has_value());
            merged += page.items;
        }
    }
    // Two rounds but one call to the source and one request to the explorer, so the second round
    // was served from the cache.
    EXPECT_EQ(solanaCalls, 1);
    EXPECT_EQ(server.requests().size(), 1);
    ASSERT_EQ(merged.size(), 4);

    const TransactionModel& spl = merged.at(1);
    EXPECT_EQ(spl.hash, "s1");
    EXPECT_EQ(spl.symbol, "SPL");
    EXPECT_EQ(spl.tokenDecimals, std::optional<int>(6));
    EXPECT_EQ(spl.tokenAddress, std::optional<QString>("M"));
    EXPECT_EQ(spl.valueWei, *parseBigIntDecimal(u"123456789012345678901"));
    EXPECT_EQ(spl.status, "failed");
    // A failed transaction still paid its fee, so the fee is kept.
    EXPECT_EQ(spl.gasFeeWei, std::optional<BigInt>(BigInt(5000)));

    const TransactionModel& suiTx = merged.at(2);
    EXPECT_FALSE(suiTx.isIncoming);  // found as sent and received: sent
    EXPECT_EQ(suiTx.from, "0xme");
    // The source gives milliseconds as text, and 1700000000999 is cut down to whole seconds, not
    // rounded up.
    EXPECT_EQ(suiTx.timestamp, std::optional<qint64>(1700000000));
    EXPECT_EQ(suiTx.status, "confirmed");

    const TransactionModel& trc20 = merged.at(3);
    EXPECT_EQ(trc20.symbol, "TRC20");
    EXPECT_EQ(trc20.valueWei, BigInt(0));
    EXPECT_EQ(trc20.tokenAddress, std::optional<QString>("TC"));
    EXPECT_EQ(trc20.status, "failed");
    EXPECT_EQ(trc20.chainId, 100004);
}

} // namespace

namespace {

// Runs the same mapping through the real JSON-RPC client, which has to list signatures and then
// fetch each transaction.
TEST_F(BitcoinHistoryTest, SolanaHistoryThroughItsRpcClient)
{
    LocalHttpServer solana;
    // Both calls are POSTs to one address, so the handler tells them apart by method name. It
    // echoes the request's id because a JSON-RPC answer is matched to its call by that id.
    solana.route("POST", "*", [](const RecordedRequest& request) {
        const QJsonObject call = QJsonDocument::fromJson(request.body).object();
        const QByteArray id = QByteArray::number(call.value("id").toInteger());
        if (call.value("method").toString() == "getSignaturesForAddress")
            return ScriptedResponse::json(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":[{"signature":"s1"}]})");
        return ScriptedResponse::json(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"blockTime":7,"meta":{"fee":5000},
            "transaction":{"message":{"instructions":[{"program":"system","parsed":{"type":"transfer",
            "info":{"source":"X","destination":"W","lamports":2500}}}]}}}})");
    });
    const NonEvmHistoryPage page =
        await(NonEvmTransactionHistoryService().fetchSolana("W", SolanaRpcService(solana.url().toString(), {})));
    // The streamed text is evaluated only when the assertion fails, so the error is not
    // dereferenced while it is empty.
    ASSERT_FALSE(page.error.has_value()) << page.error->toStdString();
    ASSERT_EQ(page.items.size(), 1);
    const TransactionModel& tx = page.items.at(0);
    EXPECT_EQ(tx.hash, "s1");
    // W is the transfer's destination, which makes it incoming. The 2500 lamports stay in the
    // smallest unit, with 9 decimals to scale them.
    EXPECT_TRUE(tx.isIncoming);
    EXPECT_EQ(tx.from, "X");
    EXPECT_EQ(tx.valueWei, BigInt(2500));
    EXPECT_EQ(tx.symbol, "SOL");
    EXPECT_EQ(tx.tokenDecimals, std::optional<int>(9));
    EXPECT_EQ(tx.status, "confirmed");
    EXPECT_EQ(tx.chainId, 100002);
}

} // namespace

namespace {

TEST_F(BitcoinHistoryTest, TronAndSuiHistoryThroughTheirClients)
{
    LocalHttpServer tron;
    // The trailing wildcard lets the route match whatever the client appends to the path.
    tron.route("GET", "/v1/accounts/TME/transactions*", ScriptedResponse::json(R"({"data":[
        {"txID":"t1","block_timestamp":1700000000999,"ret":[{"contractRet":"SUCCESS"}],
         "raw_data":{"contract":[{"type":"TransferContract","parameter":{"value":{"owner_address":"TX",
         "to_address":"TME","amount":1500000}}}]}}]})"));
    const NonEvmHistoryPage tronPage =
        await(NonEvmTransactionHistoryService().fetchTron("TME", TronRpcService(tron.url().toString(), {})));
    ASSERT_FALSE(tronPage.error.has_value()) << tronPage.error->toStdString();
    ASSERT_EQ(tronPage.items.size(), 1);
    EXPECT_EQ(tronPage.items.at(0).symbol, "TRX");
    // Stays in the smallest unit: 1500000 with 6 decimals is 1.5 TRX.
    EXPECT_EQ(tronPage.items.at(0).valueWei, BigInt(1500000));
    EXPECT_EQ(tronPage.items.at(0).tokenDecimals, std::optional<int>(6));
    EXPECT_TRUE(tronPage.items.at(0).isIncoming);
    EXPECT_EQ(tronPage.items.at(0).timestamp, std::optional<qint64>(1700000000));

    LocalHttpServer sui;
    // The history takes two queries, one by sender and one for received transactions. This handler
    // gives d1 to both and d2 only to the second.
    sui.route("POST", "*", [](const RecordedRequest& request) {
        const QJsonObject call = QJsonDocument::fromJson(request.body).object();
        const QByteArray id = QByteArray::number(call.value("id").toInteger());
        // Searches the serialised parameters as text, so it does not matter how deeply the filter
        // is nested.
        const bool sent = QJsonDocument(call.value("params").toArray()).toJson().contains("FromAddress");
        const QByteArray data = sent ? R"([{"digest":"d1","timestampMs":"2000","effects":{"status":{"status":"success"}}}])"
                                     : R"([{"digest":"d1","timestampMs":"2000","effects":{"status":{"status":"success"}}},
                                          {"digest":"d2","timestampMs":"1000","effects":{"status":{"status":"failure"}}}])";
        return ScriptedResponse::json(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"data":)" + data + "}}");
    });
    const NonEvmHistoryPage suiPage =
        await(NonEvmTransactionHistoryService().fetchSui("0xme", SuiRpcService(sui.url().toString(), {})));
    ASSERT_FALSE(suiPage.error.has_value()) << suiPage.error->toStdString();
    // Three entries arrive but d1 is in both answers, so it must be merged into one row. The newer
    // d1, at 2000 ms, comes before d2 at 1000 ms.
    ASSERT_EQ(suiPage.items.size(), 2);
    EXPECT_FALSE(suiPage.items.at(0).isIncoming);  // sent and received: sent
    EXPECT_TRUE(suiPage.items.at(1).isIncoming);
    EXPECT_EQ(suiPage.items.at(1).status, "failed");
    EXPECT_EQ(suiPage.items.at(1).to, "0xme");
}

} // namespace
