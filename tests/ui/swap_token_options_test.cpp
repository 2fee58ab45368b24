// The swap screen's token options, the token lookup by symbol and the merged remote results.
#include "core/config/operator_catalogs.h"
#include "features/swap/swap_token_options.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace swap_tokens;

// Balances are in the token's smallest unit, so with the default six decimals a balance of
// 2'000'000 at a price of 1.0 counts as a value of 2. Leaving out the price gives a token that has
// no value to sort by, whatever its balance.
TokenModel token(QString address, QString symbol, BigInt balance = 0, std::optional<double> price = std::nullopt, int decimals = 6)
{
    return TokenModel{.address = std::move(address), .symbol = symbol, .name = symbol + QStringLiteral(" token"),
                      .decimals = decimals, .balance = balance, .priceUsd = price};
}

// The empty address together with isNative is what marks a native coin for the code under test;
// the name simply repeats the symbol.
TokenModel native(QString symbol, BigInt balance = 0, std::optional<double> price = std::nullopt)
{
    return TokenModel{.address = QString(), .symbol = symbol, .name = symbol, .decimals = 18, .balance = balance,
                      .isNative = true, .priceUsd = price};
}

DiscoveredTokenModel discovered(QString address, QString symbol)
{
    DiscoveredTokenModel d;
    d.chainId = 1;
    d.address = std::move(address);
    d.symbol = symbol;
    d.name = symbol;
    d.decimals = 6;
    return d;
}

ChainModel chainOf(qint64 id, ChainFamily family, QString symbol)
{
    ChainModel chain;
    chain.chainId = id;
    chain.name = QStringLiteral("Chain ") + QString::number(id);
    chain.symbol = symbol;
    chain.chainFamily = family;
    return chain;
}

// An address is trimmed and lower-cased, so spelling variants of one address share a key. A symbol
// is trimmed and upper-cased behind the __native__: prefix, which keeps it apart from address
// keys.
TEST(SwapTokenOptions, SelectionKeysTellTokensFromNativeCoins)
{
    EXPECT_EQ(selectionKey(token(QStringLiteral("  0xABCdef  "), QStringLiteral("usdc"))), QStringLiteral("0xabcdef"));
    EXPECT_EQ(selectionKey(native(QStringLiteral(" eth "))), QStringLiteral("__native__:ETH"));
    // A token without an address counts by its symbol, like a native coin.
    EXPECT_EQ(selectionKey(token(QStringLiteral("  "), QStringLiteral("abc"))), QStringLiteral("__native__:ABC"));
}

// Both tokens have the key 0xabc, so they become one option. The wallet token is the earlier
// source and the selected one the later; the second argument, the ETH placeholder, adds no option
// because the sources already gave one.
TEST(SwapTokenOptions, MixedCaseDuplicatesMergeIntoOneOptionWithTheLargerBalanceAndFirstMetadata)
{
    TokenModel wallet = token(QStringLiteral("0xAbC"), QStringLiteral("USDC"), 5, 1.0);
    TokenModel later = token(QStringLiteral("0xabc"), QStringLiteral("USDC2"), 9);
    later.iconUrl = QStringLiteral("https://icons.example/usdc.png");
    later.liquidityUsd = 1234;
    later.isPumpFun = true;
    later.priceUsd = 7;
    OptionSources sources;
    sources.walletTokens = {wallet};
    sources.selectedTo = later;
    const QList<TokenModel> options = buildOptions(sources, native(QStringLiteral("ETH")));
    ASSERT_EQ(options.size(), 1);
    const TokenModel& merged = options.first();
    EXPECT_EQ(merged.address, QStringLiteral("0xAbC"));
    EXPECT_EQ(merged.symbol, QStringLiteral("USDC"));
    // The balance is the larger of 5 and 9 and comes from the later source, while address, symbol
    // and price stay with the first. Each field is merged by itself, not token by token.
    EXPECT_EQ(merged.balance, BigInt(9));
    EXPECT_EQ(merged.priceUsd, 1.0);  // the first source had a price: it stays
    // The wallet token had no icon, liquidity or launchpad flag, so these are filled in from the
    // later duplicate.
    EXPECT_EQ(merged.iconUrl, QStringLiteral("https://icons.example/usdc.png"));
    EXPECT_EQ(merged.liquidityUsd, 1234);
    EXPECT_TRUE(merged.isPumpFun);
}

TEST(SwapTokenOptions, SortedByValueThenNativeFirstThenSymbol)
{
    OptionSources sources;
    // RICH is the one token with a price and a balance: 2'000'000 units at six decimals and 1.0
    // each make 2. The others have no value and leave the order to the next rules.
    sources.walletTokens = {token(QStringLiteral("0x1"), QStringLiteral("zed")), token(QStringLiteral("0x2"), QStringLiteral("Abc")),
                            native(QStringLiteral("ETH")), token(QStringLiteral("0x3"), QStringLiteral("RICH"), 2'000'000, 1.0)};
    sources.discovered = {discovered(QStringLiteral("0x4"), QStringLiteral("mid"))};
    QStringList symbols;
    for (const TokenModel& t : buildOptions(sources, native(QStringLiteral("ETH")))) symbols.append(t.symbol);
    // After RICH, the native coin leads the tokens without value, and the rest follow by symbol
    // without regard to case, so "Abc", "mid" and "zed" come out in that order. ETH appears once
    // although it is both in the wallet and the fallback.
    EXPECT_EQ(symbols, QStringList({"RICH", "ETH", "Abc", "mid", "zed"}));
}

