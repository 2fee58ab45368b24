// Activity history, token approvals and a full refresh pass of wallet state against a real
// local node with chain id 1 (selected through a custom network of id 1, since the explorers
// serve no 1337), with an Etherscan-v2 stand-in whose rows are built from the node's receipts.
#include "support/build_paths.h"
#include "core/chain_registry.h"
#include "core/config/api_key_repository.h"
#include "core/repositories/wallet_preferences_repository.h"
#include "core/nft_service.h"
#include "core/non_evm/non_evm_transaction_history_service.h"
#include "local_evm_node.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/fake_clock.h"
#include "support/fault_injecting_rpc_proxy.h"
#include "support/local_http_server.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "support/wallet_provider_refresh_test_access.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Runs history loading, approval scans and a full refresh pass against a node and checks what
// wallet state holds afterwards. The wallet reaches the node through a fault-injecting proxy,
// while the tests' own transactions and look-ups go past it, so calls counted or failed at the
// proxy are the wallet's. A local HTTP server answers explorer queries from `rows`. A test first
// sends its transactions, then builds rows from their receipts, and only then starts a load and
// compares the outcome.
const QString kRecipient = QStringLiteral("0x1111111111111111111111111111111111111111");
// The two spenders the tests approve, both among those the approval scan looks up by itself. They
// stay in lower case because a result's spenderAddress is compared with the text as it stands.
const QString kV3Router = QStringLiteral("0xe592427a0aece92de3edee1f18e0157c05861564");
const QString kUniversalRouter = QStringLiteral("0xef1c6e67703c7bd7107eed8303fbe6ec2554bf6b");

// str() with the hex flag gives bare digits, so the prefix is added here: 2'000'000'000 becomes
// 0x77359400, and zero becomes 0x0.
QString hexOf(const BigInt& value)
{
    return QStringLiteral("0x") + QString::fromStdString(value.str(0, std::ios_base::hex));
}

// Turns the node's hex quantities into the decimal text an explorer row uses: 0x5208 becomes
// 21000. Text that does not parse as hex counts as 0.
QString decimalOf(const QJsonValue& hexValue)
{
    return QString::fromStdString(parseBigIntHex(hexValue.toString()).value_or(BigInt(0)).str());
}

// No rows is an ordinary answer and not a failure: the status is "0", yet the result is still an
// array, just an empty one.
QByteArray explorerAnswer(const QJsonArray& rows)
{
    return QJsonDocument(QJsonObject{{"status", rows.isEmpty() ? "0" : "1"},
                                     {"message", rows.isEmpty() ? "No transactions found" : "OK"},
                                     {"result", rows}})
        .toJson(QJsonDocument::Compact);
}

class WalletProviderRefreshLocalNodeTest : public LocalEvmNodeTest {
protected:
    // gtest calls this once before the suite's first test, so the node is started per suite and
    // not per test.
    static void SetUpTestSuite() { startNode(1); }

