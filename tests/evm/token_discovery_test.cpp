// Token discovery: the built-in popular table and its data, and the search and trending
// feeds against local stand-ins for DexScreener and the token launchpad.
#include "core/evm/evm_address_text.h"
#include "core/image_sources.h"
#include "core/multichain/base58_codec.h"
#include "core/token_discovery_service.h"
#include "platform/http_client.h"
#include "support/coro.h"
#include "support/local_http_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <iterator>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Covers two sources of tokens: the built-in table, checked row by row and chain by chain, and the
// online feeds, checked through scripted replies. The table tests read either the raw curated and
// generated lists, the merged table, or the rows offered after exclusion, and these three views
// can differ. The feed tests build JSON with small helpers, register it on a local server and then
// search. Curated rows matter there too, since they override fields that a feed supplies.
const QString kUsdc = QStringLiteral("0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48");
// Kept in lower case because it is compared with lower-cased addresses; a mixed-case value here
// would match nothing.
const QString kCelLower = QStringLiteral("0xaaaebe6fe48e54f431b0c390cfaf0b017d09d42d");

// Keeps the row order, so comparing the result with a QStringList checks both content and order.
QStringList symbols(const QList<DiscoveredTokenModel>& rows)
{
    QStringList out;
    for (const auto& r : rows) out.append(r.symbol);
    return out;
}

TEST(PopularTokenTable, ChainOneStartsWithTheCuratedRowsAndHidesTheExcludedOne)
{
    TokenDiscoveryService service;
    const QList<DiscoveredTokenModel> rows = service.getPopularTokens(1);
    // Stops the test before the indexed reads below if the chain has fewer rows than they need.
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(symbols(rows.mid(0, 3)), (QStringList{"USDT", "USDC", "WETH"}));
    EXPECT_EQ(rows[1].address, kUsdc);
    EXPECT_EQ(rows[1].name, QStringLiteral("USD Coin"));
    EXPECT_EQ(rows[1].decimals, 6);

    // The excluded row is looked up in the generated list, where it is still present with its flag
    // set. Finding it there shows that its absence from the offered rows comes from filtering and
    // not from missing data.
    const auto [curated, generated] = TokenDiscoveryService::loadBuiltInLists();
    bool celInTable = false;
    for (const auto& [chainId, list] : generated)
        for (const auto& row : list)
            if (chainId == 1 && row.address.toLower() == kCelLower) {
                celInTable = true;
                EXPECT_TRUE(row.isExcluded);
                EXPECT_EQ(row.symbol, QStringLiteral("CEL"));
                EXPECT_EQ(row.name, QStringLiteral("Celsius Network"));
                EXPECT_EQ(row.decimals, 4);
            }
    // Without this, a table that lacked the row would skip the checks in the loop and still pass.
    EXPECT_TRUE(celInTable);
    for (const auto& row : rows) EXPECT_NE(row.address.toLower(), kCelLower);

    // Each later call gets its own list.
    QList<DiscoveredTokenModel> mine = service.getPopularTokens(1);
    mine.clear();
    EXPECT_EQ(service.getPopularTokens(1).size(), rows.size());
}

// The two counts differ only on chain 1, where 1533 rows become 1532 once the excluded one is
// dropped.
struct ChainSize {
    qint64 chainId;
    int built;   // rows the table holds
    int offered; // rows offered once the excluded ones are dropped
};

// The counts are exact, so adding or removing a built-in row means changing the matching number
// here.
TEST(PopularTokenTable, EachChainHoldsItsRowCount)
{
    // Generated lists add to the curated ones on seven chains; the rest keep their curated rows.
    const ChainSize sizes[] = {
        {1, 1533, 1532}, {56, 1004, 1004}, {137, 682, 682}, {42161, 181, 181}, {10, 102, 102},
        {8453, 19, 19}, {PseudoChainId::solana, 30, 30}, {43114, 7, 7}, {250, 4, 4}, {59144, 4, 4},
        {324, 4, 4}, {81457, 3, 3}, {100, 4, 4}, {5000, 3, 3}, {534352, 4, 4}, {25, 5, 5}, {146, 4, 4},
        {34443, 3, 3},
        {204, 3, 3},  // no public list gives a USDC address on opBNB that could be checked
        {42220, 4, 4}, {1101, 4, 4}, {1088, 4, 4}, {169, 4, 4}, {2222, 4, 4}, {1284, 4, 4},
        {1313161554, 4, 4},
    };
    const auto table = TokenDiscoveryService::builtInTable();
    // Catches a chain that was added to the table without a line above. The loop alone would never
    // look at it.
    EXPECT_EQ(table->size(), int(std::size(sizes)));
    TokenDiscoveryService service;
    for (const ChainSize& size : sizes) {
        // value() gives an empty list for an unknown chain, so a missing chain shows up as a size
        // of 0 with its id printed.
        EXPECT_EQ(table->value(size.chainId).size(), size.built) << size.chainId;
        EXPECT_EQ(service.getPopularTokens(size.chainId).size(), size.offered) << size.chainId;
    }
}