TEST(SwapTokenOptions, EmptySourcesGiveTheChainsNativePlaceholder)
{
    struct Case {
        ChainFamily family;
        int decimals;
    };
    // Every case uses the same chain id and symbol, so a difference in decimals can come only from
    // the chain family.
    for (const Case& c : {Case{ChainFamily::tron, 6}, Case{ChainFamily::solana, 9}, Case{ChainFamily::sui, 9},
                          Case{ChainFamily::bitcoin, 8}, Case{ChainFamily::evm, 18}}) {
        const ChainModel chain = chainOf(100004, c.family, QStringLiteral("TRX"));
        const QList<TokenModel> options = buildOptions({}, nativePlaceholder(chain, nativePlaceholderDecimals(c.family)));
        ASSERT_EQ(options.size(), 1);
        EXPECT_TRUE(options.first().isNative);
        EXPECT_EQ(options.first().decimals, c.decimals);
        EXPECT_EQ(options.first().symbol, QStringLiteral("TRX"));
        EXPECT_EQ(options.first().name, chain.name);
        EXPECT_EQ(options.first().balance, BigInt(0));
    }
}

TEST(SwapTokenOptions, ResolvingASymbolPrefersTheSelectionThenTheFirstMatchThenTheNativeCoin)
{
    const TokenModel rich = token(QStringLiteral("0xaa"), QStringLiteral("USDC"), 9'000'000, 1.0);
    const TokenModel poor = token(QStringLiteral("0xbb"), QStringLiteral("usdc"), 1, 1.0);
    OptionSources sources;
    // The poorer token is listed first on purpose. Sorting by value puts 0xaa (9) ahead of 0xbb
    // (0.000001), so the first match below follows the order of the built options and not that of
    // the wallet.
    sources.walletTokens = {poor, rich, native(QStringLiteral("ETH"))};
    const QList<TokenModel> options = buildOptions(sources, native(QStringLiteral("ETH")));
    EXPECT_EQ(resolveBySymbol(options, QStringLiteral(" usdc "), std::nullopt).address, QStringLiteral("0xaa"));
    EXPECT_EQ(resolveBySymbol(options, QStringLiteral("USDC"), poor).address, QStringLiteral("0xbb"));
    // A selection of another symbol does not decide.
    EXPECT_EQ(resolveBySymbol(options, QStringLiteral("USDC"), native(QStringLiteral("ETH"))).address, QStringLiteral("0xaa"));
    // An unknown symbol gives the native option back, so the caller still receives a token and has
    // to compare the symbol if it needs to know about a miss.
    EXPECT_TRUE(resolveBySymbol(options, QStringLiteral("NOPE"), std::nullopt).isNative);
    // A selected token that is no option is still the token resolved.
    const TokenModel outside = token(QStringLiteral("0xcc"), QStringLiteral("PEPE"));
    EXPECT_EQ(resolveBySymbol(options, QStringLiteral("PEPE"), outside).address, QStringLiteral("0xcc"));
}

TEST(SwapTokenOptions, RemoteResultsMergeMarketRepeatsInPlaceAndAddMatchingOperatorTokens)
{
    // The repeat has the same address once trimmed and lower-cased. It takes the place of the
    // first entry, which is why FOO2 stands before bar in the result.
    DiscoveredTokenModel first = discovered(QStringLiteral("0xAA"), QStringLiteral("FOO"));
    // This entry has neither an address nor a match for the query, yet it stays in the result:
    // market results are not filtered again by the text searched for.
    DiscoveredTokenModel other = discovered(QString(), QStringLiteral("bar"));
    DiscoveredTokenModel repeat = discovered(QStringLiteral("0xaa "), QStringLiteral("FOO2"));
    AdminTokenConfig known{.symbol = QStringLiteral("FOO"), .name = QStringLiteral("Foo"), .address = QStringLiteral("0xaa"), .chainId = 1, .decimals = 6};
    AdminTokenConfig byName{.symbol = QStringLiteral("XYZ"), .name = QStringLiteral("Big foo coin"), .address = QStringLiteral("0xdd"), .chainId = 1, .decimals = 6};
    AdminTokenConfig unrelated{.symbol = QStringLiteral("QQQ"), .name = QStringLiteral("Other"), .address = QStringLiteral("0xee"), .chainId = 1, .decimals = 6};
    // The query is matched as "foo" in any case against operator symbols and names. The known
    // token matches but its address is already among the market results, the second is added for
    // its name, and the third matches nowhere and is left out.
    const QList<TokenModel> merged = mergeRemoteResults({first, other, repeat}, {known, byName, unrelated}, QStringLiteral(" Foo "));
    QStringList symbols;
    for (const TokenModel& t : merged) symbols.append(t.symbol);
    EXPECT_EQ(symbols, QStringList({"FOO2", "bar", "XYZ"}));
}

// A native coin has no address to send. On Solana the wrapped mint stands in for it; on an EVM
// chain the result is nullopt and not an empty string, so a caller has to handle the absent value.
TEST(SwapTokenOptions, QuoteAddressesSendTheWrappedMintOnlyForSolanasNativeCoin)
{
    EXPECT_EQ(quoteAddress(native(QStringLiteral("SOL")), ChainFamily::solana), QString::fromLatin1(kWrappedSolMint));
    EXPECT_EQ(quoteAddress(native(QStringLiteral("ETH")), ChainFamily::evm), std::nullopt);
    EXPECT_EQ(quoteAddress(token(QStringLiteral("0xab"), QStringLiteral("X")), ChainFamily::evm), QStringLiteral("0xab"));
}

} // namespace
} // namespace corvane::test