    void SetUp() override
    {
        LocalEvmNodeTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prefs = std::make_shared<MemoryPreferencesStore>();
        PreferencesStore::install(prefs);
        secureStore = std::make_shared<MemorySecureStore>();
        SecureStore::install(secureStore);
        Clock::install(std::make_shared<FakeClock>());
        ChainRegistry::resetInstanceForTests();
        // These caches are static and outlive the fixture; without clearing, a test could be
        // served what an earlier one left behind. TearDown() clears them again.
        ApiKeyRepository::resetCacheForTesting();
        NonEvmTransactionHistoryService::clearCacheForTests();
        NftService::clearCache();
        // No indexer outside this machine is asked.
        NftService::Settings nftSettings = NftService::builtInSettings();
        nftSettings.moralisBase = indexers.url();
        nftSettings.heliusRpc = indexers.url(QStringLiteral("/helius/"));
        for (auto it = nftSettings.reservoirBases.begin(); it != nftSettings.reservoirBases.end(); ++it)
            it.value() = indexers.url(QStringLiteral("/reservoir"));
        NftService::setSettings(nftSettings);
        // Written straight into the memory store before the wallet exists, so the key is there
        // from the bootstrap on.
        secureStore->items().insert(QStringLiteral("wallet.api_key.etherscan"), QStringLiteral("test-key"));

        // Rows and delay are looked up when a request arrives, so a test can set them after
        // SetUp(). Chains other than 1 get an empty list; otherwise a history load that asks
        // several chains would receive the same rows from each. An action without an entry in
        // `rows` also gives an empty list.
        explorer.route("GET", QStringLiteral("/v2/api"), [this](const RecordedRequest& request) {
            const qint64 chainId = request.query.queryItemValue(QStringLiteral("chainid")).toLongLong();
            const QString action = request.query.queryItemValue(QStringLiteral("action"));
            ScriptedResponse response = ScriptedResponse::json(explorerAnswer(chainId == 1 ? rows.value(action) : QJsonArray{}));
            response.delayMs = explorerDelayMs;
            return response;
        });

        proxy = std::make_unique<FaultInjectingRpcProxy>(QUrl(node->url()));
        WalletProvider::Options options;
        // Pauses of one millisecond keep the test with rate-limited reads from sitting through
        // real retry delays.
        options.rpcTuning = [](RpcService& rpc) {
            rpc.readRetryPolicy = {2, std::chrono::milliseconds(1), std::chrono::milliseconds(1), 0.0};
        };
        // Balances belong to another area: the pass runs without them here.
        options.guardedLoadHook = [this](QString label, std::function<QCoro::Task<void>()> load) -> QCoro::Task<void> {
            // Recorded before the skip below, so "balances" shows up in the order of the pass
            // although its load never runs here.
            passLoads.append(label);
            if (label == QLatin1String("balances") || label == QLatin1String("token discovery")) co_return;
            // `load` is a by-value parameter and `run` a local, so both live in this coroutine's
            // frame until the awaited work is done. A lambda coroutine reads its captures from the
            // closure, which therefore has to outlive the task.
            QCoro::Task<void> run = load();
            co_await std::move(run);
        };
        wallet = std::make_unique<WalletProvider>(std::move(options));
        // The bootstrap starts with the object; let it settle before the test sets state.
        EXPECT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
        // A custom network with id 1 takes the place of the built-in Ethereum entry, so the wallet
        // believes it is on mainnet while its requests go to the proxy.
        ChainModel chain;
        chain.chainId = 1;
        chain.name = QStringLiteral("Local mainnet");
        chain.symbol = QStringLiteral("ETH");
        chain.rpcUrl = proxy->url();
        chain.explorerUrl = QStringLiteral("https://scan.local.example");
        await(wallet->addOrUpdateCustomNetwork(chain));
        await(wallet->switchChainModel(wallet->chainModelForChainId(1)));
        // Fatal on purpose: if the wallet were not reading through the proxy, the call counts
        // would prove nothing and the injected faults would not reach it.
        ASSERT_EQ(wallet->rpc()->activeRpcUrl(), proxy->url());
        // The secure store holds neither phrase nor private key, so the bootstrap finds no
        // account. The one set here is the account send() uses as sender, which makes the
        // transactions the wallet's own.
        access().unlockAs(account());
        access().setExplorerEndpoints(ExplorerEndpoints{explorer.url(), {}});
        access().setExplorerTimeout(5000ms);
    }
    void TearDown() override
    {
        // The wallet is destroyed before the proxy it talks to, and both before the stores and the
        // clock are taken away.
        wallet.reset();
        proxy.reset();
        NftService::resetSettingsForTesting();
        NftService::clearCache();
        ApiKeyRepository::resetCacheForTesting();
        NonEvmTransactionHistoryService::clearCacheForTests();
        ChainRegistry::resetInstanceForTests();
        uninstallSecureStoreWhenIdle();
        PreferencesStore::install(nullptr);
        Clock::reset();
        LocalEvmNodeTest::TearDown();
    }
    WalletProviderRefreshTestAccess access() { return {*wallet}; }

