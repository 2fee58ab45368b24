// Balances, token rows and token sets of wallet state against a scripted JSON-RPC node that
// fails the way real ones do (rate limits, outages, contracts that answer nothing).
#include "state/wallet_provider.h"

#include "core/chain_registry.h"
#include "core/encoding/eip55.h"
#include "core/sync/wallet_backup_service.h"
#include "platform/clock_timer.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"
#include "support/wallet_provider_assets_test_access.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace corvane {
namespace {

using test::await;
using test::LocalHttpServer;
using test::RecordedRequest;
using test::ScriptedResponse;

// The scripted node gives this id as hex, "0x7a69".
constexpr qint64 kChainId = 31337;
const QString kOwner = QStringLiteral("0x1111111111111111111111111111111111111111");

// One ABI word of 32 bytes: the value in hex, filled up on the left to 64 digits, so 6 becomes 63
// zeros and a 6.
QString word(const BigInt& value) { return toHexString(value).rightJustified(64, u'0'); }

// Encodes a single returned string by the ABI: the offset 32, the length in UTF-8 bytes, then the
// bytes filled with zeros on the right to whole words. "SIX" gives offset 32, length 3 and 534958
// followed by 58 zeros. An empty text still gets one data word of zeros.
QString abiString(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QString hex = QString::fromLatin1(bytes.toHex());
    while (hex.size() % 64 != 0 || hex.isEmpty()) hex.append(u'0');
    return word(32) + word(bytes.size()) + hex;
}

// Consumes the task and returns the message of the AppError it ends with, or an empty string when
// it succeeds. Comparing with an expected message therefore also fails if nothing was thrown.
// Exceptions of other types pass through to the test.
template <typename T>
QString failureOf(QCoro::Task<T>&& task)
{
    try {
        await(std::move(task));
    } catch (const AppError& error) {
        return error.message();
    }
    return {};
}

// Gives a distinct lower-case address for each small number: 1 becomes 0x, 36 zeros and a001.
// Being lower case, it can serve directly as a key of ScriptedNode::tokens.
QString tokenAddress(int n) { return QStringLiteral("0x") + QString::number(0xa000 + n, 16).rightJustified(40, u'0'); }

/// One ERC-20 as the scripted node serves it; a value left unset is answered with "0x", as a
/// contract without that function does.
struct ScriptedToken {
    std::optional<QString> symbol;
    std::optional<QString> name;
    std::optional<int> decimals;
    // In the token's smallest unit: 2,500,000 with 6 decimals is 2.5 tokens.
    BigInt balance = 0;
    bool rateLimited = false;  ///< balanceOf answers HTTP 429
};

/// A JSON-RPC node on a local port: eth_chainId, eth_getBalance and the ERC-20 calls of the
/// scripted tokens. Other contracts answer "0x".
struct ScriptedNode {
    LocalHttpServer server;
    QHash<QString, ScriptedToken> tokens;  ///< by lower-case address
    BigInt nativeBalance = 0;
    bool nativeDown = false;  ///< eth_getBalance answers HTTP 503
    // Applied to successful results alone; the 400, 429 and 503 answers go out without delay.
    int delayMs = 0;
    // Counts each eth_call, including those to contracts that are not scripted, so a value of 0
    // means no contract was touched.
    int tokenCalls = 0;
    QHash<QString, int> symbolCalls;  ///< symbol() reads by lower-case address

    ScriptedNode()
    {
        // The handler holds a pointer to this object, so the node must stay where it was built.
        // Fields are read per request, and a test can change balances or failures between two
        // loads.
        server.route("POST", QStringLiteral("/*"), [this](const RecordedRequest& request) { return answer(request); });
    }
    QString url() const { return server.url(QStringLiteral("/")).toString(); }

    ScriptedResponse answer(const RecordedRequest& request)
    {
        const QJsonObject call = QJsonDocument::fromJson(request.body).object();
        const QString method = call.value(QStringLiteral("method")).toString();
        const QJsonArray params = call.value(QStringLiteral("params")).toArray();
        // Wraps a value with the id of the call being answered. It is used within this request
        // alone, since it refers to the local `call`.
        auto result = [&](const QString& value) {
            ScriptedResponse response = ScriptedResponse::json(
                QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                          {QStringLiteral("id"), call.value(QStringLiteral("id"))},
                                          {QStringLiteral("result"), value}})
                    .toJson(QJsonDocument::Compact));
            response.delayMs = delayMs;
            return response;
        };
        // This is 31337, and it stays the same for the network with id 31338 that two tests point
        // at a scripted node.
        if (method == u"eth_chainId") return result(QStringLiteral("0x7a69"));
        if (method == u"eth_getBalance") {
            if (nativeDown) return ScriptedResponse::text("unavailable", 503);
            return result(QStringLiteral("0x") + toHexString(nativeBalance));
        }
        if (method != u"eth_call") return ScriptedResponse::text("unknown method", 400);
        // Counted before the contract is looked up, so calls to unknown addresses are included.
        ++tokenCalls;
        const QJsonObject transaction = params.at(0).toObject();
        const QString data = transaction.value(QStringLiteral("data")).toString();
        // The wallet may send a checksummed address while the map is keyed in lower case.
        const auto found = tokens.constFind(transaction.value(QStringLiteral("to")).toString().toLower());
        if (found == tokens.cend()) return result(QStringLiteral("0x"));
        const ScriptedToken& token = *found;
        // Skips "0x" and takes the 4-byte function selector, eight hex digits.
        const QString selector = data.mid(2, 8);
        // Counted whether or not the token has a symbol, so it measures how often metadata was
        // asked for.
        if (selector == u"95d89b41") ++symbolCalls[found.key()];
        // Each metadata branch also requires a set value; an unset one falls through to the "0x"
        // at the end.
        if (selector == u"313ce567" && token.decimals) return result(QStringLiteral("0x") + word(*token.decimals));
        if (selector == u"95d89b41" && token.symbol) return result(QStringLiteral("0x") + abiString(*token.symbol));
        if (selector == u"06fdde03" && token.name) return result(QStringLiteral("0x") + abiString(*token.name));
        if (selector == u"70a08231") {
            // Just the balance read is refused. Metadata of the same token still answers, so a
            // load sees a contract that works in part.
            if (token.rateLimited) return ScriptedResponse::text("Too Many Requests", 429);
            return result(QStringLiteral("0x") + word(token.balance));
        }
        return result(QStringLiteral("0x"));
    }
};

