/*
 * Exercises the process-wide registry that decides which RPC endpoint each chain family uses:
 * loading stored overrides, probing endpoints, falling back and remembering the outcome. Each
 * fixture test gets a new registry whose built-in endpoints point at paths of a loopback server,
 * so the scripted routes decide which endpoints look alive. Preferences and the fake clock outlive
 * a registry reset, which lets restart() play the next start of the program. Tests script routes,
 * stored keys and EVM chains first, then call registry(), then init() or validate(), and finally
 * compare the registry's answers with the stored keys and the requests received.
 */
#include "core/chain_registry.h"
#include "utils/errors.h"

#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace corvane;
using namespace corvane::test;

namespace {

const QByteArray kGet = "GET";
const QByteArray kPost = "POST";

class ChainRegistryTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        // The registry is a singleton, so state left by an earlier test would leak in without this
        // reset.
        ChainRegistry::resetInstanceForTests();
    }
    void TearDown() override
    {
        // Runs before the base class tears down, in the reverse order of SetUp(), so the registry
        // is dropped while the test platform is still in place.
        ChainRegistry::resetInstanceForTests();
        PlatformTest::TearDown();
    }

    QString at(const QString& path) const { return server.url(path).toString(); }

    // The process-wide registry with every built-in endpoint on the local server, as a
    // fresh start of the program would create it.
    ChainRegistry& registry()
    {
        // Does not reset anything: a second call in one test returns the same instance with its
        // built-ins set again. Use restart() for a new one.
        ChainRegistry& r = ChainRegistry::instance();
        // Solana gets two fallbacks, Bitcoin one with a trailing slash, and Tron and Sui none, so
        // the tests can tell moving to a fallback from having nowhere to go.
        r.setBuiltInEndpoints(ChainFamily::solana, {at(QStringLiteral("/sol-a")),
                                                    {at(QStringLiteral("/sol-b")), at(QStringLiteral("/sol-c"))}});
        r.setBuiltInEndpoints(ChainFamily::bitcoin, {at(QStringLiteral("/btc-a/api")), {at(QStringLiteral("/btc-b/api/"))}});
        r.setBuiltInEndpoints(ChainFamily::tron, {at(QStringLiteral("/tron")), {}});
        r.setBuiltInEndpoints(ChainFamily::sui, {at(QStringLiteral("/sui")), {}});
        // Handed over here, so a test has to fill evmChains before it calls registry() or
        // restart().
        r.setBuiltInEvmChains(evmChains);
        return r;
    }

    // Acts out a new program start: the instance goes, while preferences, clock and server stay.
    // The built-ins must be in place before init(). A reference obtained earlier belongs to the
    // dropped instance, so continue with the returned one.
    ChainRegistry& restart()
    {
        ChainRegistry::resetInstanceForTests();
        ChainRegistry& r = registry();
        await(r.init());
        return r;
    }

    // The first URL is the chain's primary endpoint; `more` holds only the alternatives and does
    // not repeat it.
    static ChainModel evmChain(qint64 chainId, const QString& rpcUrl, const QStringList& more = {})
    {
        ChainModel chain;
        chain.chainId = chainId;
        chain.name = QStringLiteral("Chain %1").arg(chainId);
        chain.rpcUrl = rpcUrl;
        chain.rpcUrls = more;
        chain.symbol = QStringLiteral("ETH");
        return chain;
    }

    // An EVM node answering eth_chainId with `result`.
    static ScriptedResponse chainIdAnswer(const QJsonValue& result)
    {
        QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), 1}};
        body.insert(QStringLiteral("result"), result);
        return ScriptedResponse::json(QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    // One good answer for the default endpoint of each of the four non-EVM families. A validation
    // without EVM chains then needs exactly four requests.
    void routeHealthyNonEvmDefaults()
    {
        server.route(kGet, QStringLiteral("/sol-a/health"), ScriptedResponse::text("ok"));
        server.route(kGet, QStringLiteral("/btc-a/api/blocks/tip/height"), ScriptedResponse::text("870000"));
        server.route(kPost, QStringLiteral("/tron/wallet/getnowblock"),
                     ScriptedResponse::json(R"({"blockID":"0000abcd","block_header":{}})"));
        server.route(kPost, QStringLiteral("/sui"), ScriptedResponse::json(R"({"jsonrpc":"2.0","id":1,"result":{"epoch":"1"}})"));
    }

    std::optional<QString> stored(const char* key) const { return prefs->getString(QLatin1String(key)); }

    LocalHttpServer server;
    // Empty unless a test fills it, in which case validation probes EVM nodes as well.
    QList<ChainModel> evmChains;
};