// Decimals are checked with the symbol because they vary by chain: USDT has 6 on chain 1 but 18 on
// chain 56, and mixing them up would misstate an amount by a factor of 10^12. The two "USDT 6"
// entries on chain 2222 are separate rows with different addresses.
TEST(PopularTokenTable, CuratedRowsLeadEachChainInOrder)
{
    const QPair<qint64, const char*> lists[] = {
        {1, "USDT 6, USDC 6, WETH 18, WBTC 8, DAI 18, LINK 18, UNI 18, AAVE 18, LDO 18, stETH 18, cbETH 18, CRV 18, "
            "SNX 18, MKR 18, COMP 18, PEPE 18, SHIB 18, ARB 18, GRT 18, POL 18, APE 18, 1INCH 18, BAL 18, YFI 18, "
            "ZRX 18"},
        {56, "USDT 18, USDC 18, DAI 18, CAKE 18, ETH 18, BTCB 18, ADA 18, XRP 18, DOGE 8, LTC 18, FIL 18"},
        {137, "USDT 6, USDC 6, DAI 18, WETH 18, WBTC 8, LINK 18, UNI 18, AAVE 18"},
        {42161, "USDT 6, USDC 6, DAI 18, WETH 18, WBTC 8, LINK 18, UNI 18, ARB 18, CRV 18, BAL 18, LDO 18"},
        {10, "USDT 6, USDC 6, DAI 18, WETH 18, WBTC 8, OP 18, LINK 18, UNI 18, AAVE 18"},
        {8453, "USDC 6, WETH 18, USDbC 6, DAI 18, cbBTC 8, cbETH 18, HIGHER 18, DEGEN 18, TOSHI 18, BRETT 18, "
               "MIGGLES 18"},
        {43114, "USDT 6, USDC 6, DAI 18, WETH.e 18, WBTC.e 8, LINK.e 18, PNG 18"},
        {PseudoChainId::solana, "USDC 6, USDT 6, WSOL 9, BONK 5, WIF 6, POPCAT 9, MEW 5, JUP 6, mSOL 9, jitoSOL 9, "
                                "PYTH 6, HNT 8, MNDE 9, NOS 6, USDCet 6, BOME 6, CAT 6, PNUT 6"},
        {250, "USDC 6, fUSDT 6, WFTM 18, WETH 18"},
        {59144, "USDT 6, USDC 6, WETH 18, WBTC 8"},
        {324, "USDT 6, USDC 6, WETH 18, WBTC 8"},
        {81457, "USDB 18, WETH 18, PUMP 18"},
        {100, "USDC 6, USDT 6, WETH 18, WBTC 8"},
        {5000, "USDT 6, USDC 6, WETH 18"},
        {534352, "USDT 6, USDC 6, WETH 18, WBTC 8"},
        {25, "USDC 6, USDT 6, WETH 18, WBTC 8, WCRO 18"},
        {146, "USDC 6, USDT 6, WETH 18, WS 18"},
        {34443, "USDC 6, USDT 6, WETH 18"},
        {204, "USDT 18, WBNB 18, ETH 18"},
        {42220, "cUSD 18, USDC 6, cEUR 18, CELO 18"},
        {1101, "USDC 6, USDT 6, WETH 18, WBTC 8"},
        {1088, "USDT 6, USDC 6, WETH 18, METIS 18"},
        {169, "USDC 6, USDT 6, WETH 18, MANTA 18"},
        {2222, "USDC 6, USDT 6, USDT 6, WKAVA 18"},
        {1284, "USDC 6, USDT 6, WGLMR 18, WETH 18"},
        {1313161554, "USDC 6, USDT 6, WETH 18, WBTC 8"},
    };
    TokenDiscoveryService service;
    for (const auto& [chainId, text] : lists) {
        // Each entry is "symbol decimals", the same text the loop below builds from a row. The
        // separator is a comma with a space, so a symbol must not contain that pair.
        const QStringList expected = QString::fromLatin1(text).split(QStringLiteral(", "));
        QStringList actual;
        // Only as many rows as the text names are taken, so generated rows that follow are
        // ignored: chain 1 compares its first 25. If the chain holds fewer, mid() returns what
        // there is and the comparison fails without reading past the end.
        for (const auto& r : service.getPopularTokens(chainId).mid(0, expected.size()))
            actual.append(r.symbol + u' ' + QString::number(r.decimals));
        EXPECT_EQ(actual, expected) << chainId;
    }
}

// One expected row in full. The index counts offered rows, so an excluded row ahead of it would
// not be counted.
struct TellingRow {
    qint64 chainId;
    int index;  // place among the chain's offered rows
    const char* address;
    const char* symbol;
    const char* name;
    int decimals;
    bool isPumpFun;
    bool hasIcon;
};

