/*
 * Exercises HomeMultiChainBalanceAggregator end to end against loopback HTTP servers, so that its
 * address lookup, node reads, pricing, 75-second reuse and persisted cache run as they would in
 * the app. A typical test changes a fixture member such as `lamports`, `prices` or `btcSummary`,
 * calls `load`, and compares the returned map with what the servers recorded and what the
 * preferences hold. The route handlers read those members when a request arrives, so a change
 * between two loads shows up only if the aggregator really asks again. Time moves only when a test
 * advances the fake clock, which makes entry ages exact to the microsecond. The later table tests
 * call the static helpers directly, and the last test checks the JSON form of a single balance
 * without the fixture.
 */
#include "core/bitcoin/btc_wallet_service.h"
#include "core/chain_registry.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "core/portfolio/home_multichain_balance_aggregator.h"
#include "core/solana/solana_wallet_service.h"
#include "core/sui/sui_wallet_service.h"
#include "core/tron/tron_wallet_service.h"
#include "core/vault_service.h"
#include "platform/http_client.h"
#include "utils/errors.h"

#include "price_test_support.h"

#include <QJsonDocument>
#include <cmath>
#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

// The public BIP-39 test phrase. Its last word carries the checksum: with a twelfth "abandon" in
// place of "about" the phrase is refused, which AddressResolutionTable uses.
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// A valid secp256k1 key that stands for a wallet imported from an EVM private key.
constexpr const char* kEvmKey = "0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
// Passed to the aggregator as the ETH address. The /eth handler answers the same balance for any
// address, and `askedAddress` has no ETH branch, so no test here checks which address the ETH read
// named.
constexpr const char* kEvmAddress = "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23";

// The order matters: tests compare `result.keys()` with this list, so it must match the order in
// which the aggregator returns its coins.
const QStringList kSymbols{"ETH", "SOL", "BTC", "SUI", "TRX"};

// The view points into a temporary UTF-8 buffer that lives until the end of the return expression,
// which covers the constructor call.
SecretBytes secret(const QString& text) { return SecretBytes(QByteArrayView(text.toUtf8())); }