TEST_F(ChainRegistryTest, MigratesOlderKeysAndKeepsCurrentOnes)
{
    // The padding shows that a migrated value is trimmed on its way to the current key, while the
    // older key keeps its text as it was.
    prefs->setString(QStringLiteral("wallet.solana.rpc_url"), QStringLiteral("  https://old-sol.example  "));
    // A current key holding only blanks counts as unset, so the older Tron key still wins.
    prefs->setString(QStringLiteral("chain_registry.rpc.tron"), QStringLiteral("   "));
    prefs->setString(QStringLiteral("wallet.tron.rpc_url"), QStringLiteral("https://old-tron.example"));
    // With a real value under the current key, the older Sui key is ignored.
    prefs->setString(QStringLiteral("chain_registry.rpc.sui"), QStringLiteral(" https://sui.example "));
    prefs->setString(QStringLiteral("wallet.sui.rpc_url"), QStringLiteral("https://ignored.example"));

    ChainRegistry& r = registry();
    await(r.init());

    EXPECT_EQ(r.rpcUrl(ChainFamily::solana), QStringLiteral("https://old-sol.example"));
    EXPECT_EQ(stored("chain_registry.rpc.solana"), QStringLiteral("https://old-sol.example"));
    EXPECT_EQ(stored("wallet.solana.rpc_url"), QStringLiteral("  https://old-sol.example  "));
    EXPECT_EQ(r.rpcUrl(ChainFamily::tron), QStringLiteral("https://old-tron.example"));
    EXPECT_EQ(r.rpcUrl(ChainFamily::sui), QStringLiteral("https://sui.example"));
    EXPECT_EQ(r.rpcUrl(ChainFamily::bitcoin), at(QStringLiteral("/btc-a/api")));
    // EVM endpoints belong to single chains, not to the family, so the family itself has none;
    // Monero has none either.
    EXPECT_EQ(r.rpcUrl(ChainFamily::evm), QString());
    EXPECT_EQ(r.rpcUrl(ChainFamily::monero), QString());
    // Loading sends no probes, so health stays unknown until validate() has run.
    for (const auto& [family, health] : r.healthStatus()) EXPECT_EQ(health, ChainHealth::unknown);
}

TEST_F(ChainRegistryTest, FallbacksSkipTheCurrentEndpoint)
{
    ChainRegistry& r = registry();
    await(r.init());
    const QString a = at(QStringLiteral("/sol-a"));
    const QString b = at(QStringLiteral("/sol-b"));
    const QString c = at(QStringLiteral("/sol-c"));
    // The candidates keep a fixed order, the override first, then the default, then the fallbacks,
    // and the URL passed in is left out. Without an override that leaves b and c.
    EXPECT_EQ(r.rpcFallbackUrls(ChainFamily::solana, a), (QStringList{b, c}));

    await(r.setRpcUrl(ChainFamily::solana, QStringLiteral(" https://mine.example ")));
    EXPECT_EQ(r.rpcUrl(ChainFamily::solana), QStringLiteral("https://mine.example"));
    EXPECT_EQ(r.rpcFallbackUrls(ChainFamily::solana, QStringLiteral("https://mine.example")), (QStringList{a, b, c}));
    // The URL to skip is the argument, not the endpoint in use: asking with b leaves the user's
    // endpoint in the list, in front.
    EXPECT_EQ(r.rpcFallbackUrls(ChainFamily::solana, b), (QStringList{QStringLiteral("https://mine.example"), a, c}));
    // Setting an endpoint writes the older key too, so both names stay in step.
    EXPECT_EQ(stored("wallet.solana.rpc_url"), QStringLiteral("https://mine.example"));
    EXPECT_TRUE(r.rpcFallbackUrls(ChainFamily::evm, QString()).isEmpty());
}