// Picks rows that are easy to confuse or that carry unusual flags, such as the two USDT rows on
// chain 2222, the pump.fun rows on Solana, and the rows without an icon. Moving a curated row
// changes its index and must be followed here.
TEST(PopularTokenTable, TellingCuratedRowsKeepTheirData)
{
    const TellingRow rows[] = {
        {1, 0, "0xdAC17F958D2ee523a2206206994597C13D831ec7", "USDT", "Tether USD", 6, false, true},
        {1, 1, "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48", "USDC", "USD Coin", 6, false, true},
        {1, 2, "0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2", "WETH", "Wrapped Ether", 18, false, true},
        {56, 0, "0x55d398326f99059fF775485246999027B3197955", "USDT", "Tether USD", 18, false, true},
        {204, 0, "0x9e5AAC1Ba1a2e6aEd6b32689DFcF62A509Ca96f3", "USDT", "Tether USD", 18, false, true},
        {2222, 1, "0xB44a9B6905aF7c801311e8F4E76932ee959c663C", "USDT", "Tether USD", 6, false, true},
        {2222, 2, "0xE3F5a90F9cb311505cd691a46596599aA1A0AD7D", "USDT", "Tether USD (Multichain)", 6, false, true},
        {PseudoChainId::solana, 2, "So11111111111111111111111111111111111111112", "WSOL", "Wrapped SOL", 9, false,
         true},
        {PseudoChainId::solana, 16, "CATtDmRPPNGgkEKP5bFR9xLh4tcX43VwjNPE1f9f46e", "CAT", "Cat", 6, true, false},
        {PseudoChainId::solana, 17, "Gu3LDkn7Vx3bmCzLafYNKcttHjazY1MFbxyzoyqLkfk", "PNUT", "Peanut the Squirrel", 6,
         true, true},
        {81457, 2, "0x5ffd9EbD27f2fcAB044c0f0a26A45Cb62fa29c06", "PUMP", "Pump", 18, false, false},
    };
    TokenDiscoveryService service;
    for (const TellingRow& expected : rows) {
        // The list is held in a local because the row reference below points into it.
        const auto chain = service.getPopularTokens(expected.chainId);
        ASSERT_LT(expected.index, chain.size()) << expected.symbol;
        const DiscoveredTokenModel& row = chain[expected.index];
        EXPECT_EQ(row.chainId, expected.chainId) << expected.symbol;
        // The comparison is case-sensitive, so the checksum capitals of an EVM address have to
        // match too.
        EXPECT_EQ(row.address, QLatin1String(expected.address)) << expected.symbol;
        EXPECT_EQ(row.symbol, QLatin1String(expected.symbol));
        EXPECT_EQ(row.name, QLatin1String(expected.name)) << expected.symbol;
        EXPECT_EQ(row.decimals, expected.decimals) << expected.symbol;
        EXPECT_EQ(row.isPumpFun, expected.isPumpFun) << expected.symbol;
        // Only the presence of an icon is compared here; the form of the URL is checked over the
        // curated lists further down.
        EXPECT_EQ(row.iconUrl.has_value(), expected.hasIcon) << expected.symbol;
        EXPECT_FALSE(row.isExcluded) << expected.symbol;
    }
    // Every curated row but CAT and PUMP has an icon, and every icon is an https URL.
    const auto [curated, generated] = TokenDiscoveryService::loadBuiltInLists();
    int withoutIcon = 0;
    for (const auto& [chainId, list] : curated)
        for (const auto& r : list) {
            if (!r.iconUrl) ++withoutIcon;
            else EXPECT_TRUE(r.iconUrl->startsWith(QLatin1String("https://"))) << r.symbol.toStdString();
        }
    EXPECT_EQ(withoutIcon, 2);
}

// The family argument makes the difference: id 101 with the Solana family gives the Solana list,
// while the same id without it gives nothing. An unknown EVM chain has no such fallback and stays
// empty.
TEST(PopularTokenTable, SolanaIdsFallBackToTheSolanaList)
{
    TokenDiscoveryService service;
    const auto solana = service.getPopularTokens(PseudoChainId::solana);
    // Rules out a match between two empty lists in the next check.
    ASSERT_FALSE(solana.isEmpty());
    EXPECT_EQ(service.getPopularTokens(101, ChainFamily::solana), solana);
    EXPECT_TRUE(service.getPopularTokens(101).isEmpty());
    EXPECT_TRUE(service.getPopularTokens(999999, ChainFamily::evm).isEmpty());
}

