// Activity history of wallet state: the stored list, an Etherscan-v2 stand-in on a loopback
// server that fails the way explorers do, the merge and what is saved.
#include "state/wallet_provider.h"

#include "core/chain_registry.h"
#include "core/chains.h"
#include "core/config/api_key_repository.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "core/non_evm/non_evm_transaction_history_service.h"
#include "core/transaction_service.h"
#include "state/transaction_history_merge.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"
#include "support/wallet_provider_refresh_test_access.h"
#include "support/wallet_provider_test_access.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::LocalHttpServer;
using test::RecordedRequest;
using test::ScriptedResponse;
using test::spinUntil;

// Mixed case on purpose of comparison: record() and nativeRow() use the lower-case form, so the
// tests also cover one account written in two ways.
const QString kAddress = QStringLiteral("0x5A0b54D5dc17e0AadC383d2db43B0a0D3E029c4c");
const QString kOther = QStringLiteral("0x3f5ce5fbfe3e9af3971dd833d26ba9b5c936f0be");
// Compared as exact text with historyError(), so a change of the wording in the provider must be
// repeated here.
const QString kUnavailable = QStringLiteral("Unable to load transaction history. Please try again.");
const QString kPhrase = QStringLiteral("myth like bonus scare over problem client lizard pioneer submit female collect");

// Writes n in hexadecimal, padded with zeros to 64 digits, so hashOf(10) ends in "0a". Different
// small numbers give different hashes of the usual length.
QString hashOf(int n)
{
    return QStringLiteral("0x%1").arg(n, 64, 16, QLatin1Char('0'));
}

// The number n sets both the hash and the value in wei, so a record can be told by either. The
// sender is the wallet's own account, which keeps the record inside the account filter.
TransactionModel record(int n, std::optional<qint64> timestamp, qint64 chainId = 1)
{
    TransactionModel tx;
    tx.hash = hashOf(n);
    tx.from = kAddress.toLower();
    tx.to = kOther;
    tx.valueWei = BigInt(n);
    tx.timestamp = timestamp;
    tx.chainId = chainId;
    tx.status = QStringLiteral("confirmed");
    return tx;
}

// Numbers are written as strings, the way Etherscan sends them. A record without a timestamp
// becomes "0", and an unmined one has an empty block number and receipt status.
QJsonObject nativeRow(const TransactionModel& tx, bool mined = true)
{
    QJsonObject row{{"hash", tx.hash},
                    {"from", tx.from.toLower()},
                    {"to", tx.to.toLower()},
                    {"value", QString::fromStdString(tx.valueWei.str())},
                    {"timeStamp", QString::number(tx.timestamp.value_or(0))},
                    {"nonce", "7"},
                    {"gas", "21000"},
                    {"gasPrice", "1000000000"},
                    {"gasUsed", "21000"},
                    {"isError", "0"}};
    row.insert("blockNumber", mined ? "100" : "");
    row.insert("txreceipt_status", mined ? "1" : "");
    return row;
}

// An empty list gets status "0" with "No transactions found" and an array as its result. That is
// an answer with no rows, unlike the refusals further down, which carry "NOTOK" and a string.
QByteArray answerOf(const QJsonArray& rows)
{
    return QJsonDocument(QJsonObject{{"status", rows.isEmpty() ? "0" : "1"},
                                     {"message", rows.isEmpty() ? "No transactions found" : "OK"},
                                     {"result", rows}})
        .toJson(QJsonDocument::Compact);
}

/// Etherscan v2 on a loopback server: `answer` decides per chain, action and address; unset,
/// every action reports no transactions.
class ExplorerStandIn {
public:
    // Looked up on every request, so a test can replace it between loads. Whatever it captures by
    // reference must live until the last request has been answered.
    std::function<ScriptedResponse(qint64 chainId, const QString& action, const QString& address)> answer;