// Answers with id 1 whatever id the request carried, unlike the /eth handler, which echoes it.
// Used for the Solana and Sui replies.
QByteArray rpcResult(const QJsonValue& value)
{
    return jsonBytes(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", value}});
}

/// Stand-ins for one node per chain family on one loopback server, each under its own
/// path, answering the balances below; and CoinGecko answering `prices` in `priceCurrency`.
class HomeBalancesTest : public PriceTest {
protected:
    // The base SetUp runs first because the routes below need the servers it prepares. The
    // registry is a process-wide singleton, so it is reset here to keep endpoints set by an
    // earlier test from leaking into this one.
    void SetUp() override
    {
        PriceTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        // Retries finish without waiting: the replacement pause is a coroutine that returns at
        // once. Otherwise the tests with failing nodes would sit through real delays.
        NonEvmRetryExecutor::setPauseForTests([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        nodes.route("POST", "/eth", [this](const RecordedRequest& r) {
            const QJsonObject call = QJsonDocument::fromJson(r.body).object();
            // Any other method gets the JSON-RPC "method not found" error under the request's own
            // id. `readCounts` leaves such calls out, so they don't disturb the expected counts.
            if (call.value("method").toString() != "eth_getBalance") {
                return ScriptedResponse::json(jsonBytes(QJsonObject{
                    {"jsonrpc", "2.0"}, {"id", call.value("id")}, {"error", QJsonObject{{"code", -32601}, {"message", "no"}}}}));
            }
            return ScriptedResponse::json(jsonBytes(QJsonObject{{"jsonrpc", "2.0"}, {"id", call.value("id")}, {"result", weiHex}}));
        });
        nodes.route("POST", "/sol", [this](const RecordedRequest&) {
            return ScriptedResponse::json(rpcResult(QJsonObject{{"context", QJsonObject{{"slot", 1}}}, {"value", lamports}}));
        });
        // The wildcard accepts any address; `askedAddress` later recovers it from the recorded
        // path.
        nodes.route("GET", "/btc/address/*", [this](const RecordedRequest&) { return ScriptedResponse::json(jsonBytes(btcSummary)); });
        // Sui sends the balance as decimal text rather than a JSON number, which is why `mist` is
        // a string while `lamports` and `sun` are integers.
        nodes.route("POST", "/sui", [this](const RecordedRequest&) {
            return ScriptedResponse::json(rpcResult(QJsonObject{{"coinType", "0x2::sui::SUI"}, {"totalBalance", mist}}));
        });
        nodes.route("POST", "/tron/wallet/getaccount",
                    [this](const RecordedRequest&) { return ScriptedResponse::json(jsonBytes(QJsonObject{{"balance", sun}})); });
        // Replies with everything in `prices`, whatever ids were asked for. A request in a
        // currency other than `priceCurrency` gets an empty object with status 200, which means
        // "no price" rather than a failed request.
        coinGecko.route("GET", "/api/v3/simple/price", [this](const RecordedRequest& r) {
            const QString currency = r.query.queryItemValue("vs_currencies");
            QJsonObject body;
            if (currency == priceCurrency) {
                for (auto it = prices.cbegin(); it != prices.cend(); ++it) body.insert(it.key(), QJsonObject{{currency, it.value()}});
            }
            return ScriptedResponse::json(jsonBytes(body));
        });
    }

    // The pause hook and the registry outlive the fixture, so both are put back before the base
    // class tears down; passing nullptr removes the hook.
    void TearDown() override
    {
        NonEvmRetryExecutor::setPauseForTests(nullptr);
        ChainRegistry::resetInstanceForTests();
        PriceTest::TearDown();
    }

    // Returned by pointer so that a test can destroy the aggregator early, either to start a
    // second one from the persisted cache or to drop it while a call is pending.
    std::unique_ptr<HomeMultiChainBalanceAggregator> makeAggregator()
    {
        auto aggregator = std::make_unique<HomeMultiChainBalanceAggregator>();
        aggregator->endpoints = endpoints();
        aggregator->nodeTimeout = std::chrono::milliseconds(3000);
        return aggregator;
    }

    // The braces fill Endpoints by position, so this order has to follow the struct's own:
    // Ethereum, Solana, Bitcoin, Sui, Tron. Each family gets a single URL, leaving no second node
    // to fall back on.
    HomeMultiChainBalanceAggregator::Endpoints endpoints() const
    {
        return {{nodes.url("/eth").toString()}, {nodes.url("/sol").toString()}, {nodes.url("/btc").toString()},
                {nodes.url("/sui").toString()}, {nodes.url("/tron").toString()}};
    }

    // Runs one load to completion. Passing nullopt as `phrase` models a wallet without a seed
    // phrase, which is different from passing blank text.
    HomeMiniBalanceMap load(HomeMultiChainBalanceAggregator& aggregator, bool force = false,
                            std::optional<QString> phrase = QString::fromLatin1(kPhrase), int index = 0,
                            const QString& currency = "usd")
    {
        std::optional<SecretBytes> words;
        if (phrase) words = secret(*phrase);
        return await(aggregator.loadBalances(index, QString::fromLatin1(kEvmAddress), force, words, currency));
    }

    /// Node reads so far, per symbol.
    QHash<QString, qsizetype> readCounts() const
    {
        // Counts since the start of the test or the last `clearRequests`, so a second real read
        // shows as 2. A coin that was never asked for has no key, and `value` then gives 0.
        QHash<QString, qsizetype> counts;
        for (const RecordedRequest& r : nodes.requests()) {
            if (r.path == "/eth") {
                // The /eth path can receive several RPC methods, so the method name decides what
                // counts as a balance read.
                if (QJsonDocument::fromJson(r.body).object().value("method").toString() == "eth_getBalance") ++counts["ETH"];
            } else if (r.path == "/sol") {
                ++counts["SOL"];
            } else if (r.path.startsWith("/btc/")) {
                ++counts["BTC"];
            } else if (r.path == "/sui") {
                ++counts["SUI"];
            } else if (r.path.startsWith("/tron/")) {
                ++counts["TRX"];
            }
        }
        return counts;
    }

    /// The address the last request to a family's node asked about.
    QString askedAddress(const QString& symbol) const
    {
        // Walks backwards to find the latest request. The address sits in a different place per
        // chain: the first RPC parameter for SOL and SUI, the URL path for BTC, and the `address`
        // field of the body for TRX. Returns an empty string if that coin was never asked for.
        for (qsizetype i = nodes.requests().size() - 1; i >= 0; --i) {
            const RecordedRequest& r = nodes.requests().at(i);
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            if (symbol == "SOL" && r.path == "/sol") return body.value("params").toArray().at(0).toString();
            if (symbol == "SUI" && r.path == "/sui") return body.value("params").toArray().at(0).toString();
            if (symbol == "BTC" && r.path.startsWith("/btc/address/")) return r.path.mid(QString("/btc/address/").size());
            if (symbol == "TRX" && r.path.startsWith("/tron/")) return body.value("address").toString();
        }
        return {};
    }

    // Writes the raw string past the aggregator, so a test can plant malformed or oversized text
    // as well as a valid cache.
    void storePersisted(const QString& text) { prefs->setString(HomeMultiChainBalanceAggregator::kCacheKey, text); }
    // Gives an empty object when nothing is stored or the text is not a JSON object.
    QJsonObject persisted() const
    {
        return QJsonDocument::fromJson(prefs->getString(HomeMultiChainBalanceAggregator::kCacheKey).value_or("").toUtf8()).object();
    }

    // `store` is a pointer to the VaultService method for the wanted slot, so one helper covers
    // the EVM, Solana, Sui and Tron keys. The VaultService here is short-lived; the tests rely on
    // the stored key outliving it and being found by the aggregator.
    void storeInVault(QCoro::Task<void> (VaultService::*store)(SecretBytes), const QString& text)
    {
        VaultService vault;
        await((vault.*store)(secret(text)));
    }

    LocalHttpServer nodes;
    QString weiHex = "0x1bc16d674ec80000";  // 2 ETH
    qint64 lamports = 1'500'000'000;       // 1.5 SOL
    // Confirmed 150000 - 50000 = 100000 sats, and pending 0 - 20000 = -20000, giving 80000 sats or
    // 0.0008 BTC. Pending spending already lowers the balance.
    QJsonObject btcSummary{{"chain_stats", QJsonObject{{"funded_txo_sum", 150000}, {"spent_txo_sum", 50000}}},
                           {"mempool_stats", QJsonObject{{"funded_txo_sum", 0}, {"spent_txo_sum", 20000}}}};
    QString mist = "3000000000";  // 3 SUI
    qint64 sun = 4'000'000;       // 4 TRX
    QString priceCurrency = "usd";
    // Keyed by CoinGecko id, not by symbol. With the default balances the values are 2 x 2000 =
    // 4000 for ETH, 1.5 x 100 = 150 for SOL, 0.0008 x 50000 = 40 for BTC, 3 x 2 = 6 for SUI and 4
    // x 0.25 = 1 for TRX.
    QHash<QString, double> prices{{"ethereum", 2000}, {"solana", 100}, {"bitcoin", 50000}, {"sui", 2}, {"tron", 0.25}};
};

// Covers the normal path: one read per chain, one shared price request, addresses derived from the
// phrase, and five entries written to the preferences.
TEST_F(HomeBalancesTest, ReadsAllFiveInTableOrderAndPricesThem)
{
    auto aggregator = makeAggregator();
    const HomeMiniBalanceMap result = load(*aggregator);

    EXPECT_EQ(result.keys(), kSymbols);
    const QHash<QString, double> amounts{{"ETH", 2}, {"SOL", 1.5}, {"BTC", 0.0008}, {"SUI", 3}, {"TRX", 4}};
    const QHash<QString, double> fiat{{"ETH", 4000}, {"SOL", 150}, {"BTC", 40}, {"SUI", 6}, {"TRX", 1}};
    for (const auto& [symbol, balance] : result) {
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_EQ(balance.symbol, symbol);
        EXPECT_TRUE(balance.isAvailable);
        EXPECT_FALSE(balance.error.has_value());
        ASSERT_TRUE(balance.amount.has_value());
        EXPECT_NEAR(*balance.amount, amounts.value(symbol), 1e-12);
        ASSERT_TRUE(balance.fiatValue.has_value());
        EXPECT_NEAR(*balance.fiatValue, fiat.value(symbol), 1e-9);
        EXPECT_EQ(balance.fiatCurrency, QString("usd"));
        // Exact equality works because the fake clock stands still during the load.
        EXPECT_EQ(balance.updatedAtUs, clock->nowUs());
    }
    // The five coins are priced in one request.
    ASSERT_EQ(coinGecko.requestsTo("/api/v3/simple/price").size(), 1);
    // The ids arrive in alphabetical order, not in symbol order. Full decoding makes the
    // comparison independent of whether the commas were percent-encoded.
    EXPECT_EQ(coinGecko.requestsTo("/api/v3/simple/price").first().query.queryItemValue("ids", QUrl::FullyDecoded),
              "bitcoin,ethereum,solana,sui,tron");
    // The phrase's account 0 on each chain.
    SolanaWalletService solana;
    EXPECT_EQ(askedAddress("SOL"), solana.deriveFromMnemonic(QString(kPhrase), 0).publicKey);
    EXPECT_EQ(askedAddress("BTC"), BtcWalletService().deriveFromMnemonic(QString(kPhrase), 0).address);
    EXPECT_EQ(askedAddress("SUI"), SuiWalletService().deriveFromMnemonic(QString(kPhrase), 0).address);
    EXPECT_EQ(askedAddress("TRX"), TronWalletService().deriveFromMnemonic(QString(kPhrase), 0).address);
    EXPECT_EQ(persisted().keys().size(), 5);
}

// Pins the reuse limit from both sides: an age of 75,000,000 µs still counts as fresh, 75,000,001
// µs does not.
TEST_F(HomeBalancesTest, AnEntryExactly75SecondsOldIsReusedAndOneMicrosecondMoreIsReadAgain)
{
    auto aggregator = makeAggregator();
    load(*aggregator);
    const QHash<QString, qsizetype> first = readCounts();
    for (const QString& symbol : kSymbols) EXPECT_EQ(first.value(symbol), 1) << symbol.toStdString();
    const qint64 readAt = clock->nowUs();

    // `advance` takes milliseconds and `advanceUs` microseconds. The node's balance changes right
    // after, so a wrong extra read would show up as 9 SOL instead of 1.5.
    clock->advance(75'000);
    lamports = 9'000'000'000;
    const HomeMiniBalanceMap reused = load(*aggregator);
    EXPECT_EQ(readCounts(), first);
    EXPECT_EQ(reused.value("SOL")->amount, 1.5);
    // A reused entry keeps the time of its original read. If reuse refreshed the time, an entry
    // loaded often enough would never expire.
    EXPECT_EQ(reused.value("SOL")->updatedAtUs, readAt);

    clock->advanceUs(1);
    const HomeMiniBalanceMap reread = load(*aggregator);
    for (const QString& symbol : kSymbols) EXPECT_EQ(readCounts().value(symbol), 2) << symbol.toStdString();
    EXPECT_EQ(reread.value("SOL")->amount, 9.0);
    EXPECT_EQ(reread.value("SOL")->updatedAtUs, clock->nowUs());
}

// Failures are cached like successes, so a broken node is not asked on every refresh; `force` is
// the way past that, and it rereads the healthy coins too.
TEST_F(HomeBalancesTest, ForceReadsEveryCoinAgainAndUnavailableEntriesAgeToo)
{
    auto aggregator = makeAggregator();
    // A negative balance is refused, so SOL becomes unavailable instead of showing -1 lamport.
    lamports = -1;  // a node answering a negative balance
    const HomeMiniBalanceMap first = load(*aggregator);
    EXPECT_FALSE(first.value("SOL")->isAvailable);
    lamports = 1'500'000'000;

    // An unavailable entry is fresh for 75 s as well: the failure is not asked again at once.
    clock->advance(1000);
    EXPECT_FALSE(load(*aggregator).value("SOL")->isAvailable);
    EXPECT_EQ(readCounts().value("SOL"), 1);

    const HomeMiniBalanceMap forced = load(*aggregator, /*force=*/true);
    for (const QString& symbol : kSymbols) EXPECT_EQ(readCounts().value(symbol), 2) << symbol.toStdString();
    EXPECT_TRUE(forced.value("SOL")->isAvailable);
    EXPECT_EQ(forced.value("SOL")->amount, 1.5);
}

// Without a phrase or chain-specific keys, an EVM private key still serves Tron, whose address is
// derived from that same key. The other three coins stay in the map as unavailable entries, and no
// request is sent for them.
TEST_F(HomeBalancesTest, KeyImportedWalletReadsEthAndTronOnly)
{
    storeInVault(&VaultService::storePrivateKey, QString(kEvmKey));
    auto aggregator = makeAggregator();
    const HomeMiniBalanceMap result = load(*aggregator, false, std::nullopt);

    EXPECT_EQ(result.keys(), kSymbols);
    EXPECT_TRUE(result.value("ETH")->isAvailable);
    EXPECT_TRUE(result.value("TRX")->isAvailable);
    EXPECT_EQ(askedAddress("TRX"), TronWalletService().importFromPrivateKeyHex(QString(kEvmKey)).address);
    for (const QString symbol : {"SOL", "BTC", "SUI"}) {
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_FALSE(result.value(symbol)->isAvailable);
        EXPECT_EQ(result.value(symbol)->error, QString("Wallet not initialized"));
        EXPECT_FALSE(result.value(symbol)->amount.has_value());
        EXPECT_EQ(readCounts().value(symbol), 0);
    }
}

// A key stored for one chain takes priority over the phrase, even when the phrase is given in the
// same call.
TEST_F(HomeBalancesTest, StoredKeysComeBeforeThePhrase)
{
    SolanaWalletService solana;
    const SolanaAccountModel other = solana.deriveFromMnemonic(QString(kPhrase), 7);
    // The surrounding blanks check that the stored key is trimmed before import. Account 7 is used
    // so that its address differs from the phrase's account 0, making it visible which source was
    // chosen.
    storeInVault(&VaultService::storeSolanaPrivateKey, "  " + other.privateKeyBase58 + "\n");
    // A blank stored key counts as none: the phrase gives the address.
    storeInVault(&VaultService::storeSuiPrivateKey, "   ");

    auto aggregator = makeAggregator();
    load(*aggregator);
    EXPECT_EQ(askedAddress("SOL"), other.publicKey);
    EXPECT_NE(askedAddress("SOL"), solana.deriveFromMnemonic(QString(kPhrase), 0).publicKey);
    EXPECT_EQ(askedAddress("SUI"), SuiWalletService().deriveFromMnemonic(QString(kPhrase), 0).address);
}

// A stored key that can't be imported is an error for that coin and does not fall back to the
// phrase. The wallet would otherwise silently show the balance of a different address.
TEST_F(HomeBalancesTest, AStoredKeyThatDoesNotImportFailsThatCoinWithoutLeakingIt)
{
    // The length is right, 64 characters after the prefix, but the final "g" is not a hex digit.
    const QString badKey = "0x" + QString(63, u'a') + "g";
    storeInVault(&VaultService::storeTronPrivateKey, badKey);
    auto aggregator = makeAggregator();
    const HomeMiniBalanceMap result = load(*aggregator);
    EXPECT_FALSE(result.value("TRX")->isAvailable);
    EXPECT_EQ(result.value("TRX")->error, QString("Invalid Tron private key format"));
    EXPECT_EQ(readCounts().value("TRX"), 0);
    EXPECT_TRUE(result.value("SOL")->isAvailable);
    // The error text ends up in the persisted cache, so it must not quote the key. Searching for
    // the 63 repeated letters finds a leak even if the prefix or last character were cut off.
    EXPECT_FALSE(prefs->getString(HomeMultiChainBalanceAggregator::kCacheKey)->contains(QString(63, u'a')));
}

// Negative indexes are clamped to 0 for the four derived chains instead of failing or reaching the
// derivation path.
TEST_F(HomeBalancesTest, ANegativeIndexDerivesTheAddressesOfIndexZero)
{
    for (const ChainFamily family : {ChainFamily::solana, ChainFamily::bitcoin, ChainFamily::sui, ChainFamily::tron}) {
        const auto atZero = await(HomeMultiChainBalanceAggregator::resolveAddress(family, 0, std::nullopt, secret(kPhrase)));
        const auto negative = await(HomeMultiChainBalanceAggregator::resolveAddress(family, -3, std::nullopt, secret(kPhrase)));
        ASSERT_TRUE(atZero.has_value());
        EXPECT_EQ(negative, atZero);
    }
    auto aggregator = makeAggregator();
    const HomeMiniBalanceMap result = load(*aggregator, false, QString(kPhrase), -5);
    for (const QString& symbol : kSymbols) EXPECT_TRUE(result.value(symbol)->isAvailable) << symbol.toStdString();
    EXPECT_EQ(askedAddress("BTC"), BtcWalletService().deriveFromMnemonic(QString(kPhrase), 0).address);
}

// Keeps two outcomes apart: nullopt when no source offers an address, and an exception when a
// source exists but is invalid. Calling `resolveAddress` directly shows this without any node or
// price request.
TEST_F(HomeBalancesTest, AddressResolutionTable)
{
    const QString padded = "  " + QString(kEvmAddress) + " ";
    EXPECT_EQ(await(HomeMultiChainBalanceAggregator::resolveAddress(ChainFamily::evm, 0, padded, std::nullopt)),
              QString(kEvmAddress));
    EXPECT_EQ(await(HomeMultiChainBalanceAggregator::resolveAddress(ChainFamily::evm, 0, QString("  "), std::nullopt)),
              std::nullopt);
    EXPECT_EQ(await(HomeMultiChainBalanceAggregator::resolveAddress(ChainFamily::evm, 0, std::nullopt, std::nullopt)),
              std::nullopt);
    // A phrase of blanks is no phrase; one that fails the checksum fails the coin.
    EXPECT_EQ(await(HomeMultiChainBalanceAggregator::resolveAddress(ChainFamily::sui, 0, std::nullopt, secret(" \n "))),
              std::nullopt);
    try {
        await(HomeMultiChainBalanceAggregator::resolveAddress(ChainFamily::sui, 0, std::nullopt,
                                                              secret("abandon abandon abandon abandon abandon abandon "
                                                                     "abandon abandon abandon abandon abandon abandon")));
        ADD_FAILURE() << "no failure";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), "Invalid seed phrase");
    }
    // The phrase is trimmed before use.
    EXPECT_EQ(await(HomeMultiChainBalanceAggregator::resolveAddress(ChainFamily::tron, 0, std::nullopt,
                                                                    secret("\n " + QString(kPhrase) + "  "))),
              TronWalletService().deriveFromMnemonic(QString(kPhrase), 0).address);
    // Tron's last source: an EVM key that is no Tron key gives nothing.
    storeInVault(&VaultService::storePrivateKey, QString(64, u'0'));
    EXPECT_EQ(await(HomeMultiChainBalanceAggregator::resolveAddress(ChainFamily::tron, 0, std::nullopt, std::nullopt)),
              std::nullopt);
    // Monero has no address source here, so even a valid EVM address and a valid phrase give
    // nothing.
    EXPECT_EQ(await(HomeMultiChainBalanceAggregator::resolveAddress(ChainFamily::monero, 0, padded, secret(kPhrase))),
              std::nullopt);
}

// The balance is chain funded - chain spent + mempool funded - mempool spent, in sats. Missing
// objects and sums count as 0, while a value of the wrong type or outside the range is refused
// rather than guessed.
TEST_F(HomeBalancesTest, BitcoinSummaryTable)
{
    // An Undefined argument leaves the key out, whereas Null writes an explicit null. The table
    // needs both: a missing sum counts as 0, a null sum is an error.
    const auto stats = [](const QJsonValue& funded, const QJsonValue& spent) {
        QJsonObject object;
        if (!funded.isUndefined()) object.insert("funded_txo_sum", funded);
        if (!spent.isUndefined()) object.insert("spent_txo_sum", spent);
        return object;
    };
    const QJsonValue none(QJsonValue::Undefined);
    const qint64 max = std::numeric_limits<qint64>::max();
    struct Case {
        const char* name;
        QJsonObject summary;
        // When this is set, `error` is unused; when it is empty, the call must throw an AppError
        // with exactly `error` as its message.
        std::optional<qint64> sats;  ///< nothing: refused
        const char* error;
    };
    // The boundary rows protect the arithmetic. In "sums near the top that net small" the two
    // funded sums together exceed 64 bits, yet the result is (max - (max - 1)) + (max - max) = 1,
    // so adding them in a plain qint64 would overflow. A sum of 2^63 is one above the largest
    // qint64 and is refused on its own, while max + 1 has valid sums but an oversized balance.
    // "Spent above funded" gives 100 - 50 - 51 = -1, so the test for a negative result has to come
    // after both parts are combined.
    const QList<Case> cases{
        {"the worked example", QJsonObject{{"chain_stats", stats(150000, 50000)}, {"mempool_stats", stats(0, 20000)}}, 80000, ""},
        {"empty summary", QJsonObject{}, 0, ""},
        {"missing sums count as 0", QJsonObject{{"chain_stats", stats(7, none)}, {"mempool_stats", QJsonObject{}}}, 7, ""},
        {"unconfirmed incoming counts", QJsonObject{{"mempool_stats", stats(500, none)}}, 500, ""},
        {"largest balance", QJsonObject{{"chain_stats", stats(max, 0)}}, max, ""},
        {"sums near the top that net small", QJsonObject{{"chain_stats", stats(max, max - 1)}, {"mempool_stats", stats(max, max)}}, 1, ""},
        {"fraction cut", QJsonObject{{"chain_stats", stats(10.9, 0)}}, 10, ""},
        {"stats not an object", QJsonObject{{"chain_stats", 5}}, std::nullopt, "Invalid address summary response"},
        {"null stats", QJsonObject{{"mempool_stats", QJsonValue::Null}}, std::nullopt, "Invalid address summary response"},
        {"sum as text", QJsonObject{{"chain_stats", stats("150000", 0)}}, std::nullopt, "Invalid address summary response"},
        {"null sum", QJsonObject{{"chain_stats", stats(QJsonValue::Null, 0)}}, std::nullopt, "Invalid address summary response"},
        {"negative sum", QJsonObject{{"chain_stats", stats(-1, 0)}}, std::nullopt,
         "Invalid address summary response: chain_stats.funded_txo_sum is out of range"},
        {"sum of 2^63", QJsonObject{{"chain_stats", stats(9223372036854775808.0, 0)}}, std::nullopt,
         "Invalid address summary response: chain_stats.funded_txo_sum is out of range"},
        {"huge spent", QJsonObject{{"mempool_stats", stats(0, 1e30)}}, std::nullopt,
         "Invalid address summary response: mempool_stats.spent_txo_sum is out of range"},
        {"spent above funded", QJsonObject{{"chain_stats", stats(100, 50)}, {"mempool_stats", stats(0, 51)}}, std::nullopt,
         "Invalid address summary response: spent exceeds funded"},
        {"balance beyond 2^63", QJsonObject{{"chain_stats", stats(max, 0)}, {"mempool_stats", stats(1, 0)}}, std::nullopt,
         "Invalid address summary response: balance is out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sats) {
            EXPECT_EQ(HomeMultiChainBalanceAggregator::bitcoinBalanceSats(c.summary), *c.sats);
            continue;
        }
        try {
            HomeMultiChainBalanceAggregator::bitcoinBalanceSats(c.summary);
            // Reached only if the call returned normally. ADD_FAILURE records the failure and the
            // loop goes on to the remaining rows.
            ADD_FAILURE() << "accepted";
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), QString(c.error));
        }
    }
}