// Walks the merged table rather than the offered rows, so generated and excluded rows are checked
// as well.
TEST(PopularTokenTable, EveryAddressIsWellFormed)
{
    const auto table = TokenDiscoveryService::builtInTable();
    // An empty table would otherwise pass, as the loops would have nothing to check.
    ASSERT_FALSE(table->isEmpty());
    for (auto it = table->cbegin(); it != table->cend(); ++it) {
        for (const DiscoveredTokenModel& row : it.value()) {
            if (it.key() == PseudoChainId::solana) {
                // A Solana address is 32 bytes, which take at most 44 Base58 characters. The
                // decoded size is still checked, because shorter text can be valid Base58 and yet
                // give another number of bytes.
                const auto bytes = Base58Codec::decode(row.address, 44);
                ASSERT_TRUE(bytes.has_value()) << row.address.toStdString();
                EXPECT_EQ(bytes->size(), 32) << row.address.toStdString();
            } else {
                // A typo in the table fails its checksum here.
                QString checksummed;
                // If the call throws, the string stays empty, the comparison below fails too, and
                // the walk goes on to the remaining rows.
                EXPECT_NO_THROW(checksummed = evm::checksummedAddress(row.address)) << row.address.toStdString();
                EXPECT_EQ(checksummed, row.address) << it.key();
            }
            EXPECT_FALSE(row.symbol.isEmpty());
            EXPECT_GE(row.decimals, 0);
            // Keeps decimals within 0 to 36, so a negative or wildly large value in the data is
            // caught.
            EXPECT_LE(row.decimals, 36);
        }
    }
}

TEST(PopularTokenTable, CuratedIconsAndFlags)
{
    TokenDiscoveryService service;
    const auto ethereum = service.getPopularTokens(1);
    // Two checks pin the icon: this one ties the row to the shared URL helper, the next ties it to
    // the literal text. A change in the helper's URL scheme passes the first and fails the second.
    EXPECT_EQ(ethereum[1].iconUrl,
              ImageSources::logoRepositoryUrl(kUsdc, 1)->toString());
    EXPECT_EQ(ethereum[1].iconUrl, QStringLiteral("https://raw.githubusercontent.com/trustwallet/assets/master/"
                                                  "blockchains/ethereum/assets/") + kUsdc + QStringLiteral("/logo.png"));
    bool sawCat = false;
    for (const auto& row : service.getPopularTokens(PseudoChainId::solana)) {
        if (row.symbol == QLatin1String("CAT")) {
            sawCat = true;
            EXPECT_TRUE(row.isPumpFun);
            EXPECT_FALSE(row.iconUrl.has_value());
        }
        // Built-in rows carry no market data. The optionals are tested for presence, so even a
        // stored price of 0 would fail here.
        EXPECT_FALSE(row.priceUsd || row.liquidityUsd || row.discoverySource);
    }
    // Guards against the loop passing because the row was never met.
    EXPECT_TRUE(sawCat);
    const auto blast = service.getPopularTokens(81457);
    ASSERT_FALSE(blast.isEmpty());
    EXPECT_EQ(blast.last().symbol, QStringLiteral("PUMP"));
    EXPECT_FALSE(blast.last().iconUrl.has_value());
}

// Builds a minimal row for the merge test. The name repeats the symbol, and fields not set here
// keep their defaults.
DiscoveredTokenModel row(qint64 chainId, const QString& address, const QString& symbol)
{
    DiscoveredTokenModel t;
    t.chainId = chainId;
    t.address = address;
    t.symbol = symbol;
    t.name = symbol;
    t.decimals = 18;
    return t;
}

TEST(PopularTokenTable, GeneratedRowsJoinAfterCuratedOnesWithoutRepeatingThem)
{
    // The merge compares addresses without regard to case, but only against curated rows: "0xbb"
    // is dropped because "0xBB" is curated, while "0xCC" and "0xcc" both stay. Chain 56 has no
    // curated list, so its two equal addresses both survive.
    const TokenDiscoveryService::ChainLists curated{{1, {row(1, "0xAA", "A"), row(1, "0xBB", "B")}}};
    const TokenDiscoveryService::ChainLists generated{
        {1, {row(1, "0xbb", "B2"), row(1, "0xCC", "C"), row(1, "0xcc", "C again")}},
        {56, {row(56, "0x01", "X"), row(56, "0x01", "X again")}}};
    const auto table = TokenDiscoveryService::buildPopularByChain(curated, generated);
    EXPECT_EQ(symbols(table.value(1)), (QStringList{"A", "B", "C", "C again"}));
    EXPECT_EQ(symbols(table.value(56)), (QStringList{"X", "X again"}));
}

// ---- search against stand-ins ----

QJsonObject token(const QString& address, const QString& symbol, const QString& name = {})
{
    QJsonObject t{{"address", address}, {"symbol", symbol}};
    if (!name.isEmpty()) t.insert("name", name);
    return t;
}

// Prices are QJsonValue so that a test can send text, a number or rubbish. Every pair reports its
// 24-hour change as the text "-1.5", which the service has to turn into a number.
QJsonObject pair(const QString& chain, QJsonObject base, QJsonObject quote, QJsonValue priceUsd, double liquidity,
                 QJsonValue priceNative = QJsonValue())
{
    QJsonObject p{{"chainId", chain},
                  {"baseToken", base},
                  {"quoteToken", quote},
                  {"priceUsd", priceUsd},
                  {"liquidity", QJsonObject{{"usd", liquidity}}},
                  {"priceChange", QJsonObject{{"h24", "-1.5"}}}};
    // Null stands for "not given": the key is then absent from the reply, not present with a null
    // value.
    if (!priceNative.isNull()) p.insert("priceNative", priceNative);
    return p;
}