    QString account()
    {
        const QJsonValue accounts = await(service->rawRequest(QStringLiteral("eth_accounts")));
        return accounts.toArray().at(0).toString();
    }
    // Has the node sign with its unlocked first account and fetches the receipt straight away,
    // which relies on the node having mined the transaction by the time it returns the hash. Any
    // sender or fee already in `transaction` is overwritten; a gas limit is kept.
    QString send(QJsonObject transaction)
    {
        transaction.insert("from", account());
        // A 40 gwei cap and a 2 gwei tip. pendingRecordOf() repeats both figures, so keep the two
        // places equal.
        transaction.insert("maxFeePerGas", hexOf(BigInt(40'000'000'000)));
        transaction.insert("maxPriorityFeePerGas", hexOf(BigInt(2'000'000'000)));
        // 0x30000 is 196,608 gas, enough for the transfers and approvals here; deploy() brings its
        // own limit of 0x200000, or 2,097,152.
        if (!transaction.contains("gas")) transaction.insert("gas", "0x30000");
        const QString hash = await(service->rawRequest(QStringLiteral("eth_sendTransaction"), {transaction})).toString();
        const auto receipt = await(service->getTransactionReceipt(hash));
        // ASSERT_ macros need a void function, so a failed transaction is reported with its hash
        // and the test carries on.
        EXPECT_TRUE(receipt && receipt->succeeded == true) << hash.toStdString();
        return hash;
    }
    /// Stores `tokens` as chain 1's tracked set, which every approval scan covers together with
    /// the chain's default token; that one gets the code of `codeOf` here, so its allowances read
    /// (as 0) as they would on the real chain.
    void track(const QStringList& tokens, const QString& codeOf)
    {
        await(WalletPreferencesRepository().saveTrackedTokenAddresses({{1, tokens}}));
        // eth_getCode returns the runtime code a deployment left on chain, not the creation code
        // that deploy() sends. Runtime code is what has to be placed at an existing address.
        const QJsonValue code = await(service->rawRequest(QStringLiteral("eth_getCode"), {codeOf, QStringLiteral("latest")}));
        await(service->rawRequest(QStringLiteral("evm_setAccountCode"), {*WalletProvider::defaultTokenForChain(1), code}));
    }
    // Sends the file's hex text as data without a "to", which makes the transaction a contract
    // creation, and returns the new address from the receipt. Without one the result is an empty
    // string, which a caller can assert on. The text is trimmed because a trailing newline is not
    // valid hex.
    QString deploy(const char* file)
    {
        QFile code((corvane::test::testDataDir() + QStringLiteral("/")) + QLatin1String(file));
        EXPECT_TRUE(code.open(QIODevice::ReadOnly)) << file;
        QJsonObject transaction{{"data", QString::fromLatin1(code.readAll()).trimmed()}, {"gas", "0x200000"}};
        const QString hash = send(transaction);
        const auto receipt = await(service->getTransactionReceipt(hash));
        return receipt && receipt->contractAddress ? *receipt->contractAddress : QString();
    }
    static QString hexData(const QByteArray& data) { return QStringLiteral("0x") + QString::fromLatin1(data.toHex()); }

    // The explorer's native row of a mined transaction, from the node's own records; `mined`
    // false is a lagging explorer that still shows it pending.
    QJsonObject nativeRowOf(const QString& hash, bool mined = true)
    {
        const QJsonObject tx = await(service->rawRequest(QStringLiteral("eth_getTransactionByHash"), {hash})).toObject();
        const auto receipt = await(service->getTransactionReceipt(hash));
        // Neither the transaction nor the receipt is used for the time; it comes from the block.
        // The `false` asks for transaction hashes in place of full transaction objects.
        const QJsonObject block =
            await(service->rawRequest(QStringLiteral("eth_getBlockByNumber"), {tx.value("blockNumber"), false})).toObject();
        // The transaction must have been mined on the node in either case, because gas price and
        // gas used are read from its receipt. With `mined` false just the block number and
        // txreceipt_status are left empty.
        return QJsonObject{{"blockNumber", mined ? QString::number(*receipt->blockNumber) : QString()},
                           {"timeStamp", decimalOf(block.value("timestamp"))},
                           {"hash", hash},
                           {"nonce", decimalOf(tx.value("nonce"))},
                           {"from", tx.value("from").toString().toLower()},
                           {"to", tx.value("to").toString().toLower()},
                           {"value", decimalOf(tx.value("value"))},
                           {"gas", decimalOf(tx.value("gas"))},
                           {"gasPrice", decimalOf(receipt->raw.value("effectiveGasPrice"))},
                           {"gasUsed", QString::fromStdString(receipt->gasUsed->str())},
                           {"isError", "0"},
                           {"txreceipt_status", mined ? "1" : ""}};
    }
    // The explorer's token row of a token transfer to `to` of `amount`.
    QJsonObject tokenRowOf(const QString& hash, const QString& token, const QString& to, const BigInt& amount)
    {
        // Starts from the native row so that hash, block, nonce and sender agree. Recipient and
        // value have to be replaced: on chain the transaction goes to the contract and its value
        // is in wei, while a token row names the receiver and the token amount. With 6 decimals,
        // 2'500'000 means 2.5 tokens.
        QJsonObject row = nativeRowOf(hash);
        row.insert("contractAddress", token.toLower());
        row.insert("to", to.toLower());
        row.insert("value", QString::fromStdString(amount.str()));
        row.insert("tokenName", "Six Decimal Token");
        row.insert("tokenSymbol", "SIX");
        row.insert("tokenDecimal", "6");
        return row;
    }
    // The pending record the wallet writes when it broadcasts `hash`.
    TransactionModel pendingRecordOf(const QString& hash, const QJsonObject& row)
    {
        TransactionModel record;
        record.hash = hash;
        record.from = row.value("from").toString();
        record.to = row.value("to").toString();
        record.valueWei = parseBigIntDecimal(row.value("value").toString()).value_or(BigInt(0));
        // Five seconds before the block's time, as a broadcast comes before mining. The record and
        // the explorer's row thus never share a timestamp, and the merge has to match them by
        // something else.
        record.timestamp = row.value("timeStamp").toString().toLongLong() - 5;
        record.isPending = true;
        record.status = QStringLiteral("pending");
        record.chainId = 1;
        record.nonce = row.value("nonce").toString().toLongLong();
        record.maxFeePerGasWei = BigInt(40'000'000'000);
        record.maxPriorityFeePerGasWei = BigInt(2'000'000'000);
        // No explorer row has such a field, so finding it in a merged entry proves that the
        // wallet's own record went into it.
        record.traceId = QStringLiteral("send-") + hash.right(6);
        return record;
    }
    // Returns a list because one hash may stand for several entries, such as a token transfer and
    // the ether sent with it. Case is ignored since the sources may write the hash differently.
    QList<TransactionModel> entriesOf(const QString& hash) const
    {
        QList<TransactionModel> found;
        for (const TransactionModel& tx : wallet->transactions())
            if (tx.hash.compare(hash, Qt::CaseInsensitive) == 0) found.append(tx);
        return found;
    }
    // Reads the saved list back through the service, separately from the list the wallet holds in
    // memory.
    QList<TransactionModel> stored() { return await(access().transactionService().loadLocalTransactions()); }

    std::shared_ptr<MemoryPreferencesStore> prefs;
    std::shared_ptr<MemorySecureStore> secureStore;
    LocalHttpServer explorer;
    LocalHttpServer indexers;
    QHash<QString, QJsonArray> rows;  // action → chain 1's rows
    // Holds back each explorer answer. The 200 ms one test sets stay far below the 5000 ms
    // explorer timeout from SetUp().
    int explorerDelayMs = 0;
    std::unique_ptr<FaultInjectingRpcProxy> proxy;
    // Load labels in the order the hook received them, with the skipped ones included.
    QStringList passLoads;
    std::unique_ptr<WalletProvider> wallet;
};

TEST_F(WalletProviderRefreshLocalNodeTest, HistoryMergesTheWalletsRecordsOfRealSendsWithTheExplorersCopies)
{
    // A native send, recorded pending by the wallet, and mined.
    const QString sent = send({{"to", kRecipient}, {"value", hexOf(BigInt(1'000'000'000'000'000))}});
    const QJsonObject sentRow = nativeRowOf(sent);
    const TransactionModel sentRecord = pendingRecordOf(sent, sentRow);

    // One transaction that both pays the token contract and moves tokens: two transfers.
    const QString token = deploy("six_decimal_erc20.hex");
    ASSERT_FALSE(token.isEmpty());
    const BigInt amount(2'500'000);
    // Ether and calldata travel in one call, so the same hash belongs in both the "txlist" and the
    // "tokentx" rows.
    const QString both = send({{"to", token},
                               {"value", hexOf(BigInt(100'000'000'000'000))},
                               {"data", hexData(RpcService::encodeErc20TransferData(amount, kRecipient, token))}});
    EXPECT_EQ(await(wallet->rpc()->getTokenBalance(token, kRecipient)).value, amount);

    // A send the wallet saw replaced, which a lagging explorer still lists as pending.
    const QString replacedHash = send({{"to", kRecipient}, {"value", "0x1"}});
    // On the node this transaction was mined; it is the record that says replaced and the row,
    // built with `mined` false, that says pending. The merge therefore has to choose between two
    // unconfirmed views.
    TransactionModel replaced = pendingRecordOf(replacedHash, nativeRowOf(replacedHash));
    replaced.isPending = false;
    replaced.status = QStringLiteral("replaced");
    replaced.replacedByHash = sent;

    rows.insert("txlist", QJsonArray{sentRow, nativeRowOf(both), nativeRowOf(replacedHash, false)});
    rows.insert("tokentx", QJsonArray{tokenRowOf(both, token, kRecipient, amount)});
    // Has to be stored before the load, which merges these records with the explorer's rows.
    await(access().transactionService().saveLocalTransactions({sentRecord, replaced}));

    await(wallet->loadTransactionHistory());
    EXPECT_EQ(wallet->historyError(), std::nullopt);

    // The pending record and the explorer's copy are one entry: the chain's view with the
    // wallet's bookkeeping.
    const QList<TransactionModel> sentEntries = entriesOf(sent);
    ASSERT_EQ(sentEntries.size(), 1);
    const TransactionModel& merged = sentEntries.first();
    EXPECT_EQ(merged.status, QStringLiteral("confirmed"));
    EXPECT_FALSE(merged.isPending);
    EXPECT_EQ(merged.blockNumber, sentRow.value("blockNumber").toString().toLongLong());
    // 21000 gas is the fixed cost of a plain ether transfer without calldata. The pending record
    // has no such figure, so it comes from the explorer's side.
    EXPECT_EQ(merged.gasUsed, BigInt(21000));
    EXPECT_EQ(merged.nonce, sentRecord.nonce);
    EXPECT_EQ(merged.maxFeePerGasWei, sentRecord.maxFeePerGasWei);
    EXPECT_EQ(merged.maxPriorityFeePerGasWei, sentRecord.maxPriorityFeePerGasWei);
    EXPECT_EQ(merged.traceId, sentRecord.traceId);

    // Replaced stays replaced, and not pending.
    const QList<TransactionModel> replacedEntries = entriesOf(replacedHash);
    ASSERT_EQ(replacedEntries.size(), 1);
    EXPECT_EQ(replacedEntries.first().status, QStringLiteral("replaced"));
    EXPECT_FALSE(replacedEntries.first().isPending);
    EXPECT_EQ(replacedEntries.first().replacedByHash, sent);

    // The token transfer and the native value of one hash stay two entries.
    const QList<TransactionModel> bothEntries = entriesOf(both);
    ASSERT_EQ(bothEntries.size(), 2);
    // The order of two entries with the same hash is not part of the check, so the token address
    // decides which is which.
    const bool firstIsToken = bothEntries.at(0).tokenAddress.has_value();
    const TransactionModel& tokenEntry = bothEntries.at(firstIsToken ? 0 : 1);
    const TransactionModel& nativeEntry = bothEntries.at(firstIsToken ? 1 : 0);
    EXPECT_EQ(tokenEntry.tokenAddress->toLower(), token.toLower());
    EXPECT_EQ(tokenEntry.valueWei, amount);
    EXPECT_EQ(tokenEntry.symbol, QStringLiteral("SIX"));
    EXPECT_EQ(nativeEntry.valueWei, BigInt(100'000'000'000'000));

    // One entry each for the plain and the replaced send, two for the combined one: 1 + 1 + 2 = 4.
    // The two local records were merged into their rows and add nothing.
    EXPECT_EQ(wallet->transactions().size(), 4);
    EXPECT_EQ(stored(), wallet->transactions());
    // The custom chain 1 first, then the other explorer chains; 1 is asked once.
    QList<qint64> asked;
    for (const RecordedRequest& request : explorer.requestsTo(QStringLiteral("/v2/api")))
        asked.append(request.query.queryItemValue(QStringLiteral("chainid")).toLongLong());
    EXPECT_EQ(asked.count(1), 3);  // one request per action
    // The set ignores order and repeats and shows only which chains were asked; the count above is
    // what would catch chain 1 being queried twice.
    EXPECT_EQ(QSet<qint64>(asked.begin(), asked.end()), (QSet<qint64>{1, 56, 137, 42161, 8453, 10}));
}

TEST_F(WalletProviderRefreshLocalNodeTest, ASendRecordedWhileTheExplorerIsAskedSurvivesTheMerge)
{
    const QString earlier = send({{"to", kRecipient}, {"value", "0x2"}});
    rows.insert("txlist", QJsonArray{nativeRowOf(earlier)});
    explorerDelayMs = 200;
    // A QCoro task starts running when it is called, so the load is under way before it is
    // awaited. Waiting for the first explorer request places the new send after the question and,
    // thanks to the delay, ahead of the answer.
    auto load = wallet->loadTransactionHistory();
    ASSERT_TRUE(spinUntil([&] { return !explorer.requests().isEmpty(); }));

    // A real send is broadcast and recorded through the one writer meanwhile.
    const QString later = send({{"to", kRecipient}, {"value", "0x3"}});
    const TransactionModel record = pendingRecordOf(later, nativeRowOf(later));
    // Passes a change to apply to the stored list instead of a complete new list, so the record is
    // added to whatever is stored at that moment.
    await(access().transactionService().updateLocalTransactions([record](QList<TransactionModel> list) {
        list.prepend(record);
        return list;
    }));
    await(std::move(load));

    EXPECT_EQ(entriesOf(later).size(), 1);
    // The explorer's rows never mention this hash, so nothing confirms it and the record must come
    // through the merge still pending.
    EXPECT_TRUE(entriesOf(later).first().isPending);
    EXPECT_EQ(entriesOf(earlier).size(), 1);
    QStringList storedHashes;
    for (const TransactionModel& tx : stored()) storedHashes.append(tx.hash.toLower());
    EXPECT_TRUE(storedHashes.contains(later.toLower()));
    EXPECT_TRUE(storedHashes.contains(earlier.toLower()));
}

TEST_F(WalletProviderRefreshLocalNodeTest, ApprovalsOfTheKnownRoutersOnDeployedTokens)
{
    const QString first = deploy("six_decimal_erc20.hex");
    const QString second = deploy("six_decimal_erc20.hex");
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    // 2^256 - 1, the largest uint256, is the customary value for an approval without limit.
    const BigInt unlimited = (BigInt(1) << 256) - 1;
    send({{"to", first}, {"data", hexData(RpcService::encodeErc20ApproveData(BigInt(1'000), kV3Router, first))}});
    send({{"to", second}, {"data", hexData(RpcService::encodeErc20ApproveData(BigInt(2'000), kUniversalRouter, second))}});

    const auto row = [](const QString& address, const char* symbol) {
        TokenModel token;
        token.address = address;
        token.symbol = QLatin1String(symbol);
        token.decimals = 6;
        return token;
    };
    // The native coin has no allowance to read. It is in the list to show that the scan passes
    // over it: the six calls counted below leave no room for it.
    TokenModel native = row(QStringLiteral("0x0000000000000000000000000000000000000000"), "ETH");
    native.isNative = true;
    track({first, second}, first);
    const QString defaultToken = *WalletProvider::defaultTokenForChain(1);
    access().setTokens({native, row(first, "ONE"), row(second, "TWO"), row(defaultToken, "USDC")});

    const int callsBefore = proxy->received(QStringLiteral("eth_call"));
    await(wallet->loadTokenApprovals());
    // Two tracked tokens and the default one, two routers each; the rows need no metadata.
    EXPECT_EQ(proxy->received(QStringLiteral("eth_call")) - callsBefore, 6);
    // Of the six reads only two find an allowance; the four zeros are left out. Larger amounts
    // come first, so 2'000 on the second token precedes 1'000 on the first, against the order in
    // which they were tracked.
    ASSERT_EQ(wallet->tokenApprovals().size(), 2);
    EXPECT_EQ(wallet->tokenApprovals().at(0).token.address, second);
    EXPECT_EQ(wallet->tokenApprovals().at(0).allowance, BigInt(2'000));
    EXPECT_EQ(wallet->tokenApprovals().at(0).spenderLabel, QStringLiteral("Uniswap Universal Router"));
    EXPECT_EQ(wallet->tokenApprovals().at(1).allowance, BigInt(1'000));
    EXPECT_EQ(wallet->tokenApprovals().at(1).spenderAddress, kV3Router);
    EXPECT_FALSE(wallet->tokenApprovalsIncomplete());

    // An unlimited allowance sorts before every finite one.
    send({{"to", first}, {"data", hexData(RpcService::encodeErc20ApproveData(unlimited, kUniversalRouter, first))}});
    await(wallet->loadTokenApprovals());
    // The earlier two approvals remain and the new one joins them: unlimited, then 2'000, then
    // 1'000.
    ASSERT_EQ(wallet->tokenApprovals().size(), 3);
    EXPECT_TRUE(wallet->tokenApprovals().at(0).isUnlimited());
    EXPECT_EQ(wallet->tokenApprovals().at(0).token.address, first);

    // A rate-limited read is no approval, but the list says it is incomplete.
    proxy->setRule([second](const QString& method, const QJsonObject& request, int) {
        const QJsonObject call = request.value("params").toArray().first().toObject();
        if (method == QLatin1String("eth_call") && call.value("to").toString().compare(second, Qt::CaseInsensitive) == 0)
            return ProxyAction::http(429, "Too Many Requests", "text/plain");
        return ProxyAction::forward();
    });
    await(wallet->loadTokenApprovals());
    EXPECT_TRUE(wallet->tokenApprovalsIncomplete());
    EXPECT_TRUE(wallet->refreshHadError());
    // What stays is the first token's unlimited and 1'000 allowances. The second token's 2'000,
    // found by the previous scan, is not carried over when its read fails.
    ASSERT_EQ(wallet->tokenApprovals().size(), 2);  // the first token's two
    proxy->setRule({});

    // A chain outside the router table makes no read at all.
    access().selectChainInPlace(wallet->chainModelForChainId(43114));
    const int callsOn43114 = proxy->received(QStringLiteral("eth_call"));
    await(wallet->loadTokenApprovals());
    EXPECT_EQ(proxy->received(QStringLiteral("eth_call")), callsOn43114);
    // The chain 1 approvals must be gone as well: the list is emptied even though nothing was read
    // to replace it.
    EXPECT_TRUE(wallet->tokenApprovals().isEmpty());
}

TEST_F(WalletProviderRefreshLocalNodeTest, AFullPassLoadsHistoryApprovalsAndNftsBehindBalances)
{
    const QString sent = send({{"to", kRecipient}, {"value", "0x5"}});
    rows.insert("txlist", QJsonArray{nativeRowOf(sent)});
    const QString token = deploy("six_decimal_erc20.hex");
    send({{"to", token}, {"data", hexData(RpcService::encodeErc20ApproveData(BigInt(9), kV3Router, token))}});
    TokenModel row;
    row.address = token;
    row.symbol = QStringLiteral("SIX");
    row.decimals = 6;
    // The new token serves as its own code source, so the default token answers allowance reads
    // too and the scan has no failed call.
    track({token}, token);
    access().setTokens({row});

    await(wallet->refreshWalletData(false));
    // Compares the first four labels only, so loads the pass starts later do not matter.
    // "balances" has to lead, and the other three follow in this order.
    EXPECT_EQ(passLoads.mid(0, 4), (QStringList{QStringLiteral("balances"), QStringLiteral("nfts"),
                                                QStringLiteral("transaction history"), QStringLiteral("token approvals")}));
    // The three background loads finish after the pass.
    ASSERT_TRUE(spinUntil([&] { return !wallet->isLoadingHistory() && !wallet->tokenApprovals().isEmpty(); }));
    EXPECT_EQ(entriesOf(sent).size(), 1);
    EXPECT_EQ(wallet->tokenApprovals().first().allowance, BigInt(9));
    EXPECT_TRUE(wallet->nfts().isEmpty());  // no indexer key: nothing found, nothing asked outside
    EXPECT_EQ(wallet->dataState(), WalletDataState::loaded);
    EXPECT_FALSE(wallet->isRefreshingData());
}

} // namespace
} // namespace corvane::test