    ExplorerStandIn()
    {
        // The handler holds this, so the object must stay where it was built. The address is
        // lowered before it reaches the callback, so callbacks see one spelling.
        server.route("GET", QStringLiteral("/v2/api"), [this](const RecordedRequest& request) {
            const qint64 chainId = request.query.queryItemValue(QStringLiteral("chainid")).toLongLong();
            const QString action = request.query.queryItemValue(QStringLiteral("action"));
            const QString address = request.query.queryItemValue(QStringLiteral("address")).toLower();
            if (answer) return answer(chainId, action, address);
            return ScriptedResponse::json(answerOf({}));
        });
    }
    ExplorerEndpoints endpoints() const
    {
        ExplorerEndpoints endpoints;
        endpoints.etherscan = server.url();
        // Emptied so that a default address does not stay in place next to the loopback one.
        endpoints.alchemy.clear();
        return endpoints;
    }
    // Lists each chain once, by its first request, because a chain is asked for several actions.
    // Requests of different chains overlap, so callers sort the result before comparing.
    QList<qint64> chainIdsAsked() const
    {
        QList<qint64> ids;
        for (const RecordedRequest& request : server.requestsTo(QStringLiteral("/v2/api"))) {
            const qint64 id = request.query.queryItemValue(QStringLiteral("chainid")).toLongLong();
            if (!ids.contains(id)) ids.append(id);
        }
        return ids;
    }
    // Counts single requests and not chains. The tests use the first one as the sign that a load
    // has reached the network.
    qsizetype requestCount() const { return server.requestsTo(QStringLiteral("/v2/api")).size(); }

    // Declared last, so it is destroyed first, and the callback is still there for as long as the
    // server exists.
    LocalHttpServer server;
};

QList<qint64> chainIdsOf(const QList<ChainModel>& chains)
{
    QList<qint64> ids;
    for (const ChainModel& chain : chains) ids.append(chain.chainId);
    return ids;
}

QStringList hashesOf(const QList<TransactionModel>& records)
{
    QStringList hashes;
    for (const TransactionModel& tx : records) hashes.append(tx.hash);
    return hashes;
}

class WalletProviderHistoryTest : public test::PlatformTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because the lines below use its prefs and clock. The
        // registry and the caches are shared by the whole process, so they are reset before the
        // wallet is built on them.
        PlatformTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        // Endpoint validation counts as just done, so an unlock probes no public node.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        ApiKeyRepository::resetCacheForTesting();
        NonEvmTransactionHistoryService::clearCacheForTests();
        // Replaces the wait between retries with a coroutine that finishes at once, so failing
        // non-EVM endpoints do not slow the tests down.
        NonEvmRetryExecutor::setPauseForTests([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        wallet = std::make_unique<WalletProvider>();
        // The bootstrap starts with the object; let it settle before the test sets state.
        EXPECT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
        // Set before the unlock, so a request that follows it already goes to the loopback server.
        access().setExplorerEndpoints(explorer.endpoints());
        // Well above the 100 to 250 ms delays used below, so a slow answer counts as late and not
        // as failed.
        access().setExplorerTimeout(2000ms);
        access().unlockAs(kAddress);
    }
    void TearDown() override
    {
        // The wallet goes first, while the hooks and shared instances it works with are still in
        // place.
        wallet.reset();
        NonEvmRetryExecutor::setPauseForTests(nullptr);
        NonEvmTransactionHistoryService::clearCacheForTests();
        ApiKeyRepository::resetCacheForTesting();
        ChainRegistry::resetInstanceForTests();
        PlatformTest::TearDown();
    }
    WalletProviderRefreshTestAccess access() { return {*wallet}; }
    // Puts the key straight into the fixture's secure store. It must run before the load that
    // should ask the explorers; tests that skip it run without a key.
    void withExplorerKey() { secureStore->items().insert(QStringLiteral("wallet.api_key.etherscan"), QStringLiteral("test-key")); }
    // Saves through the wallet's own transaction service and waits for it, so a load started next
    // finds the records.
    void store(const QList<TransactionModel>& records)
    {
        await(access().transactionService().saveLocalTransactions(records));
    }
    // Reads the saved list, not the one in memory, so tests can check what is shown and what is
    // kept separately.
    QList<TransactionModel> stored() { return await(access().transactionService().loadLocalTransactions()); }

    // Declared before the wallet, so the server outlives it even if TearDown() has not reset the
    // pointer.
    ExplorerStandIn explorer;
    std::unique_ptr<WalletProvider> wallet;
};

// ---- the merge -------------------------------------------------------------------------------