// Wraps the list in the object form that the search and token-address replies share.
QByteArray pairs(const QJsonArray& list)
{
    return QJsonDocument(QJsonObject{{"pairs", list}}).toJson(QJsonDocument::Compact);
}

// Both feeds are served by one local server and told apart by path, as the launchpad's base
// address gets a "/pump" prefix. The server has to be declared before the service: members are
// built in declaration order, and the service's settings read the server's address.
class TokenSearchTest : public ::testing::Test {
protected:
    TokenSearchTest()
        : service(nullptr,
                  TokenDiscoveryService::Settings{server.url(), server.url(QStringLiteral("/pump")), "Launchpad"})
    {
    }

    // Waits for the coroutine to finish, so when it returns the server's request log can be
    // checked as well as the rows.
    QList<DiscoveredTokenModel> search(ChainFamily family, qint64 chainId, const QString& query)
    {
        return await(service.searchMarketTokens(family, chainId, query));
    }

    LocalHttpServer server;
    TokenDiscoveryService service;
};

// A feed row whose address matches a curated one, ignoring case, takes its symbol, name, decimals
// and icon from the curated row, so "Bridged Thing" becomes "USD Coin". The address text, price,
// liquidity and price change still come from the feed.
TEST_F(TokenSearchTest, UsdcOnEthereumTakesCuratedFieldsAndMarketNumbers)
{
    const QString weth = QStringLiteral("0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2");
    server.route("GET", "/latest/dex/search",
                 ScriptedResponse::json(pairs({
                     pair("ethereum", token(kUsdc.toLower(), "usdc", "Bridged Thing"), token(weth, "WETH"), "1.0002",
                          5'000'000),
                     pair("bsc", token("0x8AC76a51cc950d9822D68b83fE1Ad97B32Cd580d", "USDC"), token(weth, "WBNB"), 1.0,
                          9'000'000),
                     pair("ethereum", token("0x1111111111111111111111111111111111111111", "USDC.fake"),
                          token(weth, "WETH"), "bad-number", 10),
                 })));
    const auto found = search(ChainFamily::evm, 1, QStringLiteral("  usdc "));
    ASSERT_EQ(server.requests().size(), 1);
    // The blanks around the query are removed before it is sent.
    EXPECT_EQ(server.requests()[0].query.queryItemValue("q"), QStringLiteral("usdc"));
    ASSERT_EQ(found.size(), 2);  // the BSC pair is on another chain
    const DiscoveredTokenModel& usdc = found[0];
    // The address keeps the feed's lower-case spelling even though the curated row has checksum
    // capitals, so callers should compare addresses without regard to case.
    EXPECT_EQ(usdc.address, kUsdc.toLower());
    EXPECT_EQ(usdc.symbol, QStringLiteral("USDC"));
    EXPECT_EQ(usdc.name, QStringLiteral("USD Coin"));
    EXPECT_EQ(usdc.decimals, 6);
    EXPECT_EQ(usdc.iconUrl, ImageSources::logoRepositoryUrl(kUsdc, 1)->toString());
    EXPECT_DOUBLE_EQ(usdc.priceUsd.value_or(0), 1.0002);
    EXPECT_DOUBLE_EQ(usdc.liquidityUsd.value_or(0), 5'000'000);
    EXPECT_DOUBLE_EQ(usdc.priceChange24h.value_or(0), -1.5);
    // The label ends with the symbol of the pair's quote token.
    EXPECT_EQ(usdc.discoverySource, QStringLiteral("DexScreener \u2022 WETH"));
    EXPECT_EQ(usdc.chainId, 1);
    // Unparsable price text gives no price, not a zero.
    EXPECT_FALSE(found[1].priceUsd.has_value());
    // No curated row has this address, so the decimals fall back to 18.
    EXPECT_EQ(found[1].decimals, 18);
}