// The balance is given in whole tokens and scaled to 6 decimals, so 5 becomes 5,000,000; the
// native row uses 6 here as well.
TokenModel row(const QString& address, const QString& symbol, double priceUsd, const BigInt& wholeTokens, bool native = false)
{
    TokenModel token{.address = address, .symbol = symbol, .name = symbol, .decimals = 6, .balance = wholeTokens * pow10(6), .isNative = native};
    // A price of 0 leaves the field unset, which means unpriced and not worthless.
    if (priceUsd > 0) token.priceUsd = priceUsd;
    return token;
}

QStringList symbolsOf(const QList<TokenModel>& rows)
{
    QStringList symbols;
    for (const TokenModel& token : rows) symbols.append(token.symbol);
    return symbols;
}

// Runs one WalletProvider against a scripted node under a fake clock. The usual path is
// selectNode, then tokens on the node and storeTracked, then loadBalances, after which rows,
// preferences and metadata cache are compared. `publications` records each list of rows handed to
// the publishing callback, so states between start and end can be checked too.
class WalletProviderAssetsTest : public test::PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        // Endpoint validation counts as just done, so an unlock probes no public node.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        WalletProvider::Options options;
        options.rpcTuning = [](RpcService& rpc) {
            // One-millisecond waits keep the tests with failing reads quick.
            rpc.readRetryPolicy = {1, std::chrono::milliseconds(1), std::chrono::milliseconds(1), 0.0};
            // One endpoint that refuses some calls stays in use for the others.
            rpc.circuitThreshold = 1000;
        };
        // The spacing is what the metadata test reckons with: three refreshes take up 300 ms of
        // slots.
        options.metadataRefreshSpacing = std::chrono::milliseconds(100);
        // The refresh slots wait on the fake clock; a moved clock is noticed within 2 ms.
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(2));
        // The callback writes into this fixture, so the wallet must end before `publications`
        // does; TearDown sees to that.
        options.onTokenRowsPublished = [this](const QList<TokenModel>& rows) { publications.append(rows); };
        wallet = std::make_unique<WalletProvider>(options);
        // The bootstrap starts with the object; let it settle before the test sets state.
        EXPECT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
    }
    void TearDown() override
    {
        // The wallet goes first, while the node and the list its callback fills still exist and
        // before the registry is reset under it.
        wallet.reset();
        ChainRegistry::resetInstanceForTests();
        // The poll step is shared static state, so the 2 ms of this fixture must not carry over
        // into later tests.
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(0));
        PlatformTest::TearDown();
    }
    WalletProviderAssetsTestAccess access() { return {*wallet}; }

    /// Selects a custom network at the scripted node, unlocked with `kOwner`.
    void selectNode()
    {
        ChainModel chain;
        chain.chainId = kChainId;
        chain.name = QStringLiteral("Devnet");
        chain.symbol = QStringLiteral("ETH");
        chain.rpcUrl = node.url();
        // The network has to be registered before the switch, which looks its model up by id.
        await(wallet->addOrUpdateCustomNetwork(chain));
        await(wallet->switchChainModel(wallet->chainModelForChainId(kChainId)));
        // Address, account list and lock state are put in place directly after the switch. The
        // tests then start the balance passes they want to observe.
        access().setAddress(kOwner);
        access().setAccounts({kOwner});
        access().setLocked(false);
    }
    void storeTracked(const QStringList& identifiers)
    {
        // Writes to the preferences alone and replaces the map for all chains. The wallet's own
        // tracked list is not changed here; access().setTracked does that.
        await(wallet->preferences().saveTrackedTokenAddresses({{kChainId, identifiers}}));
    }
    // A chain without an entry reads as an empty list.
    QStringList storedTracked() { return await(wallet->preferences().loadTrackedTokenAddresses()).value(kChainId); }
    QStringList storedSet(const char* key)
    {
        return await(wallet->preferences().loadChainStringSet(kChainId, QString::fromLatin1(key)));
    }
    std::optional<TokenMetadataCacheEntry> cached(const QString& address, qint64 chainId = kChainId)
    {
        return await(wallet->tokenMetadataCache().loadEntry(address, chainId));
    }
    std::optional<TokenModel> rowFor(const QString& address) const
    {
        // Compares without regard to case, because rows carry checksummed addresses while tests
        // mostly use lower-case ones. The result is a copy, so it must be fetched again after the
        // next load.
        for (const TokenModel& token : wallet->tokens())
            if (token.address.toLower() == address.toLower()) return token;
        return std::nullopt;
    }

    ScriptedNode node;
    std::unique_ptr<WalletProvider> wallet;
    // In order of publication. A test clears it just before the step it wants to watch.
    QList<QList<TokenModel>> publications;
};