TEST_F(ChainRegistryTest, AnEmptyUserEndpointHoldsUntilTheNextStart)
{
    ChainRegistry& r = registry();
    // No init() was awaited first, so setRpcUrl() has to work as the first call on a new registry.
    await(r.setRpcUrl(ChainFamily::bitcoin, QStringLiteral("   ")));
    // A blank endpoint is taken literally for this run and does not fall back to the default, yet
    // it does not count as the user's choice either.
    EXPECT_EQ(r.rpcUrl(ChainFamily::bitcoin), QString());
    EXPECT_FALSE(r.isUserEndpoint(ChainFamily::bitcoin));
    // The EVM family takes no override, so this call changes nothing.
    await(r.setRpcUrl(ChainFamily::evm, QStringLiteral("https://ignored.example")));
    EXPECT_EQ(r.rpcUrl(ChainFamily::evm), QString());

    EXPECT_EQ(restart().rpcUrl(ChainFamily::bitcoin), at(QStringLiteral("/btc-a/api")));
}

TEST_F(ChainRegistryTest, PreferredEvmUrlsLoadEntryByEntry)
{
    // Each entry stands or falls alone: "1" is trimmed and used, "x" is no chain id, "10" is
    // blank, and "56" is well formed but names a URL that its chain does not list.
    prefs->setString(QLatin1String(ChainRegistry::preferredEvmRpcKey),
                     QStringLiteral(R"({"1":" https://c.example ","x":"https://bad.example","10":"  ","56":"https://elsewhere.example"})"));
    ChainRegistry& r = registry();
    await(r.init());

    const ChainModel chain = evmChain(1, QStringLiteral("https://a.example"),
                                      {QStringLiteral("https://b.example"), QStringLiteral("https://c.example")});
    const ChainModel preferred = r.applyEvmRpcPreference(chain);
    EXPECT_EQ(preferred.rpcUrl, QStringLiteral("https://c.example"));
    // The preferred URL moves to the front and the old primary heads the rest, so no endpoint is
    // lost or listed twice.
    EXPECT_EQ(preferred.rpcUrls, (QStringList{QStringLiteral("https://a.example"), QStringLiteral("https://b.example")}));

    // A preference never brings in an endpoint the chain does not list.
    const ChainModel other = evmChain(56, QStringLiteral("https://a.example"));
    EXPECT_EQ(r.applyEvmRpcPreference(other), other);
    // Same chain id and URLs as the chain just reordered; only the family differs, and that alone
    // must keep the preference away.
    ChainModel solana = chain;
    solana.chainFamily = ChainFamily::solana;
    EXPECT_EQ(r.applyEvmRpcPreference(solana), solana);

    // Preferences are read at init(), so the broken text takes effect only after a restart. It
    // then counts as no preferences and must not make init() throw.
    prefs->setString(QLatin1String(ChainRegistry::preferredEvmRpcKey), QStringLiteral("{not json"));
    EXPECT_EQ(restart().applyEvmRpcPreference(chain), chain);
}

TEST_F(ChainRegistryTest, ProbesNeedAValidAnswerOfTheChain)
{
    // Every default answers 200 with something that is not its chain's answer.
    server.route(kGet, QStringLiteral("/sol-a/health"), ScriptedResponse::text("<html>parked</html>"));
    server.route(kGet, QStringLiteral("/sol-b/health"), ScriptedResponse::text("behind"));
    // Solana passes only with the answer ok, and surrounding whitespace is tolerated; sol-b
    // answers too but reports that it is behind. The search therefore goes on to the third
    // endpoint.
    server.route(kGet, QStringLiteral("/sol-c/health"), ScriptedResponse::text("ok\n"));
    server.route(kGet, QStringLiteral("/btc-a/api/blocks/tip/height"), ScriptedResponse::text("<html/>"));
    // A plain number is what makes this a Bitcoin answer. The endpoint ends in a slash, and
    // joining it unchanged would give a double slash that misses this route.
    server.route(kGet, QStringLiteral("/btc-b/api/blocks/tip/height"), ScriptedResponse::text("870000"));
    server.route(kPost, QStringLiteral("/tron/wallet/getnowblock"), ScriptedResponse::json("{}"));
    server.route(kPost, QStringLiteral("/sui"),
                 ScriptedResponse::json(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"no"}})"));

    ChainRegistry& r = registry();
    await(r.validate());

    EXPECT_EQ(r.health(ChainFamily::solana), ChainHealth::healthy);
    EXPECT_EQ(r.rpcUrl(ChainFamily::solana), at(QStringLiteral("/sol-c")));
    // The fallback that passed is saved under both keys, so the next start begins with it.
    EXPECT_EQ(stored("chain_registry.rpc.solana"), at(QStringLiteral("/sol-c")));
    EXPECT_EQ(stored("wallet.solana.rpc_url"), at(QStringLiteral("/sol-c")));
    // The fallback's trailing slash is dropped for the probe, not for the override.
    EXPECT_EQ(r.rpcUrl(ChainFamily::bitcoin), at(QStringLiteral("/btc-b/api/")));
    EXPECT_EQ(r.health(ChainFamily::tron), ChainHealth::unreachable);
    EXPECT_EQ(r.health(ChainFamily::sui), ChainHealth::unreachable);
    // With no endpoint that passes, the current one stays and nothing is stored; an outage must
    // not turn the default into a saved override.
    EXPECT_EQ(r.rpcUrl(ChainFamily::tron), at(QStringLiteral("/tron")));
    EXPECT_FALSE(prefs->contains(QStringLiteral("chain_registry.rpc.tron")));

    const QList<RecordedRequest> tron = server.requestsTo(QStringLiteral("/tron/wallet/getnowblock"));
    // A failed probe is not repeated within the run, and the request has to carry a JSON body even
    // though it has no parameters.
    ASSERT_EQ(tron.size(), 1);
    EXPECT_EQ(tron.first().body, QByteArray("{}"));
    EXPECT_EQ(tron.first().header("Content-Type"), QByteArray("application/json"));
    const QList<RecordedRequest> sui = server.requestsTo(QStringLiteral("/sui"));
    ASSERT_EQ(sui.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(sui.first().body).object().value(QStringLiteral("method")).toString(),
              QStringLiteral("suix_getLatestSuiSystemState"));
}

TEST_F(ChainRegistryTest, AnUnparsableOverrideIsUnreachableAndReplaced)
{
    routeHealthyNonEvmDefaults();
    // Written straight to the store and not through setRpcUrl(), so it is not marked as the user's
    // own and validation may replace it.
    prefs->setString(QStringLiteral("chain_registry.rpc.tron"), QStringLiteral("not a url"));
    ChainRegistry& r = registry();
    await(r.validate());
    EXPECT_EQ(r.health(ChainFamily::tron), ChainHealth::healthy);
    EXPECT_EQ(r.rpcUrl(ChainFamily::tron), at(QStringLiteral("/tron")));
    EXPECT_EQ(stored("wallet.tron.rpc_url"), at(QStringLiteral("/tron")));
}

TEST_F(ChainRegistryTest, ValidationKeepsTheUsersEndpoint)
{
    routeHealthyNonEvmDefaults();
    ChainRegistry& r = registry();
    // The user's endpoint does not answer; the default does.
    await(r.setRpcUrl(ChainFamily::solana, at(QStringLiteral("/mine"))));
    await(r.validate());
    // Unlike a stored override without the mark, the user's endpoint survives a failed probe.
    EXPECT_EQ(r.rpcUrl(ChainFamily::solana), at(QStringLiteral("/mine")));
    EXPECT_EQ(stored("chain_registry.rpc.solana"), at(QStringLiteral("/mine")));
    // Health describes the family and not the selected endpoint: the default answered, so Solana
    // is healthy although /mine is not.
    EXPECT_EQ(r.health(ChainFamily::solana), ChainHealth::healthy);

    // Moves past the 300-second limit; otherwise the next validate() would return without probing
    // and prove nothing.
    clock->advance(300'000);
    ChainRegistry& again = restart();
    // The mark that the endpoint is the user's own is stored too, since a new instance still knows
    // it.
    EXPECT_TRUE(again.isUserEndpoint(ChainFamily::solana));
    await(again.validate());
    EXPECT_EQ(again.rpcUrl(ChainFamily::solana), at(QStringLiteral("/mine")));

    // Clearing the endpoint hands the choice back to validation.
    await(again.setRpcUrl(ChainFamily::solana, QString()));
    // The earlier result concerned another choice of endpoint, so it is dropped until the next
    // run.
    EXPECT_EQ(again.health(ChainFamily::solana), ChainHealth::unknown);
    clock->advance(300'000);
    await(again.validate());
    EXPECT_EQ(again.rpcUrl(ChainFamily::solana), at(QStringLiteral("/sol-a")));
}

TEST_F(ChainRegistryTest, ValidatesAtMostOncePer300SecondsAcrossRestarts)
{
    routeHealthyNonEvmDefaults();
    ChainRegistry& r = registry();
    await(r.validate());
    const qsizetype first = server.requests().size();
    // One probe per non-EVM family: each default answers at the first try, so no fallback is
    // asked.
    EXPECT_EQ(first, 4);
    EXPECT_EQ(prefs->getInt(QLatin1String(ChainRegistry::lastValidatedAtKey)), clock->nowMs());

    // One millisecond short of the limit, so no request may go out.
    clock->advance(299'999);
    await(r.validate());
    EXPECT_EQ(server.requests().size(), first);

    // The new instance learns the time of the last run from the store, so restarting does not get
    // round the limit.
    await(restart().validate());
    EXPECT_EQ(server.requests().size(), first);

    clock->advance(1);  // exactly 300 s after the last run
    ChainRegistry& restarted = restart();
    await(restarted.validate());
    // The limit is inclusive: at exactly 300,000 ms all four families are probed again, taking the
    // total from 4 to 8.
    EXPECT_EQ(server.requests().size(), 2 * first);
    EXPECT_EQ(restarted.lastValidationMs(), clock->nowMs());
}

TEST_F(ChainRegistryTest, OneValidationAtATime)
{
    // The 50 ms delay keeps the first run open long enough for a second call to overlap it. The
    // other families have no routes here and simply fail their probes.
    server.route(kGet, QStringLiteral("/sol-a/health"), [](const RecordedRequest&) {
        ScriptedResponse answer = ScriptedResponse::text("ok");
        answer.delayMs = 50;
        return answer;
    });
    ChainRegistry& r = registry();
    // The task starts running when it is created, so the flag is already set before anything is
    // awaited.
    auto running = r.validate();
    EXPECT_TRUE(r.isValidating());
    await(r.validate());  // returns at once
    // The second call neither waits for the first run nor clears its flag on the way out.
    EXPECT_TRUE(r.isValidating());
    // The first run has to be finished here; otherwise it would still be using the registry while
    // the fixture is torn down.
    await(std::move(running));
    EXPECT_FALSE(r.isValidating());
    EXPECT_EQ(server.requestsTo(QStringLiteral("/sol-a/health")).size(), 1);
}

TEST_F(ChainRegistryTest, SlowAnswersAreDegradedButUsable)
{
    // The Bitcoin route set just below replaces the healthy one from this helper, so the order
    // matters.
    routeHealthyNonEvmDefaults();
    // The handler moves the fake clock, so the probe sees a 2.5 s answer without waiting.
    server.route(kGet, QStringLiteral("/btc-a/api/blocks/tip/height"), [this](const RecordedRequest&) {
        clock->advance(2500);
        return ScriptedResponse::text("870000");
    });
    // Four endpoints in probing order. The first answers 0x38, which is 56 and not 1; the second
    // sends the number 1 where a hex string is required; the third is right but slow; the fourth
    // is right and quick.
    evmChains = {evmChain(1, at(QStringLiteral("/evm/wrong-id")),
                          {at(QStringLiteral("/evm/number")), at(QStringLiteral("/evm/slow")), at(QStringLiteral("/evm/fast"))})};
    server.route(kPost, QStringLiteral("/evm/wrong-id"), chainIdAnswer(QStringLiteral("0x38")));
    server.route(kPost, QStringLiteral("/evm/number"), chainIdAnswer(1));
    server.route(kPost, QStringLiteral("/evm/slow"), [this](const RecordedRequest&) {
        clock->advance(2500);
        return chainIdAnswer(QStringLiteral("0x1"));
    });
    server.route(kPost, QStringLiteral("/evm/fast"), chainIdAnswer(QStringLiteral("0x1")));

    ChainRegistry& r = registry();
    await(r.validate());
    EXPECT_EQ(r.health(ChainFamily::bitcoin), ChainHealth::degraded);
    EXPECT_EQ(r.rpcUrl(ChainFamily::bitcoin), at(QStringLiteral("/btc-a/api")));

    const ChainModel applied = r.applyEvmRpcPreference(evmChains.first());
    // The first usable endpoint wins, even a degraded one. Validation does not look for the
    // quickest, so /evm/fast is never asked.
    EXPECT_EQ(applied.rpcUrl, at(QStringLiteral("/evm/slow")));
    // The preferences are one JSON object with the chain id in decimal as the key.
    const QJsonObject map =
        QJsonDocument::fromJson(stored(ChainRegistry::preferredEvmRpcKey).value_or(QString()).toUtf8()).object();
    EXPECT_EQ(map.value(QStringLiteral("1")).toString(), at(QStringLiteral("/evm/slow")));
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/evm/fast")).isEmpty());
    const QJsonObject ping = QJsonDocument::fromJson(server.requestsTo(QStringLiteral("/evm/slow")).first().body).object();
    EXPECT_EQ(ping.value(QStringLiteral("method")).toString(), QStringLiteral("eth_chainId"));

    // The next run starts with the stored preference.
    clock->advance(300'000);
    // Forgets the first run's requests, so the counts below belong to the restarted registry
    // alone.
    server.clearRequests();
    await(restart().validate());
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/evm/wrong-id")).isEmpty());
    EXPECT_EQ(server.requestsTo(QStringLiteral("/evm/slow")).size(), 1);
}

TEST_F(ChainRegistryTest, AnUnresponsiveEvmChainKeepsItsPreference)
{
    // Chain 10 prefers its second URL from the start. Neither path has a route, so both probes
    // fail.
    prefs->setString(QLatin1String(ChainRegistry::preferredEvmRpcKey),
                     QJsonDocument(QJsonObject{{QStringLiteral("10"), at(QStringLiteral("/evm10/b"))}}).toJson());
    evmChains = {evmChain(10, at(QStringLiteral("/evm10/a")), {at(QStringLiteral("/evm10/b")), QStringLiteral("ftp://x")})};
    ChainRegistry& r = registry();
    await(r.validate());
    // A failed round is no reason to forget the preference, so b still comes first.
    EXPECT_EQ(r.applyEvmRpcPreference(evmChains.first()).rpcUrl, at(QStringLiteral("/evm10/b")));
    // One request each for a and b. The ftp entry cannot reach this server and must not upset the
    // run.
    EXPECT_EQ(server.requestsTo(QStringLiteral("/evm10/*")).size(), 2);
}

TEST_F(ChainRegistryTest, AStoreFailureFailsTheRunAndTheNextCallRetries)
{
    routeHealthyNonEvmDefaults();
    // Names under .invalid never resolve, so validation has to move Sui to its default and save
    // that, which is the write made to fail next.
    prefs->setString(QStringLiteral("chain_registry.rpc.sui"), QStringLiteral("https://down.invalid:1"));
    prefs->failingKeys.insert(QStringLiteral("chain_registry.rpc.sui"));
    ChainRegistry& r = registry();
    EXPECT_THROW(await(r.validate()), StorageError);
    EXPECT_FALSE(r.isValidating());
    // The time is recorded only for a run that succeeds. Had the failed one left a time, the retry
    // below would be held back by the 300-second limit.
    EXPECT_EQ(r.lastValidationMs(), std::nullopt);
    EXPECT_FALSE(prefs->contains(QLatin1String(ChainRegistry::lastValidatedAtKey)));

    prefs->failingKeys.clear();
    // Succeeds without moving the clock, because the failed run did not count.
    await(r.validate());
    EXPECT_EQ(r.rpcUrl(ChainFamily::sui), at(QStringLiteral("/sui")));
    EXPECT_EQ(r.lastValidationMs(), clock->nowMs());
}

TEST_F(ChainRegistryTest, AFailedInitIsNotRetried)
{
    // With no store installed, init() has nothing to load from and fails.
    PreferencesStore::install(nullptr);
    ChainRegistry& r = registry();
    EXPECT_THROW(await(r.init()), StorageError);
    PreferencesStore::install(prefs);
    // The store is back, yet init() still throws: the first failure is kept for the life of the
    // instance, unlike a failed validate(), which may be tried again.
    EXPECT_THROW(await(r.init()), StorageError);
    EXPECT_FALSE(r.isInitialized());
}

TEST(ChainRegistryTexts, InsecureTransport)
{
    const QString error = QStringLiteral(
        "Mainnet RPC endpoints must use HTTPS or WSS. Insecure connections expose your transactions to interception.");
    const QString warning = QStringLiteral(
        "Warning: this RPC endpoint uses an insecure connection. Testnet traffic can be intercepted or modified.");
    struct Case {
        qint64 chainId;
        QString url;
        std::optional<QString> error;
        std::optional<QString> warning;
    };
    // A known mainnet gets the error and another chain only the warning, never both. Surrounding
    // blanks and an upper-case scheme do not hide an insecure URL. The last one does not parse at
    // all, so it gets neither text.
    const QList<Case> cases = {
        {1, QStringLiteral(" http://node.example "), error, std::nullopt},
        {137, QStringLiteral("WS://node.example"), error, std::nullopt},
        {11155111, QStringLiteral("ws://node.example"), std::nullopt, warning},
        {1, QStringLiteral("https://node.example"), std::nullopt, std::nullopt},
        {11155111, QStringLiteral("wss://node.example"), std::nullopt, std::nullopt},
        {1, QStringLiteral("http://exa mple.com:99999"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(ChainRegistry::insecureEvmRpcTransportError(c.chainId, c.url), c.error);
        EXPECT_EQ(ChainRegistry::insecureEvmRpcTransportWarning(c.chainId, c.url), c.warning);
    }
    EXPECT_TRUE(ChainRegistry::isKnownMainnetEvmChainId(1313161554));
    EXPECT_FALSE(ChainRegistry::isKnownMainnetEvmChainId(11155111));
    EXPECT_EQ(chainHealthTextForm(ChainHealth::degraded), QStringLiteral("ChainHealth.degraded"));
}

} // namespace