// Four pairs of one token collapse into one row. Liquidity 101 displaces 100, and the later 50
// does not displace 101.
TEST_F(TokenSearchTest, SameTokenKeepsTheDeeperPairAndTheFirstOnATie)
{
    const QString abc = QStringLiteral("0x00000000000000000000000000000000000000AB");
    const QJsonObject usd = token("0x00000000000000000000000000000000000000CD", "USD");
    server.route("GET", "/latest/dex/search",
                 ScriptedResponse::json(pairs({
                     pair("ethereum", token(abc, "ABC", "First"), usd, "1", 100),
                     pair("ethereum", token(abc, "ABC", "Tie"), usd, "2", 100),
                     pair("ethereum", token(abc, "ABC", "Deeper"), usd, "3", 101),
                     pair("ethereum", token(abc, "ABC", "Shallower"), usd, "4", 50),
                 })));
    const auto found = search(ChainFamily::evm, 1, QStringLiteral("abc"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].name, QStringLiteral("Deeper"));

    // Registering the path again replaces the first reply. With the 101 pair gone, two pairs tie
    // at 100, and the earlier one stays because only strictly greater liquidity wins.
    server.route("GET", "/latest/dex/search",
                 ScriptedResponse::json(pairs({
                     pair("ethereum", token(abc, "ABC", "First"), usd, "1", 100),
                     pair("ethereum", token(abc, "ABC", "Tie"), usd, "2", 100),
                 })));
    EXPECT_EQ(search(ChainFamily::evm, 1, QStringLiteral("abc"))[0].name, QStringLiteral("First"));
}

// The query names the quote token, so the row describes that side of the pair. Its price is
// priceUsd divided by priceNative, here 2 / 0.5 = 4; passing on the base price of 2 would be wrong
// by half.
TEST_F(TokenSearchTest, QuoteSideGetsItsOwnPriceDerivedFromThePair)
{
    const QJsonObject meme = token("0x00000000000000000000000000000000000000E1", "MEME");
    const QJsonObject dollar = token("0x00000000000000000000000000000000000000D1", "DOLLAR");
    server.route("GET", "/latest/dex/search",
                 ScriptedResponse::json(pairs({
                     // One MEME is 0.5 DOLLAR and 2 USD, so one DOLLAR is 4 USD.
                     pair("ethereum", meme, dollar, "2", 1000, "0.5"),
                 })));
    auto found = search(ChainFamily::evm, 1, QStringLiteral("dollar"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_DOUBLE_EQ(found[0].priceUsd.value_or(0), 4.0);
    EXPECT_EQ(found[0].discoverySource, QStringLiteral("DexScreener \u2022 DOLLAR"));

    // Without a usable native price the quote side has no price, never the base's.
    for (const QJsonValue& native : {QJsonValue(), QJsonValue("0"), QJsonValue("-1"), QJsonValue("x")}) {
        server.route("GET", "/latest/dex/search",
                     ScriptedResponse::json(pairs({pair("ethereum", meme, dollar, "2", 1000, native)})));
        found = search(ChainFamily::evm, 1, QStringLiteral("dollar"));
        ASSERT_EQ(found.size(), 1);
        EXPECT_FALSE(found[0].priceUsd.has_value());
    }
}

TEST_F(TokenSearchTest, ChainWithoutDexScreenerNameSearchesOnlyRealAddresses)
{
    // For this chain plain words are not searched at all, so the call ends without a request.
    EXPECT_TRUE(search(ChainFamily::evm, 25, QStringLiteral("usdc")).isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());

    // Looks like an address but is none: it never reaches a request path.
    EXPECT_TRUE(search(ChainFamily::evm, 25, QStringLiteral("0x/../../latest/dex/search?q=") + QString(13, u'z')).isEmpty());
    // The text above has 29 characters plus 13 of filler, 42 in all, the length of "0x" with 40
    // digits. A test of prefix and length alone would let it through, and its "../" parts would
    // then land in the request path.
    EXPECT_TRUE(server.requests().isEmpty());

    const QString address = QStringLiteral("0xc21223249CA28397B4B6541dfFaEcC539BfF0c59");
    // The third pair has the greatest liquidity, 80, but holds the address on neither side, so it
    // is dropped. Of the other two, 50 beats 10, and there the wanted token is the quote.
    server.route("GET", "/latest/dex/tokens/*",
                 ScriptedResponse::json(pairs({
                     pair("ethereum", token(address.toLower(), "USDC"), token("0x01", "WETH"), "1", 10),
                     pair("cronos", token("0x02", "WCRO"), token(address, "USDC"), "0.1", 50, "0.1"),
                     pair("cronos", token("0x03", "OTHER"), token("0x04", "ELSE"), "0.1", 80),
                 })));
    const auto found = search(ChainFamily::evm, 25, address);
    ASSERT_EQ(server.requests().size(), 1);
    // The address goes into the path as typed, with its capitals kept.
    EXPECT_EQ(server.requests()[0].path, QStringLiteral("/latest/dex/tokens/") + address);
    ASSERT_EQ(found.size(), 1);  // one address, so one token: the deeper of its two pairs
    // The row carries the chain that was asked for.
    EXPECT_EQ(found[0].chainId, 25);
    // On this route the label has no quote symbol, unlike the text search.
    EXPECT_EQ(found[0].discoverySource, QStringLiteral("DexScreener"));
    EXPECT_DOUBLE_EQ(found[0].liquidityUsd.value_or(0), 50);
    EXPECT_DOUBLE_EQ(found[0].priceUsd.value_or(0), 1.0);  // quote side: 0.1 / 0.1
}

TEST_F(TokenSearchTest, BlankQuerySendsNothingAndQueryTextStaysData)
{
    EXPECT_TRUE(search(ChainFamily::solana, PseudoChainId::solana, QStringLiteral("   ")).isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());

    server.route("GET", "/latest/dex/search", ScriptedResponse::json(pairs({})));
    // Each special character would change the query if sent raw: "&" would start a second
    // parameter, "#" would cut off the rest, and "%2F" would be read as a slash. One decoded item
    // equal to the input shows that they were escaped.
    search(ChainFamily::evm, 1, QStringLiteral("a+b&chain=1%2F#x"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].query.queryItems(QUrl::FullyDecoded).size(), 1);
    EXPECT_EQ(server.requests()[0].query.queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("a+b&chain=1%2F#x"));
}

// Launchpad rows come ahead of DexScreener rows whatever their size: 4200.5 is listed before 90
// million. Of the three coins one stays, because "Tiny bonk friend" contains the query; the second
// does not match, and the third has no mint.
TEST_F(TokenSearchTest, LaunchpadCoinsComeFirstWithoutAPrice)
{
    const QString mintDex = QStringLiteral("DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263");
    server.route("GET", "/latest/dex/search",
                 ScriptedResponse::json(pairs({
                     pair("solana", token(mintDex, "BONK", "Bonk"),
                          token("So11111111111111111111111111111111111111112", "SOL"), "0.00002", 90'000'000),
                 })));
    server.route("GET", "/pump/coins",
                 ScriptedResponse::json(QJsonDocument(QJsonObject{
                     {"coins", QJsonArray{
                                   QJsonObject{{"mint", "PumpMint1111111111111111111111111111111pump"},
                                               {"symbol", "TINY"},
                                               {"name", "Tiny bonk friend"},
                                               {"usd_market_cap", "4200.5"},
                                               {"image_uri", "https://cdn.example.org/tiny.png"}},
                                   QJsonObject{{"mint", "PumpMint2222222222222222222222222222222pump"},
                                               {"symbol", "NOPE"},
                                               {"name", "Unrelated"}},
                                   QJsonObject{{"symbol", "NOMINT"}, {"name", "bonk without mint"}},
                               }}}).toJson()));
    const auto found = search(ChainFamily::solana, PseudoChainId::solana, QStringLiteral("bonk"));
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].symbol, QStringLiteral("TINY"));
    EXPECT_TRUE(found[0].isPumpFun);
    EXPECT_FALSE(found[0].priceUsd.has_value());  // a market cap is not a price
    // The market cap, sent as text, is stored in the liquidity field, so for launchpad rows this
    // number does not mean pool depth.
    EXPECT_DOUBLE_EQ(found[0].liquidityUsd.value_or(0), 4200.5);
    EXPECT_EQ(found[0].discoverySource, QStringLiteral("Launchpad"));
    // The coin does not state its decimals; launchpad rows get 6, not the 9 used for other Solana
    // tokens.
    EXPECT_EQ(found[0].decimals, 6);
    EXPECT_EQ(found[0].iconUrl, QStringLiteral("https://cdn.example.org/tiny.png"));
    EXPECT_EQ(found[1].symbol, QStringLiteral("BONK"));
    EXPECT_EQ(found[1].decimals, 5);  // BONK is a popular row: its decimals win over the default 9

    // Both feeds share one request log, so the launchpad's requests are picked out by path.
    const auto launchpadRequests = server.requestsTo("/pump/coins");
    ASSERT_EQ(launchpadRequests.size(), 1);
    EXPECT_EQ(launchpadRequests[0].query.queryItemValue("searchTerm"), QStringLiteral("bonk"));
    EXPECT_EQ(launchpadRequests[0].query.queryItemValue("limit"), QStringLiteral("20"));
    EXPECT_EQ(launchpadRequests[0].query.queryItemValue("includeNsfw"), QStringLiteral("false"));
}