// The confirmed 100 sats minus 101 pending gives -1. The refusal becomes that entry's error, with
// no amount and no fiat value, and the other four coins load normally.
TEST_F(HomeBalancesTest, ABitcoinSummaryBelowZeroFailsOnlyBitcoin)
{
    btcSummary = QJsonObject{{"chain_stats", QJsonObject{{"funded_txo_sum", 100}, {"spent_txo_sum", 0}}},
                             {"mempool_stats", QJsonObject{{"funded_txo_sum", 0}, {"spent_txo_sum", 101}}}};
    auto aggregator = makeAggregator();
    const HomeMiniBalanceMap result = load(*aggregator);
    EXPECT_FALSE(result.value("BTC")->isAvailable);
    EXPECT_FALSE(result.value("BTC")->amount.has_value());
    EXPECT_FALSE(result.value("BTC")->fiatValue.has_value());
    EXPECT_EQ(result.value("BTC")->error, QString("Invalid address summary response: spent exceeds funded"));
    for (const QString symbol : {"ETH", "SOL", "SUI", "TRX"}) EXPECT_TRUE(result.value(symbol)->isAvailable) << symbol.toStdString();
}

TEST_F(HomeBalancesTest, AnEmptyPriceMapLeavesFreshEntriesUnpricedAndReusedOnesAsTheyWere)
{
    HomeMiniBalance eth;
    eth.symbol = "ETH";
    eth.amount = 1;
    eth.fiatValue = 1234;
    eth.fiatCurrency = "usd";
    eth.isAvailable = true;
    // Ten seconds old, well within the 75 seconds, so ETH is taken from the cache and never read.
    eth.updatedAtUs = clock->nowUs() - 10'000'000;
    storePersisted(QString::fromUtf8(jsonBytes(QJsonObject{{"ETH", eth.toJson()}})));
    // The stored form keeps milliseconds only, so the expected entry has to lose its microsecond
    // remainder before the comparison.
    eth.updatedAtUs = eth.updatedAtMs() * 1000;
    prices.clear();

    auto aggregator = makeAggregator();
    const HomeMiniBalanceMap result = load(*aggregator);
    EXPECT_EQ(readCounts().value("ETH"), 0);
    // The old figure of 1234 stays because it is already in the requested currency. With no new
    // price, a reused value is left alone, while a freshly read coin has no earlier value to show.
    EXPECT_EQ(result.value("ETH"), eth);
    for (const QString symbol : {"SOL", "BTC", "SUI", "TRX"}) {
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_TRUE(result.value(symbol)->isAvailable);
        EXPECT_FALSE(result.value(symbol)->fiatValue.has_value());
    }

    // A failed price request is no price either.
    coinGecko.route("GET", "/api/v3/simple/price", ScriptedResponse::text("<html>", 500));
    // Clears price state shared between calls, so the next load has to meet the failing route
    // instead of an earlier answer.
    PriceService::resetSharedStateForTests();
    EXPECT_FALSE(load(*aggregator, true).value("SOL")->fiatValue.has_value());
}