// ---- identifiers and rules -------------------------------------------------------------------

TEST_F(WalletProviderAssetsTest, CanonicalIdsKeepCaseOnlyForSolana)
{
    struct Case {
        QString identifier;
        ChainFamily family;
        QString expected;
    };
    // Blanks at the ends go for each family, but just Solana keeps its case. Tron addresses are
    // case-sensitive too, so the lowered Tron id serves for comparing and is no longer a usable
    // address.
    const QList<Case> cases{
        {QStringLiteral("  0xAbCdEF0000000000000000000000000000000001 "), ChainFamily::evm, QStringLiteral("0xabcdef0000000000000000000000000000000001")},
        {QStringLiteral(" EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"), ChainFamily::solana, QStringLiteral("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v")},
        {QStringLiteral("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t"), ChainFamily::tron, QStringLiteral("tr7nhqjekqxgtci8q8zy4pl8otszgjlj6t")},
        {QStringLiteral("0x2::SUI::SUI"), ChainFamily::sui, QStringLiteral("0x2::sui::sui")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WalletProvider::canonicalTokenIdForFamily(c.identifier, c.family), c.expected) << c.identifier.toStdString();
}

TEST_F(WalletProviderAssetsTest, EvmIdentifiersNormaliseToChecksumsAndDedupeByCanonicalId)
{
    const QString lower = QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");
    const QString checksum = QStringLiteral("0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48");
    struct Case {
        QString identifier;
        std::optional<QString> expected;
    };
    // Blanks and an upper-case 0X prefix are accepted. A missing prefix, 39 digits instead of 40,
    // letters outside hex and a blank text are each refused with no value.
    const QList<Case> cases{
        {lower, checksum},
        {QStringLiteral("  0XA0B86991C6218B36C1D19D4A2E9EB0CE3606EB48 "), checksum},
        {QStringLiteral("a0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"), std::nullopt},
        {QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb4"), std::nullopt},
        {QStringLiteral("0xnotanaddressnotanaddressnotanaddressnota"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(access().normalize(c.identifier), c.expected) << c.identifier.toStdString();

    // Three spellings of one address collapse into the first and the blank is dropped. "bogus"
    // stays, so removing duplicates does not validate. Replacing X with x restores just the
    // prefix, as hex digits contain no X.
    EXPECT_EQ(access().dedupe({checksum, QStringLiteral(" "), lower.toUpper().replace(u'X', u'x'), QStringLiteral("bogus"), lower}),
              (QStringList{checksum, QStringLiteral("bogus")}));
    // Text is trimmed and raised to upper case. The short one is kept whole; the 12-character one
    // is cut to its first two and last three characters, "0X" and "890".
    EXPECT_EQ(WalletProviderAssetsTestAccess::shortIdentifier(QStringLiteral(" abc "), QStringLiteral("TKN")), QStringLiteral("TKN-ABC"));
    EXPECT_EQ(WalletProviderAssetsTestAccess::shortIdentifier(QStringLiteral("0x1234567890"), QStringLiteral("SPL")),
              QStringLiteral("SPL-0X890"));
    // An empty list gives no chunks at all, not one empty chunk.
    EXPECT_EQ(WalletProvider::chunkListForConcurrency(QList<int>{}).size(), 0);
}

TEST_F(WalletProviderAssetsTest, SuspiciousTokenRules)
{
    struct Case {
        QString name;
        QString symbol;
        bool suspicious;
    };
    // Name and symbol are judged separately: the symbol "X" is harmless, yet a web address in the
    // name is enough, in upper case as well. A short, ordinary pair such as USDC must pass.
    const QList<Case> cases{
        {QStringLiteral("Claim your tokens"), QStringLiteral("FREE"), true},
        {QStringLiteral("Rocket"), QStringLiteral("ROCKET.IO"), true},
        {QStringLiteral("Rocket"), QStringLiteral("ABCDEFGHIJKLM"), true},   // 13 characters
        {QStringLiteral("Rocket"), QStringLiteral(" ABCDEFGHIJKL "), false},  // 12 after trimming
        {QStringLiteral("Visit HTTPS://x.example"), QStringLiteral("X"), true},
        {QStringLiteral("USD Coin"), QStringLiteral("USDC"), false},
        {QStringLiteral("Join our Telegram"), QStringLiteral("TG"), true},
    };
    for (const Case& c : cases) {
        const TokenModel token{.address = tokenAddress(1), .symbol = c.symbol, .name = c.name, .decimals = 18, .balance = 0};
        EXPECT_EQ(WalletProviderAssetsTestAccess::isSuspicious(token), c.suspicious) << c.name.toStdString();
    }
}

// ---- sets and visible rows -------------------------------------------------------------------

TEST_F(WalletProviderAssetsTest, VisibleRowsFollowTheSetsAndAreServedFromTheCache)
{
    const QString trustedSpam = tokenAddress(1), hidden = tokenAddress(2), hiddenSpam = tokenAddress(3), favourite = tokenAddress(4);
    const QString fakeUsdc = tokenAddress(5);
    // The curated USDC contract of chain 1, which is where these rows are.
    const QString realUsdc = QStringLiteral("0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48");
    // Values to sort by: ETH 1000, TRUST, HID and BOTH 10 each, FAV 1. The two USDC rows have no
    // price, so their rank depends on whether the contract is the curated one.
    access().setTokens({row({}, QStringLiteral("ETH"), 1000, 1, true), row(trustedSpam, QStringLiteral("TRUST"), 10, 1),
                        row(hidden, QStringLiteral("HID"), 10, 1), row(hiddenSpam, QStringLiteral("BOTH"), 10, 1),
                        row(favourite, QStringLiteral("FAV"), 1, 1), row(fakeUsdc, QStringLiteral("USDC"), 0, 10'000),
                        row(realUsdc, QStringLiteral("USDC"), 0, 5)});
    // One token is both spam and trusted, where trust must win. The other is spam and will be
    // hidden too, so it has to appear in both of those lists.
    access().setSpam({trustedSpam, hiddenSpam});
    access().setTrusted({trustedSpam});
    // Passed in upper case; the stored set checked below holds it in lower case.
    await(wallet->hideToken(hidden.toUpper().replace(u'X', u'x')));
    await(wallet->hideToken(hiddenSpam));
    await(wallet->toggleTokenFavorite(favourite));

    // Favourites above the native coin; an unpriced "USDC" counts at 1 only at the curated
    // contract, so the copy with 10,000 of them sorts last.
    EXPECT_EQ(symbolsOf(wallet->visibleTokenAssets()),
              (QStringList{QStringLiteral("FAV"), QStringLiteral("ETH"), QStringLiteral("TRUST"), QStringLiteral("USDC"),
                           QStringLiteral("USDC")}));
    // The genuine 5 USDC count as 5, below TRUST with 10 and above the copy, which counts as
    // nothing despite its 10,000.
    EXPECT_EQ(wallet->visibleTokenAssets().at(3).address, realUsdc);
    EXPECT_TRUE(wallet->isTokenHidden(hidden.toLower()));
    EXPECT_FALSE(wallet->isTokenSpam(trustedSpam));
    EXPECT_EQ(symbolsOf(wallet->spamTokenAssets()), QStringList{QStringLiteral("BOTH")});
    EXPECT_EQ(symbolsOf(wallet->hiddenTokenAssets()), (QStringList{QStringLiteral("HID"), QStringLiteral("BOTH")}));
    EXPECT_EQ(await(wallet->preferences().loadChainStringSet(1, QString::fromLatin1(WalletPreferencesRepository::hiddenTokensKey))),
              (QStringList{hidden.toLower(), hiddenSpam.toLower()}));

    // The address of the returned list is compared, not its contents: while nothing changes, two
    // calls must give the same object and not a rebuilt one.
    const QList<TokenModel>* served = &wallet->visibleTokenAssets();
    EXPECT_EQ(&wallet->visibleTokenAssets(), served);

    // Marking a trusted token as spam withdraws the trust: it leaves the visible rows.
    QSignalSpy spy(wallet.get(), &WalletProvider::changed);
    await(wallet->markTokenAsSpam(trustedSpam));
    // The spam and trusted sets both change, yet one signal covers the two.
    EXPECT_EQ(spy.count(), 1);  // at once, not on the next turn
    EXPECT_TRUE(wallet->isTokenSpam(trustedSpam));
    EXPECT_FALSE(symbolsOf(wallet->visibleTokenAssets()).contains(QStringLiteral("TRUST")));
    // The withdrawn trust must leave the preferences as well, or it would be back after the next
    // start.
    EXPECT_TRUE(await(wallet->preferences().loadChainStringSet(1, QString::fromLatin1(WalletPreferencesRepository::trustedTokensKey))).isEmpty());
}

TEST_F(WalletProviderAssetsTest, ChainSwitchReadsStoredSetsAsCanonicalIds)
{
    // Two spellings of one address, the second with a leading blank, stored before selectNode
    // because the switch is what reads the sets.
    prefs->setString(QString::fromLatin1(WalletPreferencesRepository::hiddenTokensKey),
                     QStringLiteral(R"({"31337":["0xABCDEF0000000000000000000000000000000001"," 0xabcdef0000000000000000000000000000000001"]})"));
    selectNode();
    EXPECT_EQ(wallet->hiddenTokenIds(), QStringList{QStringLiteral("0xabcdef0000000000000000000000000000000001")});
    EXPECT_TRUE(wallet->isTokenHidden(QStringLiteral("0xAbCdEf0000000000000000000000000000000001")));
}

// ---- balance loading ---------------------------------------------------------------------

TEST_F(WalletProviderAssetsTest, LoadBuildsRowsFromExactWeiAndCachesOnlyRealMetadata)
{
    selectNode();
    // More than a double carries exactly.
    node.nativeBalance = BigInt(QStringLiteral("1234567890123456789012345").toStdString());
    // Three kinds of token: one with full metadata, one that answers none, and one that answers
    // none but is described in the popular list.
    const QString six = tokenAddress(1), bare = tokenAddress(2), discovered = tokenAddress(3);
    node.tokens.insert(six, {QStringLiteral("SIX"), QStringLiteral("Six Decimal Token"), 6, BigInt(2'500'000)});
    node.tokens.insert(bare, {std::nullopt, std::nullopt, std::nullopt, BigInt(7)});
    node.tokens.insert(discovered, {std::nullopt, std::nullopt, std::nullopt, BigInt(9)});
    access().setPopularTokens({DiscoveredTokenModel{.chainId = kChainId, .address = discovered, .symbol = QStringLiteral("DSC"),
                                                    .name = QStringLiteral("Discovered"), .decimals = 4}});
    // The malformed entry must be passed over without failing the load, which leaves four rows:
    // the native coin and three tokens.
    storeTracked({six, bare, discovered, QStringLiteral("0xnotvalid")});

    await(wallet->loadBalances());

    // With the point 18 digits from the right, the wei amount is 1234567.890123456789012345, shown
    // here with six decimals. The exact figure stays available in nativeBalanceWei.
    EXPECT_EQ(wallet->nativeBalance(), QStringLiteral("1234567.890123"));
    EXPECT_EQ(wallet->nativeBalanceWei(), node.nativeBalance);
    EXPECT_EQ(wallet->accountBalances(), QStringList{QStringLiteral("1234567.890123")});
    ASSERT_EQ(wallet->tokens().size(), 4);
    EXPECT_TRUE(wallet->tokens().at(0).isNative);
    EXPECT_EQ(wallet->tokens().at(0).decimals, 18);
    const TokenModel sixRow = *rowFor(six);
    // The row shows the checksummed form although the tracked list held lower case.
    EXPECT_EQ(sixRow.address, Eip55::checksumAddress(QStringView(six)));
    EXPECT_EQ(sixRow.symbol, QStringLiteral("SIX"));
    EXPECT_EQ(sixRow.decimals, 6);
    EXPECT_EQ(sixRow.balance, BigInt(2'500'000));
    EXPECT_EQ(cached(six)->symbol, QStringLiteral("SIX"));

    // A contract that answers no metadata: the reader's stand-ins show, nothing is cached.
    const TokenModel bareRow = *rowFor(bare);
    EXPECT_EQ(bareRow.symbol, QStringLiteral("TKN"));
    EXPECT_EQ(bareRow.name, QStringLiteral("Unknown Token"));
    EXPECT_EQ(bareRow.decimals, 18);
    EXPECT_EQ(bareRow.balance, BigInt(7));
    EXPECT_FALSE(cached(bare).has_value());

    // Metadata from the popular list is not read from the chain.
    EXPECT_EQ(rowFor(discovered)->decimals, 4);
    EXPECT_EQ(cached(discovered)->symbol, QStringLiteral("DSC"));
    EXPECT_FALSE(access().refreshHadError());
    // The lookup goes by canonical id, so an upper-case spelling finds the token as well.
    EXPECT_TRUE(wallet->isTokenTracked(six.toUpper().replace(u'X', u'x')));
}

TEST_F(WalletProviderAssetsTest, ReadsThatFailKeepThePreviousBalancesAndMarkThePassFailed)
{
    selectNode();
    node.nativeBalance = pow10(18);
    const QString first = tokenAddress(1), second = tokenAddress(2);
    node.tokens.insert(first, {QStringLiteral("ONE"), QStringLiteral("One"), 6, BigInt(500)});
    node.tokens.insert(second, {QStringLiteral("TWO"), QStringLiteral("Two"), 6, BigInt(800)});
    storeTracked({first, second});
    // A clean first pass is needed: it supplies the 500, 800 and 1.000000 that the failing pass
    // may fall back on.
    await(wallet->loadBalances());
    ASSERT_FALSE(access().refreshHadError());

    // The node rate-limits one token's balance and cannot give the native balance.
    node.tokens[first].rateLimited = true;
    // This read succeeds in the same pass, so its new value must show. One failure neither blocks
    // the other updates nor rolls them back.
    node.tokens[second].balance = 900;
    node.nativeDown = true;
    await(wallet->loadBalances());
    EXPECT_EQ(rowFor(first)->balance, BigInt(500));  // not 0
    EXPECT_EQ(rowFor(second)->balance, BigInt(900));
    EXPECT_EQ(wallet->nativeBalance(), QStringLiteral("1.000000"));
    // The text and the native row hold the balance separately, and both must keep the former
    // amount.
    EXPECT_EQ(wallet->tokens().at(0).balance, pow10(18));
    EXPECT_TRUE(access().refreshHadError());

    // Without an address the token loads fail: a known token stays listed, an unknown none.
    access().clearRefreshError();
    node.nativeDown = false;
    access().setAddress(std::nullopt);
    const QString unknown = tokenAddress(3);
    // Drops `second` and adds a token that never had a row. With each token load failing, there is
    // a former row to keep for `first` but none for `unknown`.
    storeTracked({first, unknown});
    await(wallet->loadBalances());
    EXPECT_TRUE(rowFor(first).has_value());
    EXPECT_FALSE(rowFor(unknown).has_value());

    // Another chain with a token at the same address: what the first chain showed is not
    // kept in place of reads that fail here.
    access().setAddress(kOwner);
    // A good pass is made again on the first chain, so that there is a balance which could wrongly
    // be carried across the switch.
    node.nativeBalance = pow10(18);
    await(wallet->loadBalances());
    ASSERT_EQ(wallet->nativeBalance(), QStringLiteral("1.000000"));
    ChainModel other;
    other.chainId = kChainId + 1;
    other.name = QStringLiteral("Other");
    other.symbol = QStringLiteral("OTH");
    other.rpcUrl = node.url();
    await(wallet->addOrUpdateCustomNetwork(other));
    // The new chain tracks the same contract address, the case in which a lookup by address alone
    // would find the other chain's row.
    await(wallet->preferences().saveTrackedTokenAddresses({{other.chainId, {first}}}));
    node.tokens[first].rateLimited = true;
    node.nativeDown = true;
    // The switch runs the first pass on the new chain; its reads fail.
    await(wallet->switchChainModel(wallet->chainModelForChainId(other.chainId)));
    await(wallet->loadBalances());
    // Without a successful read on this chain the amount is zero; 1.000000 here would be the first
    // chain's money under the second chain's name.
    EXPECT_EQ(wallet->nativeBalance(), QStringLiteral("0"));
    EXPECT_EQ(wallet->tokens().at(0).symbol, QStringLiteral("OTH"));
    EXPECT_EQ(wallet->tokens().at(0).balance, BigInt(0));
    // The row exists because the token is tracked here, but its balance starts at 0 and not at the
    // 500 read on the first chain.
    EXPECT_EQ(rowFor(first)->balance, BigInt(0));
}

TEST_F(WalletProviderAssetsTest, ChainSwitchEndsWithTheNewChainsPassAndNeverShowsTheOldRows)
{
    selectNode();
    const QString token = tokenAddress(1);
    node.tokens.insert(token, {QStringLiteral("AAA"), QStringLiteral("Aaa"), 6, BigInt(5)});
    node.nativeBalance = pow10(18);
    storeTracked({token});
    await(wallet->loadBalances());
    ASSERT_TRUE(rowFor(token));

    // The other chain's node holds nothing of that token and answers its balance late, so
    // its native answer and its token rows arrive apart.
    ScriptedNode other;
    other.nativeBalance = 2 * pow10(18);
    other.delayMs = 20;
    ChainModel chain;
    chain.chainId = kChainId + 1;
    chain.name = QStringLiteral("Other");
    chain.symbol = QStringLiteral("OTH");
    chain.rpcUrl = other.url();
    await(wallet->addOrUpdateCustomNetwork(chain));
    // Drops what the first chain published, so the loop at the end judges just the lists that came
    // out during the switch.
    publications.clear();
    await(wallet->switchChainModel(wallet->chainModelForChainId(chain.chainId)));

    // The switch ends with the new chain's pass: its balance and native row, no old row.
    EXPECT_EQ(wallet->nativeBalance(), QStringLiteral("2.000000"));
    // Nothing is tracked on the new chain, so its native coin is the whole list.
    EXPECT_EQ(symbolsOf(wallet->tokens()), QStringList{QStringLiteral("OTH")});
    EXPECT_FALSE(rowFor(token));
    // Without a publication the loop below would pass without checking anything.
    ASSERT_FALSE(publications.isEmpty());
    // The final rows would not reveal a brief mixture, so each published list must start with the
    // new chain's coin and be free of the old token.
    for (const QList<TokenModel>& published : publications) {
        EXPECT_EQ(published.first().symbol, QStringLiteral("OTH"));
        for (const TokenModel& row : published) EXPECT_NE(row.address.toLower(), token.toLower());
    }
}

TEST_F(WalletProviderAssetsTest, SpamIsMarkedOnLoadUntilTheUserTrustsTheToken)
{
    selectNode();
    const QString claim = tokenAddress(1);
    node.tokens.insert(claim, {QStringLiteral("GIFT"), QStringLiteral("Claim at gift.io"), 18, BigInt(1)});
    storeTracked({claim});
    await(wallet->loadBalances());
    // Awaiting the load does not by itself wait for the marking to be stored, so the event loop
    // gets another 10 ms.
    test::spinFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(wallet->isTokenSpam(claim));
    EXPECT_EQ(storedSet(WalletPreferencesRepository::spamTokensKey), QStringList{claim.toLower()});

    await(wallet->unmarkTokenAsSpam(claim));
    await(wallet->loadBalances());
    test::spinFor(std::chrono::milliseconds(10));
    // Removing the mark does not grant trust: the name still matches the rules, and the next load
    // marks the token again.
    EXPECT_TRUE(wallet->isTokenSpam(claim));

    // Adding the token by hand puts it in the trusted set, and that is what makes the rules leave
    // it alone.
    await(wallet->addTrackedToken(claim, std::nullopt, std::nullopt, std::nullopt));
    test::spinFor(std::chrono::milliseconds(10));
    EXPECT_FALSE(wallet->isTokenSpam(claim));
    EXPECT_TRUE(symbolsOf(wallet->visibleTokenAssets()).contains(QStringLiteral("GIFT")));
}

TEST_F(WalletProviderAssetsTest, AddTrackedTokenStoresTheChecksumAndTrustsAndPinsIt)
{
    selectNode();
    const QString token = tokenAddress(7);
    const QString checksum = Eip55::checksumAddress(QStringView(token));
    node.tokens.insert(token, {QStringLiteral("NEW"), QStringLiteral("New"), 6, BigInt(3)});
    // Hidden and marked as spam beforehand, so that the add has both to undo.
    await(wallet->hideToken(token));
    await(wallet->markTokenAsSpam(token));
    // An entry is already stored, which shows that the new one is appended and does not replace
    // the list.
    storeTracked({tokenAddress(1)});

    // The given symbol is trimmed and raised to "NEW". No name is passed, so the symbol stands in
    // for it, and the cache holds "NEW" rather than the node's "New".
    await(wallet->addTrackedToken(token, 6, std::nullopt, QStringLiteral(" new ")));
    EXPECT_EQ(storedTracked(), (QStringList{tokenAddress(1), checksum}));
    EXPECT_FALSE(wallet->isTokenHidden(token));
    EXPECT_FALSE(wallet->isTokenSpam(token));
    // The trusted and favourite sets hold the lower-case canonical id, whereas the tracked list
    // stores the checksum; compare each in its own form.
    EXPECT_TRUE(wallet->trustedTokenIds().contains(token));
    EXPECT_TRUE(wallet->isTokenFavorite(token));
    EXPECT_TRUE(wallet->isTokenTracked(checksum));
    EXPECT_EQ(storedSet(WalletPreferencesRepository::favoriteTokensKey), QStringList{token});
    EXPECT_TRUE(storedSet(WalletPreferencesRepository::hiddenTokensKey).isEmpty());
    EXPECT_EQ(cached(token)->symbol, QStringLiteral("NEW"));
    EXPECT_EQ(cached(token)->name, QStringLiteral("NEW"));
    EXPECT_EQ(rowFor(token)->balance, BigInt(3));

    // Tracking it again in another case keeps one entry, in its place.
    await(wallet->addTrackedToken(token.toUpper().replace(u'X', u'x'), 40, QStringLiteral("Other"), QStringLiteral("OTH")));
    EXPECT_EQ(storedTracked(), (QStringList{tokenAddress(1), checksum}));
    EXPECT_EQ(cached(token)->symbol, QStringLiteral("NEW"));  // decimals 40: nothing cached

    struct Refusal {
        qint64 chainId;
        QString identifier;
        QString message;
    };
    // One identifier per family that its check rejects. Bitcoin has no token contracts, so its
    // message refuses the request as such and not the spelling.
    const QList<Refusal> refusals{
        {kChainId, QStringLiteral("0x1234"), QStringLiteral("Invalid EVM token contract address")},
        {PseudoChainId::bitcoin, QStringLiteral("not a bitcoin address"), QStringLiteral("Bitcoin does not support custom token contracts")},
        {PseudoChainId::tron, QStringLiteral("T-nope"), QStringLiteral("Invalid TRON token contract address")},
        {PseudoChainId::sui, QStringLiteral("zz"), QStringLiteral("Invalid SUI token address or coin type")},
    };
    for (const Refusal& refusal : refusals) {
        // The rules that apply are those of the selected chain's family, so the switch has to come
        // before each attempt.
        await(wallet->switchChainModel(wallet->chainModelForChainId(refusal.chainId)));
        EXPECT_EQ(failureOf(wallet->addTrackedToken(refusal.identifier, 6, std::nullopt, QStringLiteral("X"))), refusal.message);
    }
}

TEST_F(WalletProviderAssetsTest, StaleMetadataRefreshesOncePerTokenSpacedApartAndNotAfterASwitch)
{
    selectNode();
    QStringList stale;
    for (int i = 1; i <= 3; ++i) {
        stale.append(tokenAddress(i));
        node.tokens.insert(tokenAddress(i), {QStringLiteral("FRESH%1").arg(i), QStringLiteral("Fresh"), 6, BigInt(1)});
        // Saved before the clock moves, so the entries age by the eight days below and count as
        // stale.
        await(wallet->tokenMetadataCache().saveEntry(tokenAddress(i), kChainId, 6, std::nullopt, QStringLiteral("Old"), QStringLiteral("OLD")));
    }
    clock->advance(8LL * 24 * 3600 * 1000);
    storeTracked(stale);
    const qint64 start = clock->monotonicMs();
    // Two loads at once see the same stale entries: still one refresh per token, each slot
    // one spacing after the one before.
    node.delayMs = 5;
    // Both loads are under way before either is awaited, so each can find the same stale entries
    // and try to queue them.
    QCoro::Task<void> first = wallet->loadBalances();
    QCoro::Task<void> second = wallet->loadBalances();
    await(std::move(first));
    await(std::move(second));
    // Three refreshes take the slots start, start + 100 and start + 200, so the next free one is
    // start + 300. Queuing each token twice would have moved it to start + 600.
    EXPECT_EQ(access().nextMetadataRefreshAt(), start + 3 * 100);
    // Only the first slot is due before the clock moves.
    ASSERT_TRUE(test::spinUntil([&] { return access().metadataRefreshQueued().size() == 2; }));
    // Also shows that the loads made do with the cached metadata: they read balances without
    // asking for the symbol.
    EXPECT_EQ(node.symbolCalls.value(tokenAddress(2)), 0);
    // Passes both waiting slots, at 100 and 200 ms, in one step.
    clock->advance(300);
    ASSERT_TRUE(test::spinUntil([&] { return access().metadataRefreshQueued().isEmpty(); }));
    // One read each, although two loads saw the same entry.
    for (const QString& token : stale) EXPECT_EQ(node.symbolCalls.value(token), 1) << token.toStdString();
    EXPECT_EQ(cached(tokenAddress(3))->symbol, QStringLiteral("FRESH3"));
    EXPECT_FALSE(cached(tokenAddress(3))->isStale);
    // A refresh updates the row on show too, not just the cache, and no further load is needed for
    // it.
    EXPECT_EQ(rowFor(tokenAddress(3))->symbol, QStringLiteral("FRESH3"));

    // Two stale again: the first refresh starts at once, the second waits its slot, and the
    // user switches chain meanwhile, so the second does nothing.
    for (int i = 1; i <= 2; ++i)
        await(wallet->tokenMetadataCache().saveEntry(tokenAddress(i), kChainId, 6, std::nullopt, QStringLiteral("Old"), QStringLiteral("OLD")));
    clock->advance(8LL * 24 * 3600 * 1000);
    node.delayMs = 0;
    await(wallet->loadBalances());
    await(wallet->switchChainModel(wallet->chainModelForChainId(1)));
    // Passes the waiting slot after the switch. The refresh wakes, finds another chain selected
    // and leaves the queue without a read.
    clock->advance(200);
    ASSERT_TRUE(test::spinUntil([&] { return access().metadataRefreshQueued().isEmpty(); }));
    // The single read is the one from the first round, and the cache still holds the old entry.
    EXPECT_EQ(node.symbolCalls.value(tokenAddress(2)), 1);
    EXPECT_EQ(cached(tokenAddress(2))->symbol, QStringLiteral("OLD"));
}

// ---- discovery ---------------------------------------------------------------------------

TEST_F(WalletProviderAssetsTest, DiscoveryProbesNothingWhenEveryCandidateIsKnown)
{
    selectNode();
    // The first 80 popular tokens are tracked, hidden or spam; the ones after them are held
    // but lie beyond what discovery looks at.
    QList<DiscoveredTokenModel> popular;
    QStringList tracked, hidden, spam;
    for (int i = 0; i < 90; ++i) {
        const QString address = tokenAddress(i);
        // The popular list is in upper case and the sets below in lower case, so a comparison by
        // plain text would take each candidate for unknown and probe it.
        popular.append({.chainId = kChainId, .address = address.toUpper().replace(u'X', u'x'), .symbol = QStringLiteral("P"), .decimals = 6});
        node.tokens.insert(address, {QStringLiteral("P"), QStringLiteral("P"), 6, BigInt(5)});
        // Deals the first 80 out in turn: 27 tracked, 27 hidden and 26 spam. Tokens 80 to 89 are
        // in no set and have a balance, so looking past the limit would cost a call and find
        // something.
        if (i < 80) (i % 3 == 0 ? tracked : i % 3 == 1 ? hidden : spam).append(address);
    }
    access().setPopularTable({{kChainId, popular}});
    access().setTracked(tracked);
    access().setHidden(hidden);
    access().setSpam(spam);

    await(wallet->rescanTokens());
    EXPECT_EQ(node.tokenCalls, 0);
    EXPECT_FALSE(wallet->isDiscoveringTokens());
    // setTracked changed the wallet's own list alone, so an entry in the preferences could only
    // come from discovery.
    EXPECT_TRUE(storedTracked().isEmpty());
}

TEST_F(WalletProviderAssetsTest, RescanDuringADiscoveryReturnsAtOnceAndAddsNothing)
{
    selectNode();
    // Slow answers keep the first discovery open while the rescan is asked for.
    node.delayMs = 100;
    node.tokens.insert(tokenAddress(1), {QStringLiteral("HELD"), QStringLiteral("Held"), 6, BigInt(5)});
    access().setPopularTable({{kChainId, {DiscoveredTokenModel{.chainId = kChainId, .address = tokenAddress(1), .symbol = QStringLiteral("HELD"), .decimals = 6}}}});

    QCoro::Task<void> running = access().autoDiscoverAndTrackTokens();
    // The task runs up to its first wait when it is called, so the flag is already set without a
    // turn of the event loop.
    ASSERT_TRUE(wallet->isDiscoveringTokens());
    const int callsBefore = node.tokenCalls;
    QCoro::Task<void> rescan = wallet->rescanTokens();
    // Ready without being awaited: the rescan neither joins the running discovery nor queues
    // behind it.
    EXPECT_TRUE(rescan.isReady());
    EXPECT_EQ(node.tokenCalls, callsBefore);
    await(std::move(running));
    EXPECT_FALSE(wallet->isDiscoveringTokens());
    EXPECT_EQ(storedTracked(), QStringList{tokenAddress(1)});  // the running one's find, once
}

TEST_F(WalletProviderAssetsTest, ARestoreWhileATokenIsAddedKeepsBothAndShowsBoth)
{
    selectNode();
    const QString added = tokenAddress(3);
    const QString restored = tokenAddress(4);
    node.tokens.insert(added, {QStringLiteral("ADD"), QStringLiteral("Added"), 6, BigInt(1)});
    node.tokens.insert(restored, {QStringLiteral("RST"), QStringLiteral("Restored"), 6, BigInt(2)});
    // The service is not given the wallet. The two meet in the stored preferences, where both
    // change the tracked map.
    WalletBackupService service;
    const BackupCustomTokenEntry entry{.chainId = kChainId, .chainFamily = QStringLiteral("evm"), .address = restored,
                                       .symbol = QStringLiteral("RST"), .name = QStringLiteral("Restored"), .decimals = 6};
    // Makes a backup with a single custom token, so the import below has exactly one to bring
    // back.
    const QString text = await(service.exportBackup({}, {entry}, SecretBytes(QByteArrayView("password1"))));

    // Both read-modify-writes of the tracked map run at once; each goes through its one writer.
    auto importing = service.importBackup(text, SecretBytes(QByteArrayView("password1")));
    // Started before the import is awaited. If both read the map while it was empty, whichever
    // wrote last would leave its own token alone in it.
    auto adding = wallet->addTrackedToken(added, 6, std::nullopt, QStringLiteral("ADD"));
    const BackupImportResult result = await(std::move(importing));
    await(std::move(adding));
    EXPECT_EQ(result.customTokensImported, 1);
    const QStringList stored = storedTracked();
    EXPECT_EQ(stored.size(), 2);
    // Compared without regard to case, since adding stores the checksummed form of an address
    // while the test holds it in lower case.
    EXPECT_TRUE(stored.contains(restored, Qt::CaseInsensitive));
    EXPECT_TRUE(stored.contains(added, Qt::CaseInsensitive));

    // The import changed the preferences without telling the wallet, so the sets must be reloaded
    // before the restored token counts as tracked and gets its row.
    await(wallet->reloadChainTokenSets());
    EXPECT_TRUE(wallet->isTokenTracked(restored));
    ASSERT_TRUE(rowFor(restored));
    EXPECT_EQ(rowFor(restored)->balance, BigInt(2));
    EXPECT_EQ(rowFor(added)->balance, BigInt(1));
}

} // namespace
} // namespace corvane