TEST_F(TokenSearchTest, SolanaAddressQueryMatchesOnlyThatAddressOnDexScreener)
{
    // The second pair is a decoy: its symbol is the first ten characters of the address, and it
    // has more liquidity, 20 against 10. It must still be dropped, because an address query is
    // compared with token addresses and not with symbols.
    const QString mint = QStringLiteral("DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263");
    server.route("GET", "/latest/dex/search",
                 ScriptedResponse::json(pairs({
                     pair("solana", token(mint, "BONK"), token("So11111111111111111111111111111111111111112", "SOL"),
                          "1", 10),
                     pair("solana", token("Other111111111111111111111111111111111111111", mint.left(10)),
                          token("So11111111111111111111111111111111111111112", "SOL"), "1", 20),
                 })));
    // An empty launchpad answer makes sure that the single row found comes from DexScreener.
    server.route("GET", "/pump/coins", ScriptedResponse::json("[]"));
    const auto found = search(ChainFamily::solana, PseudoChainId::solana, mint);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].address, mint);
}

TEST_F(TokenSearchTest, BrokenAnswersGiveEmptyLists)
{
    // Must stay below the 1000 ms delay of the slow reply, or that case would simply receive a
    // valid empty list.
    service.setRequestTimeout(150ms);
    const QList<ScriptedResponse> answers{
        ScriptedResponse::json("{}", 500),
        ScriptedResponse::text("not json"),
        ScriptedResponse::json("[1,2]"),
        ScriptedResponse::json(R"({"pairs": {"a": 1}})"),
        ScriptedResponse::json(R"({"pairs": [1, "x", null, {"chainId": 5}]})"),
        [] {
            ScriptedResponse slow = ScriptedResponse::json(R"({"pairs": []})");
            slow.delayMs = 1000;
            return slow;
        }(),
        [] {
            ScriptedResponse dropped;
            dropped.dropConnection = true;
            return dropped;
        }(),
    };
    // A failed search looks the same to the caller as one without matches: an empty list and no
    // exception. That holds for a bad status, malformed JSON, values of the wrong type, a time-out
    // and a lost connection.
    for (const ScriptedResponse& answer : answers) {
        server.route("GET", "/latest/dex/search", answer);
        EXPECT_TRUE(search(ChainFamily::evm, 1, QStringLiteral("usdc")).isEmpty());
    }
}