// A fiat figure is usable only in the currency it was priced in. Adding up a list that mixed euros
// and dollars would give a meaningless total.
TEST_F(HomeBalancesTest, AEuroListTakesNoDollarFigure)
{
    // Entries a dollar-priced list left behind: one with its currency, one of the older form.
    HomeMiniBalance eth{.symbol = "ETH", .amount = 1, .fiatValue = 2000, .isAvailable = true,
                        .updatedAtUs = clock->nowUs(), .fiatCurrency = QString("usd")};
    // Has a fiat value but no `fiatCurrency`, so nothing shows that the 30000 is in euros, and it
    // must not survive in a euro list.
    HomeMiniBalance btc{.symbol = "BTC", .amount = 0.5, .fiatValue = 30000, .isAvailable = true, .updatedAtUs = clock->nowUs()};
    QJsonObject oldBtc = btc.toJson();
    storePersisted(QString::fromUtf8(jsonBytes(QJsonObject{{"ETH", eth.toJson()}, {"BTC", oldBtc}})));
    priceCurrency = "eur";
    // Bitcoin, Sui and Tron have no euro price on purpose; their amounts still load, but they must
    // come back without a fiat value.
    prices = {{"ethereum", 1800}, {"solana", 90}};

    auto aggregator = makeAggregator();
    // The padded upper-case code checks that the currency is trimmed and lower-cased before it
    // reaches the price request and the entries.
    const HomeMiniBalanceMap result = load(*aggregator, false, QString(kPhrase), 0, " EUR ");
    EXPECT_EQ(coinGecko.requestsTo("/api/v3/simple/price").first().query.queryItemValue("vs_currencies"), "eur");
    EXPECT_EQ(readCounts().value("ETH"), 0);
    EXPECT_EQ(result.value("ETH")->fiatValue, 1800.0);     // reused and priced again in euros
    EXPECT_FALSE(result.value("BTC")->fiatValue.has_value());  // no euro price: the dollar figure is dropped
    EXPECT_NEAR(*result.value("SOL")->fiatValue, 135.0, 1e-9);
    EXPECT_FALSE(result.value("SUI")->fiatValue.has_value());
    double total = 0;
    for (const auto& [symbol, balance] : result) {
        if (!balance.fiatValue) continue;
        EXPECT_EQ(balance.fiatCurrency, QString("eur")) << symbol.toStdString();
        total += *balance.fiatValue;
    }
    // 1 ETH x 1800 + 1.5 SOL x 90 = 1935. The unpriced coins add nothing.
    EXPECT_NEAR(total, 1935.0, 1e-9);
    for (const QJsonValue& entry : persisted()) {
        const QJsonObject object = entry.toObject();
        if (!object.value("fiatValue").isNull()) {
            EXPECT_EQ(object.value("fiatCurrency").toString(), "eur");
        }
    }

    // Back in dollars, the euro values do not stay either.
    priceCurrency = "usd";
    // With no dollar prices to replace them, the euro figures have to be dropped. The clock has
    // not moved, so the amounts are still reused and only the pricing step can clear the values.
    prices.clear();
    PriceService::resetSharedStateForTests();
    for (const auto& [symbol, balance] : load(*aggregator)) EXPECT_FALSE(balance.fiatValue.has_value()) << symbol.toStdString();
}