TEST_F(WalletProviderHistoryTest, MergeKeepsTheWalletsBookkeepingAndTheExplorersView)
{
    // Same hash as the explorer's record below, but with the fields that only the sending wallet
    // knows. It is also marked as dropped, to show that a confirmation takes that mark away.
    TransactionModel pending = record(1, 1'700'000'000);
    pending.isPending = true;
    pending.status = QStringLiteral("pending");
    pending.nonce = 41;
    pending.maxFeePerGasWei = BigInt(50);
    pending.maxPriorityFeePerGasWei = BigInt(2);
    pending.replacementOfHash = hashOf(9);
    pending.traceId = QStringLiteral("send-1");
    pending.isDropped = true;

    TransactionModel confirmed = record(1, 1'700'000'100);
    confirmed.status = QStringLiteral("confirmed");
    confirmed.blockNumber = 100;
    confirmed.gasUsed = BigInt(21000);
    confirmed.nonce = 99;  // an explorer's nonce never overrides the wallet's
    confirmed.transferType = QStringLiteral("native");

    // The stored record is the first argument and the fresh one the second. Status, block, gas
    // used and timestamp come from the second; nonce 41, the fee caps and the replacement link
    // stay from the first.
    const TransactionModel merged = history::mergeTransactionRecords(pending, confirmed);
    EXPECT_EQ(merged.status, QStringLiteral("confirmed"));
    EXPECT_FALSE(merged.isPending);
    EXPECT_EQ(merged.blockNumber, 100);
    EXPECT_EQ(merged.gasUsed, BigInt(21000));
    EXPECT_EQ(merged.timestamp, 1'700'000'100);
    EXPECT_EQ(merged.nonce, 41);
    EXPECT_EQ(merged.maxFeePerGasWei, BigInt(50));
    EXPECT_EQ(merged.maxPriorityFeePerGasWei, BigInt(2));
    EXPECT_EQ(merged.replacementOfHash, hashOf(9));
    EXPECT_EQ(merged.traceId, QStringLiteral("send-1"));  // the explorer has none
    EXPECT_EQ(merged.transferType, QStringLiteral("native"));
    EXPECT_FALSE(merged.isDropped);

    // Both inputs have isPending set, yet the merged record is not pending: the final status
    // "replaced" wins over an explorer that still lists the transaction as pending, and the link
    // to hash 2 is kept.
    TransactionModel replaced = pending;
    replaced.status = QStringLiteral("replaced");
    replaced.replacedByHash = hashOf(2);
    TransactionModel stillPending = confirmed;
    stillPending.status = QStringLiteral("pending");
    stillPending.isPending = true;
    const TransactionModel kept = history::mergeTransactionRecords(replaced, stillPending);
    EXPECT_EQ(kept.status, QStringLiteral("replaced"));
    EXPECT_FALSE(kept.isPending);
    EXPECT_EQ(kept.replacedByHash, hashOf(2));
}

TEST_F(WalletProviderHistoryTest, OneHashStandsForSeveralTransfers)
{
    TransactionModel native = record(1, 100);
    // Shares the hash with the native transfer; the token address is what makes it a separate
    // entry.
    TransactionModel token = native;
    token.tokenAddress = QStringLiteral("0xDAC17F958D2EE523A2206206994597C13D831EC7");
    token.valueWei = BigInt(2'500'000);
    TransactionModel internalA = native;
    internalA.transferType = QStringLiteral("Internal");
    internalA.traceId = QStringLiteral("0-1");
    // Differs from internalA only in its trace id, so that id must be part of what identifies an
    // internal transfer.
    TransactionModel internalB = internalA;
    internalB.traceId = QStringLiteral("0-2");

    // One record plus four makes five, and the repeated internalB falls away, which leaves native,
    // token and two internal transfers.
    const QList<TransactionModel> merged = history::mergeHistory({native}, {token, internalA, internalB, internalB}, {});
    EXPECT_EQ(merged.size(), 4);
    // The same token transfer from another source merges instead of doubling.
    TransactionModel tokenAgain = token;
    tokenAgain.tokenAddress = token.tokenAddress->toLower();
    // toUpper() also turns the prefix into "0X", so it is put back. Only the case of the hex
    // digits then differs, and that must not create a fifth entry.
    tokenAgain.from = tokenAgain.from.toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x"));
    EXPECT_EQ(history::mergeHistory(merged, {tokenAgain}, {}).size(), 4);
}

TEST_F(WalletProviderHistoryTest, TheStoredCapKeepsTheNewestAndEveryPendingRecord)
{
    struct Case {
        const char* name;
        bool oldestPending;
        qsizetype storedCount;
    };
    // The cap is 150 and each case stores 151 records. Settled, the oldest one is cut; still
    // pending, it is kept on top of the cap, because dropping it would lose track of an unfinished
    // send.
    for (const Case& c : {Case{"all settled", false, 150}, Case{"oldest still pending", true, 151}}) {
        SCOPED_TRACE(c.name);
        QList<TransactionModel> records;
        // Hash 1 is the oldest and hash 151 the newest. They are stored oldest first, so the load
        // has to sort them before it can cut the right one.
        for (int i = 0; i < 151; ++i) records.append(record(i + 1, 1'700'000'000 + i));
        if (c.oldestPending) {
            records.first().isPending = true;
            records.first().status = QStringLiteral("pending");
        }
        store(records);
        await(wallet->loadTransactionHistory());
        // All 151 are shown, so store() did not cut the list. The cap takes effect only when the
        // load saves it again.
        EXPECT_EQ(wallet->transactions().size(), 151);
        EXPECT_EQ(wallet->transactions().first().hash, hashOf(151));  // newest first
        const QList<TransactionModel> saved = stored();
        EXPECT_EQ(saved.size(), c.storedCount);
        EXPECT_EQ(saved.first().hash, hashOf(151));
        EXPECT_EQ(saved.contains(records.first()), c.oldestPending);
        // Index 0 holds hash 151, so index 149, the last place within the cap, holds hash 2. In
        // the pending case hash 1 follows at index 150.
        EXPECT_EQ(saved.at(149).hash, hashOf(2));
    }
}

TEST_F(WalletProviderHistoryTest, TheStoredListShowsAtOnceDeduplicatedAndInHistoryOrder)
{
    TransactionModel older = record(1, 100);
    // Has no timestamp, so it must end up last although it is stored first.
    TransactionModel undated = record(2, std::nullopt);
    TransactionModel newer = record(3, 300);
    TransactionModel newerAgain = newer;
    // Same hash as the record before it but later in the list, so its status is the one that must
    // survive the deduplication.
    newerAgain.status = QStringLiteral("failed");
    store({undated, older, newer, newerAgain});
    explorer.answer = [](qint64, const QString&, const QString&) {
        ScriptedResponse late = ScriptedResponse::json(answerOf({}));
        // Keeps the load open long enough to look at the wallet's state in the middle of it.
        late.delayMs = 100;
        return late;
    };
    withExplorerKey();
    // Held and not awaited here, so the checks below run while the load is in progress. The task
    // is awaited at the end, before the test leaves its scope.
    auto load = wallet->loadTransactionHistory();
    ASSERT_TRUE(spinUntil([&] { return explorer.requestCount() > 0; }));
    EXPECT_TRUE(wallet->isLoadingHistory());
    // A second load meanwhile returns at once.
    await(wallet->loadTransactionHistory());
    EXPECT_TRUE(wallet->isLoadingHistory());
    // Four records become three: time 300, time 100, then the undated one. No explorer has
    // answered yet, so this list comes from storage alone.
    EXPECT_EQ(hashesOf(wallet->transactions()), (QStringList{hashOf(3), hashOf(1), hashOf(2)}));
    EXPECT_EQ(wallet->transactions().first().status, QStringLiteral("failed"));
    await(std::move(load));
    EXPECT_FALSE(wallet->isLoadingHistory());
    EXPECT_EQ(wallet->historyError(), std::nullopt);
}

// ---- explorer chains -------------------------------------------------------------------------

TEST_F(WalletProviderHistoryTest, ExplorerChainsInTheirOrderWithAndWithoutKeys)
{
    // The selected chain moves to the front and the rest keep their fixed order. Without keys only
    // the selected chain and chain 1 remain, so 56 gives two entries and 1 gives one.
    access().selectChainInPlace(*Chains::tryByChainId(56));
    EXPECT_EQ(chainIdsOf(access().explorerChainList(true)), (QList<qint64>{56, 1, 137, 42161, 8453, 10}));
    EXPECT_EQ(chainIdsOf(access().explorerChainList(false)), (QList<qint64>{56, 1}));
    access().selectChainInPlace(*Chains::tryByChainId(1));
    EXPECT_EQ(chainIdsOf(access().explorerChainList(true)), (QList<qint64>{1, 56, 137, 42161, 8453, 10}));
    EXPECT_EQ(chainIdsOf(access().explorerChainList(false)), (QList<qint64>{1}));

    // With a key every chain is asked at once; one row each, all of one second, so the history
    // keeps the order in which the chains' pages were joined.
    access().selectChainInPlace(*Chains::tryByChainId(56));
    withExplorerKey();
    explorer.answer = [](qint64 chainId, const QString& action, const QString&) {
        // Only txlist returns a row. If the other actions did too, a chain would contribute more
        // than its one record.
        if (action != QLatin1String("txlist")) return ScriptedResponse::json(answerOf({}));
        // The chain id doubles as the record number, so the list of hashes below reads as the list
        // of chains.
        return ScriptedResponse::json(answerOf({nativeRow(record(int(chainId), 1'700'000'000, chainId))}));
    };
    await(wallet->loadTransactionHistory());
    QList<qint64> asked = explorer.chainIdsAsked();
    // The requests go out together and may arrive in any order, so only the set of chains is
    // checked here.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (QList<qint64>{1, 10, 56, 137, 8453, 42161}));
    EXPECT_EQ(hashesOf(wallet->transactions()),
              (QStringList{hashOf(56), hashOf(1), hashOf(137), hashOf(42161), hashOf(8453), hashOf(10)}));
    EXPECT_EQ(wallet->historyError(), std::nullopt);
}

TEST_F(WalletProviderHistoryTest, WithoutKeysNoExplorerIsAskedAndThatIsNoError)
{
    store({record(1, 100)});
    await(wallet->loadTransactionHistory());
    // The load asked nobody, which differs from asking and failing: the stored record stays and no
    // error text appears.
    EXPECT_EQ(explorer.requestCount(), 0);
    EXPECT_EQ(wallet->historyError(), std::nullopt);
    EXPECT_EQ(wallet->transactions().size(), 1);
}

TEST_F(WalletProviderHistoryTest, EveryChainFailingKeepsTheStoredRecordsWithTheErrorText)
{
    struct Case {
        const char* name;
        ScriptedResponse response;
        bool failed = true;
    };
    // An otherwise valid, empty answer padded with 8 MiB plus 4096 bytes of spaces, so nothing but
    // its size can make it fail.
    ScriptedResponse huge = ScriptedResponse::json("{\"status\":\"1\",\"message\":\"OK\",\"result\":[" +
                                                   QByteArray((8 << 20) + 4096, ' ') + "]}");
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    const QList<Case> cases{
        {"rate limit", ScriptedResponse::json(R"({"status":"0","message":"NOTOK","result":"Max rate limit reached"})")},
        {"HTTP 429", ScriptedResponse::text("Too Many Requests", 429)},
        // The explorer service reads a 200 answer that is no JSON object as no rows: nothing is
        // lost, and no chain counts as failed.
        {"malformed", ScriptedResponse::text("<html><body>Bad gateway</body></html>", 200), false},
        {"huge", huge},
        {"dropped", dropped},
    };
    withExplorerKey();
    // Already newest first, so the shown and saved lists can be compared with it directly.
    const QList<TransactionModel> records{record(1, 200), record(2, 100)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(records);
        // Copied and captured by value, because the callback stays installed after this pass of
        // the loop has ended.
        const ScriptedResponse response = c.response;
        explorer.answer = [response](qint64, const QString& action, const QString&) {
            // One huge action per chain is enough to fail it; the others refuse.
            if (response.body.size() > (1 << 20) && action != QLatin1String("txlist"))
                return ScriptedResponse::json(R"({"status":"0","message":"NOTOK","result":"Invalid API Key"})");
            return response;
        };
        await(wallet->loadTransactionHistory());
        EXPECT_EQ(wallet->historyError(), c.failed ? std::optional<QString>(kUnavailable) : std::nullopt);
        // Compares whole records, so a failed load may neither lose one nor change a field in it.
        EXPECT_EQ(wallet->transactions(), records);
        EXPECT_EQ(stored(), records);
        EXPECT_FALSE(wallet->isLoadingHistory());
    }

    // One chain answering is enough: no error text.
    explorer.answer = [](qint64 chainId, const QString& action, const QString&) {
        // Even chain 137 answers only this one action; its others get 429 like every other chain.
        // The single row is still merged with the two stored records, and that is enough for no
        // error.
        if (chainId == 137 && action == QLatin1String("txlist"))
            return ScriptedResponse::json(answerOf({nativeRow(record(3, 300, 137))}));
        return ScriptedResponse::text("Too Many Requests", 429);
    };
    await(wallet->loadTransactionHistory());
    EXPECT_EQ(wallet->historyError(), std::nullopt);
    EXPECT_EQ(hashesOf(wallet->transactions()), (QStringList{hashOf(3), hashOf(1), hashOf(2)}));
}

// ---- concurrent writers and changed selections -------------------------------------------

TEST_F(WalletProviderHistoryTest, ARecordWrittenWhileTheExplorerIsAskedSurvivesTheSave)
{
    withExplorerKey();
    store({record(1, 100)});
    explorer.answer = [](qint64 chainId, const QString& action, const QString&) {
        ScriptedResponse response = ScriptedResponse::json(
            chainId == 1 && action == QLatin1String("txlist") ? answerOf({nativeRow(record(2, 200))}) : answerOf({}));
        // Every answer is held back for 150 ms, which leaves room to write a record while the load
        // waits.
        response.delayMs = 150;
        return response;
    };
    auto load = wallet->loadTransactionHistory();
    ASSERT_TRUE(spinUntil([&] { return explorer.requestCount() > 0; }));
    // A send records its pending record through the one writer while the pages are on the way.
    TransactionModel sent = record(3, 300);
    // Written after the load has begun asking, so it is not among the records the load started
    // with.
    sent.isPending = true;
    sent.status = QStringLiteral("pending");
    // The callback gets the current list and returns the new one, so the write builds on what is
    // stored at that moment. The record is captured by value because the callback runs inside a
    // coroutine.
    await(access().transactionService().updateLocalTransactions([sent](QList<TransactionModel> list) {
        list.prepend(sent);
        return list;
    }));
    await(std::move(load));
    // Hash 3 comes from the concurrent write, 2 from the explorer and 1 from the earlier store. A
    // load that saved only its own copy would wipe out hash 3.
    EXPECT_EQ(hashesOf(stored()), (QStringList{hashOf(3), hashOf(2), hashOf(1)}));
    EXPECT_EQ(hashesOf(wallet->transactions()), (QStringList{hashOf(3), hashOf(2), hashOf(1)}));
}

TEST_F(WalletProviderHistoryTest, ALaggingAnswerForAnEarlierSelectionIsDropped)
{
    struct Case {
        const char* name;
        bool switchAccount;
    };
    // Contains digits only, so lowering it changes nothing and it can be compared directly with
    // the sender further down.
    const QString next = QStringLiteral("0x1111111111111111111111111111111111111111");
    for (const Case& c : {Case{"chain switch", false}, Case{"account switch", true}}) {
        SCOPED_TRACE(c.name);
        // SetUp() runs once for both cases, so the stored list, the cache and the recorded
        // requests are cleared by hand for each.
        store({});
        NonEvmTransactionHistoryService::clearCacheForTests();
        explorer.server.clearRequests();
        withExplorerKey();
        int chainOneAnswers = 0;
        // The first round is slow and answers a record that the later round no longer has.
        explorer.answer = [&](qint64 chainId, const QString& action, const QString& address) {
            if (chainId != 1 || action != QLatin1String("txlist")) return ScriptedResponse::json(answerOf({}));
            // The first answer for chain 1 carries hash 10 and each later one hash 20, so the hash
            // tells which round a shown record came from.
            TransactionModel row = record(++chainOneAnswers == 1 ? 10 : 20, 1'700'000'000);
            // The row names the account that was asked for, so the sender shows whether the later
            // round used the new address.
            row.from = address;
            ScriptedResponse response = ScriptedResponse::json(answerOf({nativeRow(row)}));
            if (chainOneAnswers == 1) response.delayMs = 250;
            return response;
        };
        auto load = wallet->loadTransactionHistory();
        // Waits for the counter and not for just any request: the outdated answer must already be
        // chosen, and still held back for its 250 ms, when the selection changes.
        ASSERT_TRUE(spinUntil([&] { return chainOneAnswers == 1; }));
        if (c.switchAccount) {
            access().switchAddressInPlace(next);
        } else {
            access().selectChainInPlace(*Chains::tryByChainId(137));
        }
        await(std::move(load));
        // Hash 10 must be missing from both the shown and the saved list; a leftover on disk would
        // return with the next load. Chain 1 is asked again even with 137 selected, since a key
        // opens every chain.
        EXPECT_EQ(hashesOf(wallet->transactions()), QStringList{hashOf(20)});
        EXPECT_EQ(hashesOf(stored()), QStringList{hashOf(20)});
        EXPECT_EQ(wallet->transactions().first().from, c.switchAccount ? next : kAddress.toLower());
        EXPECT_FALSE(wallet->isLoadingHistory());
        // Puts the account and chain back, so the second case starts from the same selection as
        // the first.
        access().switchAddressInPlace(kAddress);
        access().selectChainInPlace(*Chains::tryByChainId(1));
    }
}

// ---- non-EVM pages ---------------------------------------------------------------------------

TEST_F(WalletProviderHistoryTest, AFailingBitcoinPageWhileSolanaAnsweredGivesNoErrorText)
{
    LocalHttpServer nodes;
    ChainRegistry& registry = ChainRegistry::instance();
    // One loopback server plays four networks, told apart by path prefix, so each family can fail
    // or answer by itself.
    registry.setBuiltInEndpoints(ChainFamily::bitcoin, {nodes.url(QStringLiteral("/btc")).toString(), {}});
    registry.setBuiltInEndpoints(ChainFamily::solana, {nodes.url(QStringLiteral("/sol")).toString(), {}});
    registry.setBuiltInEndpoints(ChainFamily::tron, {nodes.url(QStringLiteral("/tron")).toString(), {}});
    registry.setBuiltInEndpoints(ChainFamily::sui, {nodes.url(QStringLiteral("/sui")).toString(), {}});
    await(VaultService().storeMnemonic(SecretBytes(QByteArrayView(kPhrase.toLatin1()))));
    // Accounts 0 and 1 of the same phrase become sender and receiver of the prepared transfer, so
    // the answer matches addresses the derivation really gives.
    const QString solana = SolanaWalletService().deriveFromMnemonic(kPhrase, 0).publicKey;
    const QString other = SolanaWalletService().deriveFromMnemonic(kPhrase, 1).publicKey;

    // Captured by reference in the Solana route, so changing it later makes the same route fail.
    bool solanaAnswers = true;
    nodes.route("GET", QStringLiteral("/btc/*"), ScriptedResponse::text("Service Unavailable", 503));
    nodes.route("POST", QStringLiteral("/tron*"), ScriptedResponse::text("Too Many Requests", 429));
    nodes.route("POST", QStringLiteral("/sui*"), ScriptedResponse::text("Bad Gateway", 502));
    nodes.route("GET", QStringLiteral("/tron*"), ScriptedResponse::text("Too Many Requests", 429));
    nodes.route("POST", QStringLiteral("/sol*"), [&](const RecordedRequest& request) {
        if (!solanaAnswers) return ScriptedResponse::text("Service Unavailable", 503);
        const QJsonObject call = QJsonDocument::fromJson(request.body).object();
        // Sent back unchanged, because a JSON-RPC response must carry the id of its request.
        const QJsonValue id = call.value(QStringLiteral("id"));
        const QString method = call.value(QStringLiteral("method")).toString();
        QJsonValue result;
        if (method == QLatin1String("getSignaturesForAddress")) {
            // The signature here is the one the getTransaction answer carries, and the expected
            // hash of the merged record.
            result = QJsonArray{QJsonObject{{"signature", "5sig"}, {"slot", 1}, {"blockTime", 1717000000}}};
        } else if (method == QLatin1String("getTransaction")) {
            const auto key = [](const QString& pubkey, bool signer) {
                return QJsonObject{{"pubkey", pubkey}, {"signer", signer}, {"writable", true}, {"source", "transaction"}};
            };
            const QJsonObject transfer{{"parsed", QJsonObject{{"info", QJsonObject{{"source", solana}, {"destination", other}, {"lamports", 5000}}},
                                                            {"type", "transfer"}}},
                                       {"program", "system"},
                                       {"programId", "11111111111111111111111111111111"}};
            // Balances follow the order of accountKeys. The sender falls from 20000 to 10000,
            // which is 5000 sent plus 5000 fee; the receiver rises from 0 to 5000; the program's
            // own entry stays at 1. A null err marks success.
            result = QJsonObject{
                {"blockTime", 1717000000},
                {"slot", 1},
                {"meta", QJsonObject{{"err", QJsonValue()}, {"fee", 5000}, {"preBalances", QJsonArray{20000, 0, 1}},
                                     {"postBalances", QJsonArray{10000, 5000, 1}}, {"preTokenBalances", QJsonArray{}},
                                     {"postTokenBalances", QJsonArray{}}, {"innerInstructions", QJsonArray{}}}},
                {"transaction", QJsonObject{{"message", QJsonObject{{"accountKeys", QJsonArray{key(solana, true), key(other, false),
                                                                                              key("11111111111111111111111111111111", false)}},
                                                                   {"instructions", QJsonArray{transfer}}}},
                                            {"signatures", QJsonArray{"5sig"}}}}};
        } else {
            return ScriptedResponse::json(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found"}})");
        }
        return ScriptedResponse::json(QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}})
                                          .toJson(QJsonDocument::Compact));
    });

    await(wallet->loadTransactionHistory());
    EXPECT_EQ(wallet->historyError(), std::nullopt);
    ASSERT_EQ(wallet->transactions().size(), 1);
    EXPECT_EQ(wallet->transactions().first().hash, QStringLiteral("5sig"));
    EXPECT_EQ(wallet->transactions().first().chainId, PseudoChainId::solana);
    // Shows that Bitcoin was really asked; without this, the missing error text would prove
    // nothing.
    EXPECT_FALSE(nodes.requestsTo(QStringLiteral("/btc/*")).isEmpty());

    // Every page failing with nothing merged says so; with stored records it does not.
    store({});
    // Cleared so the pages are asked again and the Solana record from the first load cannot come
    // back from the cache.
    NonEvmTransactionHistoryService::clearCacheForTests();
    solanaAnswers = false;
    await(wallet->loadTransactionHistory());
    EXPECT_EQ(wallet->historyError(), kUnavailable);
    EXPECT_TRUE(wallet->transactions().isEmpty());
    // One stored record is enough to suppress the text here. Explorer chains behave differently:
    // when all of them fail, the text appears even with records stored.
    store({record(1, 100)});
    NonEvmTransactionHistoryService::clearCacheForTests();
    await(wallet->loadTransactionHistory());
    EXPECT_EQ(wallet->historyError(), std::nullopt);
}

// ---- the two views -------------------------------------------------------------------------

TEST_F(WalletProviderHistoryTest, TheViewsFilterByFamilyChainAndAccount)
{
    TransactionModel solana = record(1, 500, PseudoChainId::solana);
    // Neither side is the wallet's address, yet the record must stay in the full list: the account
    // filter applies to EVM records only.
    solana.from = QStringLiteral("Sol1111");
    solana.to = QStringLiteral("Sol2222");
    TransactionModel mine = record(2, 400, 1);
    TransactionModel received = record(3, 300, 1);
    received.from = kOther;
    received.to = kAddress;  // checksummed, still the current account's
    TransactionModel otherAccount = record(4, 600, 1);
    // Neither sent nor received by the current account, so it is the one record hidden while an
    // address is set.
    otherAccount.from = kOther;
    otherAccount.to = QStringLiteral("0x2222222222222222222222222222222222222222");
    TransactionModel otherChain = record(5, 200, 137);
    // Passed out of time order, so the expected lists also show that the views sort newest first.
    access().setTransactions({mine, otherAccount, solana, received, otherChain});

    // Hash 5 belongs to the account but sits on chain 137, so it is in the full list and missing
    // from the view of chain 1.
    EXPECT_EQ(hashesOf(wallet->allTransactions()), (QStringList{hashOf(1), hashOf(2), hashOf(3), hashOf(5)}));
    EXPECT_EQ(hashesOf(wallet->currentAccountTransactions()), (QStringList{hashOf(2), hashOf(3)}));

    access().selectChainInPlace(wallet->chainModelForChainId(PseudoChainId::solana));
    EXPECT_EQ(hashesOf(wallet->currentAccountTransactions()), QStringList{hashOf(1)});

    // Locked without an address: every record of every account, but no EVM chain's view.
    WalletProviderTestAccess{*wallet}.setAddress(std::nullopt);
    // With no address to compare, the full list stops filtering and hash 4 appears as well.
    EXPECT_EQ(wallet->allTransactions().size(), 5);
    EXPECT_EQ(hashesOf(wallet->currentAccountTransactions()), QStringList{hashOf(1)});
    access().selectChainInPlace(*Chains::tryByChainId(1));
    // An EVM chain's view needs an address to match, so without one it is empty and does not fall
    // back to showing everything.
    EXPECT_TRUE(wallet->currentAccountTransactions().isEmpty());
}

} // namespace
} // namespace corvane