TEST_F(TokenSearchTest, TrendingCoinsKeepTheFeedOrder)
{
    // The feed is a bare array here, while the search test wraps its coins in an object; both
    // forms are read. The first coin has no symbol, name or usd_market_cap, so each of these needs
    // a substitute.
    QJsonArray coins;
    coins.append(QJsonObject{{"mint", "AbCdEfGh1111111111111111111111111111111111"}, {"market_cap", 12.5}});
    coins.append(QJsonObject{{"mint", "  "}, {"symbol", "BLANK"}});
    // Market caps rise with the index, so sorting by size would move C29 to the front and be
    // noticed. Names such as "Mint0" are not valid Base58, so the mint only has to be non-blank to
    // be listed.
    for (int i = 0; i < 30; ++i)
        coins.append(QJsonObject{{"mint", QStringLiteral("Mint%1").arg(i)}, {"symbol", QStringLiteral("C%1").arg(i)},
                                 {"usd_market_cap", i}, {"image", "https://cdn.example.org/c.png"}});
    server.route("GET", "/pump/coins", ScriptedResponse::json(QJsonDocument(coins).toJson()));
    const auto trending = await(service.getTrendingPumpFunTokens());
    ASSERT_EQ(trending.size(), 20);
    // The symbol falls back to the first four characters of the mint, and the name to the whole
    // mint.
    EXPECT_EQ(trending[0].symbol, QStringLiteral("AbCd"));
    EXPECT_EQ(trending[0].name, QStringLiteral("AbCdEfGh1111111111111111111111111111111111"));
    // The plain market_cap is used when usd_market_cap is absent.
    EXPECT_DOUBLE_EQ(trending[0].liquidityUsd.value_or(0), 12.5);
    EXPECT_FALSE(trending[0].priceUsd.has_value());
    EXPECT_EQ(trending[0].chainId, PseudoChainId::solana);
    EXPECT_EQ(trending[1].symbol, QStringLiteral("C0"));
    // The first coin plus C0 to C18 makes 20 rows. The blank mint is removed before the cut to 20;
    // cutting first would leave only 19 rows, ending at C17.
    EXPECT_EQ(trending[19].symbol, QStringLiteral("C18"));
    const auto requests = server.requestsTo("/pump/coins");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].query.queryItemValue("sort"), QStringLiteral("last_trade_timestamp"));
    EXPECT_EQ(requests[0].query.queryItemValue("order"), QStringLiteral("DESC"));
}

TEST(TokenDiscoveryAddressText, OnlyRealAddressesCount)
{
    EXPECT_TRUE(TokenDiscoveryService::isAddressText(QStringLiteral("0xc21223249CA28397B4B6541dfFaEcC539BfF0c59")));
    EXPECT_TRUE(TokenDiscoveryService::isAddressText(QStringLiteral("So11111111111111111111111111111111111111112")));
    EXPECT_FALSE(TokenDiscoveryService::isAddressText(QStringLiteral("0xc21223249CA28397B4B6541dfFaEcC539BfF0c5g")));
    EXPECT_FALSE(TokenDiscoveryService::isAddressText(QStringLiteral("0xc21223249CA28397B4B6541dfFaEcC539BfF0c5")));
    EXPECT_FALSE(TokenDiscoveryService::isAddressText(QStringLiteral("So1111111111111111111111111111/0")));
    EXPECT_FALSE(TokenDiscoveryService::isAddressText(QStringLiteral("0OIl111111111111111111111111111111111")));
    EXPECT_FALSE(TokenDiscoveryService::isAddressText(QString(45, u'1')));
}

} // namespace