// Separates damage that discards the whole cache from damage that costs one entry. Either way a
// load recovers by reading the nodes and never fails because of the stored text.
TEST_F(HomeBalancesTest, ABrokenPersistedCacheCountsAsEmpty)
{
    HomeMiniBalance good{.symbol = "ETH", .amount = 1, .isAvailable = true, .updatedAtUs = clock->nowUs()};
    QJsonObject stringAmount = good.toJson();
    stringAmount.insert("amount", "1");
    QJsonObject badTime = good.toJson();
    // 9e15 ms lies beyond the accepted 8.64e15 ms on either side of the epoch, the limit tested in
    // RoundTripAndFieldTypes.
    badTime.insert("updatedAtMs", 9e15);
    // In "amount as text" the SOL member is well formed but is lost as well, because one mistyped
    // field rejects the entire cache. The "oversized" text is valid JSON with a good ETH entry, so
    // its length alone must cause the refusal.
    const QList<std::pair<const char*, QString>> cases{
        {"not JSON", "{\"ETH\": {"},
        {"not an object", "[1,2,3]"},
        {"amount as text", QString::fromUtf8(jsonBytes(QJsonObject{{"ETH", stringAmount}, {"SOL", good.toJson()}}))},
        {"time out of range", QString::fromUtf8(jsonBytes(QJsonObject{{"ETH", badTime}}))},
        {"oversized", "{\"ETH\":" + QString::fromUtf8(jsonBytes(good.toJson())) + ",\"pad\":\"" + QString(70'000, u'x') + "\"}"},
    };
    for (const auto& [name, stored] : cases) {
        SCOPED_TRACE(name);
        // Resets the request log so that each case expects exactly one read per coin. The new
        // aggregator made below has no entries in memory from the previous case.
        nodes.clearRequests();
        storePersisted(stored);
        EXPECT_TRUE(HomeMultiChainBalanceAggregator::loadPersistedCache().isEmpty());
        auto aggregator = makeAggregator();
        const HomeMiniBalanceMap result = load(*aggregator);
        for (const QString& symbol : kSymbols) {
            EXPECT_EQ(readCounts().value(symbol), 1) << symbol.toStdString();
            EXPECT_TRUE(result.value(symbol)->isAvailable);
        }
        // The broken string is replaced by a readable one.
        EXPECT_EQ(HomeMultiChainBalanceAggregator::loadPersistedCache().size(), 5);
    }

    // Members that are no objects, and entries without a symbol, are skipped one by one.
    HomeMiniBalance noSymbol = good;
    // An entry without a symbol can't be matched to a coin. Only this entry is dropped, unlike the
    // mistyped fields above.
    noSymbol.symbol.clear();
    storePersisted(QString::fromUtf8(jsonBytes(QJsonObject{{"ETH", good.toJson()}, {"SOL", 5}, {"BTC", noSymbol.toJson()}})));
    const HomeMiniBalanceMap cache = HomeMultiChainBalanceAggregator::loadPersistedCache();
    EXPECT_EQ(cache.keys(), QStringList{"ETH"});
}

TEST_F(HomeBalancesTest, AnotherAggregatorStartsFromThePersistedCache)
{
    auto home = makeAggregator();
    load(*home);
    // Destroys the first aggregator and its memory, so the second load can get its entries only
    // from the preferences.
    home.reset();  // the home screen went away

    clock->advance(30'000);
    auto wizard = makeAggregator();
    const HomeMiniBalanceMap reused = load(*wizard);
    for (const QString& symbol : kSymbols) EXPECT_EQ(readCounts().value(symbol), 1) << symbol.toStdString();
    EXPECT_EQ(reused.value("BTC")->amount, 0.0008);
    // The age carries over: after 30 s the entry still bears its first read time, leaving 45 s of
    // reuse.
    EXPECT_EQ(reused.value("BTC")->updatedAtUs, clock->nowUs() - 30'000'000);
}

TEST_F(HomeBalancesTest, AnEntryDatedAfterTheCallIsReadAgain)
{
    // The wall clock was set back after the entry was written: its age is unknown.
    HomeMiniBalance future{.symbol = "ETH", .amount = 9, .isAvailable = true, .updatedAtUs = clock->nowUs() + 10'000'000};
    HomeMiniBalance recent{.symbol = "SOL", .amount = 9, .isAvailable = true, .updatedAtUs = clock->nowUs() - 1'000'000};
    storePersisted(QString::fromUtf8(jsonBytes(QJsonObject{{"ETH", future.toJson()}, {"SOL", recent.toJson()}})));
    auto aggregator = makeAggregator();
    const HomeMiniBalanceMap result = load(*aggregator);
    EXPECT_EQ(readCounts().value("ETH"), 1);
    EXPECT_EQ(result.value("ETH")->amount, 2.0);
    EXPECT_EQ(readCounts().value("SOL"), 0);
    EXPECT_EQ(result.value("SOL")->amount, 9.0);
}

// Each coin gets a different kind of fault, and TRX is left healthy to show that one failure does
// not spread to the others.
TEST_F(HomeBalancesTest, FaultyNodesFailTheirCoinOnly)
{
    nodes.route("POST", "/sol", ScriptedResponse::json(R"({"error":"rate limited"})", 429));
    nodes.route("GET", "/btc/address/*", ScriptedResponse::text("<html>not json</html>"));
    // Goes past the default response size limit by at least 16 bytes, so the client must give up
    // on the body instead of reading it in full.
    nodes.route("POST", "/sui", ScriptedResponse::json(rpcResult(QString(corvane::kDefaultMaxResponseBodySize + 16, u'9'))));
    nodes.route("POST", "/eth", ScriptedResponse::json(R"({"jsonrpc":"2.0","id":1,"result":"0xzz"})"));
    storeInVault(&VaultService::storeSolanaPrivateKey, SolanaWalletService().deriveFromMnemonic(QString(kPhrase), 2).privateKeyBase58);

    auto aggregator = makeAggregator();
    const HomeMiniBalanceMap result = load(*aggregator);
    EXPECT_TRUE(result.value("TRX")->isAvailable);
    EXPECT_EQ(result.value("TRX")->amount, 4.0);
    // Each coin's error is its own client's sentence.
    const QHash<QString, QString> errorParts{
        {"ETH", "RPC error"}, {"SOL", "rate-limited"}, {"BTC", "Invalid data"}, {"SUI", "Sui network error"}};
    for (const QString symbol : {"ETH", "SOL", "BTC", "SUI"}) {
        SCOPED_TRACE(symbol.toStdString());
        const HomeMiniBalance entry = *result.value(symbol);
        EXPECT_TRUE(entry.error.value_or("").contains(errorParts.value(symbol))) << entry.error.value_or("").toStdString();
        EXPECT_FALSE(entry.isAvailable);
        EXPECT_FALSE(entry.amount.has_value());
        ASSERT_TRUE(entry.error.has_value());
        EXPECT_FALSE(entry.error->trimmed().isEmpty());
        // Error text is stored with the entry, so it has an upper length; a long reply from a node
        // can't swell the cache.
        EXPECT_LE(entry.error->size(), HomeMultiChainBalanceAggregator::kMaxErrorChars);
    }
    EXPECT_EQ(persisted().value("SOL").toObject().value("isAvailable"), QJsonValue(false));
    // An unavailable result replaces the good one it follows.
    nodes.route("POST", "/sol", [this](const RecordedRequest&) {
        return ScriptedResponse::json(rpcResult(QJsonObject{{"context", QJsonObject{{"slot", 1}}}, {"value", lamports}}));
    });
    // Needs `force`, because the unavailable entry from the first load is still fresh and would be
    // returned again.
    EXPECT_TRUE(load(*aggregator, true).value("SOL")->isAvailable);
    nodes.route("POST", "/sol", ScriptedResponse::json("{}", 503));
    // The earlier good balance is not kept as a fallback: the entry now says unavailable, both in
    // the result and in the preferences.
    EXPECT_FALSE(load(*aggregator, true).value("SOL")->isAvailable);
    EXPECT_EQ(persisted().value("SOL").toObject().value("isAvailable"), QJsonValue(false));
}

// Only the Ethereum list is set on the aggregator. The other four are left empty and must come
// from ChainRegistry, whose built-in endpoints point at the loopback server here.
TEST_F(HomeBalancesTest, WithoutSetEndpointsTheRegistryChoosesTheNonEvmNodes)
{
    ChainRegistry& registry = ChainRegistry::instance();
    registry.setBuiltInEndpoints(ChainFamily::solana, {nodes.url("/sol").toString(), {}});
    registry.setBuiltInEndpoints(ChainFamily::bitcoin, {nodes.url("/btc").toString(), {}});
    registry.setBuiltInEndpoints(ChainFamily::sui, {nodes.url("/sui").toString(), {}});
    registry.setBuiltInEndpoints(ChainFamily::tron, {nodes.url("/tron").toString(), {}});
    HomeMultiChainBalanceAggregator aggregator;
    aggregator.endpoints.ethereum = {nodes.url("/eth").toString()};
    const HomeMiniBalanceMap result = load(aggregator);
    for (const QString& symbol : kSymbols) {
        EXPECT_TRUE(result.value(symbol)->isAvailable) << symbol.toStdString();
        EXPECT_EQ(readCounts().value(symbol), 1) << symbol.toStdString();
    }
    EXPECT_TRUE(registry.isInitialized());
    // On an empty list `value(0)` gives an empty string, so this also checks that there is at
    // least one default URL.
    EXPECT_EQ(HomeMultiChainBalanceAggregator::defaultEthereumRpcUrls().value(0).left(8), "https://");
}

// The home screen may go away during a refresh. The call must then hold what it needs itself
// instead of reaching back into the aggregator, and it still returns five coins and saves them.
TEST_F(HomeBalancesTest, ACallOutlivesItsAggregator)
{
    auto aggregator = makeAggregator();
    QCoro::Task<HomeMiniBalanceMap> task =
        aggregator->loadBalances(0, QString(kEvmAddress), false, secret(kPhrase), "usd");
    // Destroys the aggregator while the task exists but has not been awaited. Moving the `await`
    // above this line would leave the test proving nothing.
    aggregator.reset();
    const HomeMiniBalanceMap result = await(std::move(task));
    EXPECT_EQ(result.size(), 5);
    EXPECT_EQ(HomeMultiChainBalanceAggregator::loadPersistedCache().size(), 5);
}

// Fixes the stored format, on which the persisted cache depends across restarts. Null is accepted
// for optional values, while text in a numeric field throws FormatError.
TEST(HomeMiniBalanceJson, RoundTripAndFieldTypes)
{
    // The time ends in 999 µs to show that conversion to milliseconds cuts rather than rounds: it
    // becomes ...123, and reading it back gives ...123'000 µs.
    const HomeMiniBalance full{.symbol = "SOL", .amount = 1.25, .fiatValue = 150.5, .isAvailable = true,
                               .updatedAtUs = 1'750'000'000'123'999, .error = std::nullopt, .fiatCurrency = QString("eur")};
    const QJsonObject json = full.toJson();
    EXPECT_EQ(json.value("updatedAtMs").toInteger(), 1'750'000'000'123);
    EXPECT_EQ(json.value("error"), QJsonValue(QJsonValue::Null));
    HomeMiniBalance expected = full;
    expected.updatedAtUs = 1'750'000'000'123'000;
    EXPECT_EQ(HomeMiniBalance::fromJson(json), expected);

    const HomeMiniBalance nulls = HomeMiniBalance::fromJson(QJsonObject{
        {"symbol", QJsonValue::Null}, {"amount", QJsonValue::Null}, {"fiatValue", QJsonValue::Null},
        {"isAvailable", "true"}, {"updatedAtMs", QJsonValue::Null}, {"error", "Wallet not initialized"}});
    EXPECT_EQ(nulls.symbol, "");
    EXPECT_FALSE(nulls.isAvailable);  // only the JSON value true counts
    EXPECT_EQ(nulls.updatedAtUs, 0);
    EXPECT_EQ(nulls.error, QString("Wallet not initialized"));

    // A null in these fields is accepted, but a numeric string is not converted. This error is
    // what makes `loadPersistedCache` reject a mistyped cache.
    for (const char* field : {"amount", "fiatValue", "updatedAtMs"}) {
        QJsonObject bad = json;
        bad.insert(field, "12");
        EXPECT_THROW(HomeMiniBalance::fromJson(bad), FormatError) << field;
    }
    QJsonObject early = json;
    // One second past the earliest accepted time throws, and the limit itself is still valid. At
    // -8.64e15 ms the value in microseconds is -8.64e18, which fits in a qint64.
    early.insert("updatedAtMs", -8.64e15 - 1000);
    EXPECT_THROW(HomeMiniBalance::fromJson(early), FormatError);
    early.insert("updatedAtMs", -8.64e15);
    EXPECT_EQ(HomeMiniBalance::fromJson(early).updatedAtMs(), -8'640'000'000'000'000);

    // A failed entry carries its symbol, error and time but no amount or fiat value; 5,000,001 µs
    // is reported as 5000 ms.
    const HomeMiniBalance failed = HomeMiniBalance::unavailable("BTC", "No data", 5'000'001);
    EXPECT_EQ(failed.updatedAtMs(), 5000);
    EXPECT_FALSE(failed.amount || failed.fiatValue || failed.isAvailable);
}

} // namespace
