// The home asset rows: token rows, mini-balance merge, sort orders, pinning and filters.
#include "features/redesign/home_asset_list.h"

#include "utils/wallet_ui_colors.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace corvane::test {
namespace {

// Exercises the functions that make the home asset list, without any widget. Tokens and mini
// balances go through buildRows, which merges and sorts them into rows; visibleRows then pins and
// filters those rows and adds up the total. sortRows, memoKey and the spotlight lookups are also
// called on their own. The small builders at the top keep the inputs short, and the tests are
// largely tables whose failure output identifies the case.
TokenModel token(const QString& symbol, const char* atomic, int decimals, std::optional<double> priceUsd,
                 const QString& address = {}, bool native = false)
{
    TokenModel t;
    t.symbol = symbol;
    t.decimals = decimals;
    // The balance counts atomic units and is given as text, so it can exceed 64 bits: 5000000 with
    // 6 decimals is 5 units.
    t.balance = BigInt(atomic);
    t.priceUsd = priceUsd;
    // Without an address one is made from the symbol, DAI giving 0xdai, so that tokens with
    // different symbols do not share a contract.
    t.address = address.isEmpty() ? QStringLiteral("0x") + symbol.toLower() : address;
    t.isNative = native;
    return t;
}

HomeMiniBalance mini(const QString& symbol, std::optional<double> amount, std::optional<double> fiat, bool available = true,
                     const QString& currency = QStringLiteral("usd"))
{
    HomeMiniBalance b;
    b.symbol = symbol;
    b.amount = amount;
    b.fiatValue = fiat;
    b.isAvailable = available;
    // A currency is set only along with a value; without one the field keeps its default.
    if (fiat) b.fiatCurrency = currency;
    return b;
}

// Joins the symbols in row order, so a single comparison such as "USDC,DAI" checks content, count
// and order together.
QString symbols(const QList<ShellAsset>& rows)
{
    QStringList s;
    for (const ShellAsset& r : rows) s.append(r.symbol);
    return s.join(u',');
}

// The pointer leads into the given list and holds only while that list lives and is unchanged. It
// is null if no row has exactly this symbol.
const ShellAsset* find(const QList<ShellAsset>& rows, const QString& symbol)
{
    for (const ShellAsset& r : rows)
        if (r.symbol == symbol) return &r;
    return nullptr;
}

// Owns the data that ShellAssetInputs merely points to, and gives the order and currency defaults
// that a case may leave out.
struct Inputs {
    QList<TokenModel> tokens;
    QMap<QString, HomeMiniBalance> minis;
    AssetSortOrder order = AssetSortOrder::valueDesc;
    QString currency = QStringLiteral("usd");

    QList<ShellAsset> build() const
    {
        ShellAssetInputs in;
        in.sortOrder = order;
        in.chainId = 1;
        in.nativeSymbol = QStringLiteral("ETH");
        in.fiatCurrency = currency;
        // Points to this object's own members, which outlive the buildRows call.
        in.tokens = &tokens;
        in.miniBalances = &minis;
        return home_asset_list::buildRows(in);
    }
};

// Each case carries its own check function, because the fields that matter differ from case to
// case.
TEST(HomeAssetRows, EdgeCases)
{
    struct Case {
        const char* what;
        Inputs inputs;
        std::function<void(const QList<ShellAsset>&)> check;
    };
    TokenModel usdcA = token(QStringLiteral("USDC"), "5000000", 6, 1.0, QStringLiteral("0xaaa"));
    // Differs from usdcA in letter case and surrounding spaces, so the two merge only if the
    // symbol is normalised first.
    TokenModel usdcB = token(QStringLiteral(" usdc "), "7000000", 6, 1.0, QStringLiteral("0xbbb"));
    TokenModel dai = token(QStringLiteral("DAI"), "1000000000000000000", 18, 1.0);
    TokenModel glmr = token(QStringLiteral("GLMR"), "3000000000000000000", 18, 0.5, {}, true);
    TokenModel eth = token(QStringLiteral("ETH"), "1000000000000000000", 18, 2000.0, {}, true);
    eth.priceChange24h = -3.5;
    TokenModel noPrice = token(QStringLiteral("ZED"), "4000000000000000000", 18, std::nullopt);
    TokenModel zero = token(QStringLiteral("NIL"), "0", 18, 5.0);
    TokenModel blank = token(QStringLiteral("  "), "1000", 0, 1.0);
    TokenModel nanChange = token(QStringLiteral("ODD"), "1000000000000000000", 18, 2.0);
    // NaN is not equal to anything, itself included, so the comparison with 0.0 below fails if it
    // reaches the row.
    nanChange.priceChange24h = std::numeric_limits<double>::quiet_NaN();

    const Case cases[] = {
        {"two USDC rows keep the first place with the later values",
         {{usdcA, dai, usdcB}, {}},
         [](const QList<ShellAsset>& rows) {
             EXPECT_EQ(symbols(rows), QStringLiteral("USDC,DAI"));
             // The later token replaces the earlier one and is not added to it: 7000000 at 6
             // decimals is 7 units at a price of 1.0, where a sum would give 12.
             EXPECT_DOUBLE_EQ(rows[0].fiatValue, 7.0);
             EXPECT_EQ(rows[0].contract, QStringLiteral("0xbbb"));
             EXPECT_EQ(rows[0].name, QStringLiteral("USD Coin"));  // the table's name without a row name
         }},
        {"unpriced rows are rows; zero balances and blank symbols are none",
         {{noPrice, zero, blank}, {}},
         [](const QList<ShellAsset>& rows) {
             // NIL drops out for its balance of 0 and the third token for a symbol made of spaces.
             EXPECT_EQ(symbols(rows), QStringLiteral("ZED"));
             EXPECT_FALSE(rows[0].hasPrice);
             EXPECT_DOUBLE_EQ(rows[0].fiatValue, 0);
             // The amount does not need a price: 4000000000000000000 at 18 decimals is 4.
             EXPECT_DOUBLE_EQ(rows[0].amount, 4);
         }},
        {"a native symbol outside the table falls under eth with its first letter",
         {{glmr}, {}, AssetSortOrder::chain},
         [](const QList<ShellAsset>& rows) {
             EXPECT_EQ(rows[0].chainKey, QStringLiteral("eth"));
             EXPECT_EQ(rows[0].glyph, QStringLiteral("G"));
             // The token was given the address 0xglmr, yet a native coin's row must not carry a
             // contract.
             EXPECT_FALSE(rows[0].contract.has_value());
             EXPECT_EQ(rows[0].color, WalletUiColors::primary());
         }},
        {"a not-a-number change counts as 0",
         {{nanChange}, {}},
         [](const QList<ShellAsset>& rows) { EXPECT_EQ(rows[0].change24h, 0.0); }},
        {"BTC mini balance without a value: a row without a price",
         {{}, {{QStringLiteral("BTC"), mini(QStringLiteral("BTC"), 0.5, std::nullopt)}}},
         [](const QList<ShellAsset>& rows) {
             // Asserted because the lines below read row 0, which an empty list does not have.
             ASSERT_EQ(symbols(rows), QStringLiteral("BTC"));
             EXPECT_FALSE(rows[0].hasPrice);
             EXPECT_DOUBLE_EQ(rows[0].amount, 0.5);
             EXPECT_TRUE(rows[0].isNative);
             EXPECT_EQ(rows[0].glyph, QStringLiteral("₿"));
             EXPECT_EQ(rows[0].chainKey, QStringLiteral("btc"));
         }},
        {"a value of 0 that is present still counts as a price",
         {{}, {{QStringLiteral("BTC"), mini(QStringLiteral("BTC"), 0.5, 0.0)}}},
         [](const QList<ShellAsset>& rows) { EXPECT_TRUE(rows[0].hasPrice); }},
        {"a mini balance replaces the token row, keeping its contract, change and place",
         {{eth, dai}, {{QStringLiteral("ETH"), mini(QStringLiteral("ETH"), 0.0, 4200.0)}}, AssetSortOrder::alpha},
         [](const QList<ShellAsset>& rows) {
             // Looked up by symbol, since alphabetical order puts DAI in row 0.
             const ShellAsset* e = find(rows, QStringLiteral("ETH"));
             ASSERT_NE(e, nullptr);
             EXPECT_DOUBLE_EQ(e->amount, 1.0);  // the token row's amount, the mini one being 0
             // The mini balance's value wins over the token's own, which would be 1 times 2000.
             EXPECT_DOUBLE_EQ(e->fiatValue, 4200);
             EXPECT_DOUBLE_EQ(e->change24h, -3.5);
             EXPECT_EQ(e->name, QStringLiteral("Ethereum"));
         }},
        {"unavailable and all-zero mini balances add nothing",
         {{}, {{QStringLiteral("SOL"), mini(QStringLiteral("SOL"), 9, 900, false)},
               {QStringLiteral("SUI"), mini(QStringLiteral("SUI"), 0, std::nullopt)},
               {QStringLiteral("TRX"), mini(QStringLiteral("TRX"), -4, -1.0)}}},
         [](const QList<ShellAsset>& rows) { EXPECT_TRUE(rows.isEmpty()); }},
        {"a value of another currency is no value in this list",
         {{}, {{QStringLiteral("BTC"), mini(QStringLiteral("BTC"), 0.5, 30000.0, true, QStringLiteral("usd"))},
               {QStringLiteral("SOL"), mini(QStringLiteral("SOL"), 2, 300.0, true, QStringLiteral("eur"))}},
          AssetSortOrder::valueDesc, QStringLiteral("eur")},
         [](const QList<ShellAsset>& rows) {
             // In eur SOL counts with 300, while BTC's 30000 is in usd and falls to 0, so BTC
             // sorts after SOL and not before it.
             ASSERT_EQ(symbols(rows), QStringLiteral("SOL,BTC"));
             EXPECT_DOUBLE_EQ(rows[0].fiatValue, 300);
             EXPECT_DOUBLE_EQ(rows[1].fiatValue, 0);
             EXPECT_FALSE(rows[1].hasPrice);
             const ShellVisibleRows v = home_asset_list::visibleRows(rows, std::nullopt, false, QStringLiteral("all"), {});
             // The foreign value stays out of the total too: 300, not 30300.
             EXPECT_DOUBLE_EQ(v.total, 300);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(c.inputs.build());
    }
}

// The rows are added in an order that matches none of the expected ones, so a sort that did
// nothing would fail each case.
TEST(HomeAssetRows, SortOrdersBreakTiesBySymbol)
{
    QList<ShellAsset> rows;
    auto add = [&](const char* symbol, const char* chain, double value) {
        ShellAsset a;
        a.symbol = QString::fromLatin1(symbol);
        a.chainKey = QString::fromLatin1(chain);
        a.fiatValue = value;
        rows.append(a);
    };
    add("TRX", "trx", 10);
    add("ETH", "eth", 50);
    // Ties with ETH at 50 but is added after it. A sort that merely kept the given order for ties
    // would leave ETH ahead; BTC comes first whether values rise or fall.
    add("BTC", "btc", 50);
    add("USDC", "eth", 80);
    add("SOL", "sol", 5);
    // Its chain is not among the ranked ones, so in chain order it goes last although it has the
    // highest value.
    add("ZZZ", "moon", 100);
    // In chain order the groups run eth, btc, sol, trx. Inside eth, USDC with 80 comes before ETH
    // with 50, so value decides there before the symbol does.
    const struct {
        AssetSortOrder order;
        const char* expected;
    } cases[] = {
        {AssetSortOrder::valueDesc, "ZZZ,USDC,BTC,ETH,TRX,SOL"},
        {AssetSortOrder::valueAsc, "SOL,TRX,BTC,ETH,USDC,ZZZ"},
        {AssetSortOrder::alpha, "BTC,ETH,SOL,TRX,USDC,ZZZ"},
        {AssetSortOrder::chain, "USDC,ETH,BTC,SOL,TRX,ZZZ"},
    };
    for (const auto& c : cases) {
        // sortRows reorders the list it is given, so each order works on its own copy.
        QList<ShellAsset> sorted = rows;
        home_asset_list::sortRows(sorted, c.order);
        EXPECT_EQ(symbols(sorted), QString::fromLatin1(c.expected)) << assetSortOrderName(c.order).toStdString();
    }
}

TEST(HomeAssetRows, VisibleRowsPinSearchAndFilterWithoutChangingTheTotal)
{
    QList<ShellAsset> rows;
    auto add = [&](const char* symbol, const char* name, const char* chain, double value) {
        ShellAsset a;
        a.symbol = QString::fromLatin1(symbol);
        a.name = QString::fromLatin1(name);
        a.chainKey = QString::fromLatin1(chain);
        a.fiatValue = value;
        // Each row's contract contains usd, so a search that looked at contracts would return all
        // the rows and fail the usd case.
        a.contract = QStringLiteral("0xusd");
        rows.append(a);
    };
    add("BTC", "Bitcoin", "btc", 500);
    add("ETH", "Ethereum", "eth", 300);
    add("TUSD", "Tether USD", "eth", 60);
    add("USDT", "Tether", "eth", 50);
    add("USDC", "USD Coin", "eth", 40);
    // Above 0, but small enough for hide-zero to drop the row.
    add("DUST", "Dust", "eth", 0.004);
    // The pins are in lower case and run against the values, usdc with 40 before eth with 300, so
    // both matching without case and the pin order are checked.
    const std::optional<QStringList> pins = QStringList{QStringLiteral("usdc"), QStringLiteral("eth")};
    const struct {
        const char* what;
        std::optional<QStringList> pinned;
        bool hideZero;
        const char* chain;
        const char* query;
        const char* expected;
    } cases[] = {
        {"operator pins first, then the sort order", pins, true, "all", "", "USDC,ETH,BTC,TUSD,USDT"},
        {"hide-zero off shows the dust", std::nullopt, false, "all", "", "BTC,ETH,TUSD,USDT,USDC,DUST"},
        {"usd matches symbols and names, never contracts", std::nullopt, true, "all", "usd", "TUSD,USDT,USDC"},
        {"btc chip", std::nullopt, true, "btc", "", "BTC"},
        {"sui chip with no holdings there", std::nullopt, true, "sui", "", ""},
    };
    for (const auto& c : cases) {
        const ShellVisibleRows v = home_asset_list::visibleRows(rows, c.pinned, c.hideZero, QString::fromLatin1(c.chain),
                                                                QString::fromLatin1(c.query));
        EXPECT_EQ(symbols(v.visible), QString::fromLatin1(c.expected)) << c.what;
        // The sum covers the hidden and filtered rows as well: 500 + 300 + 60 + 50 + 40 + 0.004 =
        // 950.004.
        EXPECT_DOUBLE_EQ(v.total, 950.004) << c.what;
    }
}

// Each edit changes one input and must give a new key. An input missing from the key would let
// rows built from old data pass as current.
TEST(HomeAssetRows, MemoKeyFollowsEveryInputThatChangesTheRows)
{
    Inputs base{{token(QStringLiteral("ETH"), "1000000000000000000", 18, 2000.0, {}, true)},
                {{QStringLiteral("BTC"), mini(QStringLiteral("BTC"), 0.5, 100.0)}}};
    auto key = [](const Inputs& in) {
        ShellAssetInputs s;
        s.sortOrder = in.order;
        s.chainId = 1;
        s.nativeSymbol = QStringLiteral("ETH");
        s.fiatCurrency = in.currency;
        s.tokens = &in.tokens;
        s.miniBalances = &in.minis;
        return home_asset_list::memoKey(s);
    };
    const QString k = key(base);
    // Without this check, a key that differed on each call would satisfy the loop below.
    EXPECT_EQ(k, key(base));
    // Includes very small steps: one atomic unit on a balance of 10^18 and 0.000001 on a price of
    // 2000. A key that passed the balance through a double would lose the first.
    const std::function<void(Inputs&)> edits[] = {
        [](Inputs& in) { in.order = AssetSortOrder::alpha; },
        [](Inputs& in) { in.tokens[0].balance += 1; },
        [](Inputs& in) { in.tokens[0].priceUsd = 2000.000001; },
        [](Inputs& in) { in.tokens[0].priceChange24h = 0.001; },
        [](Inputs& in) { in.minis[QStringLiteral("BTC")].isAvailable = false; },
        [](Inputs& in) { in.minis[QStringLiteral("BTC")].fiatCurrency = QStringLiteral("eur"); },
        [](Inputs& in) { in.currency = QStringLiteral("eur"); },
        [](Inputs& in) { in.tokens[0].balance = BigInt("123456789012345678901234567890"); },
    };
    for (size_t i = 0; i < std::size(edits); ++i) {
        // Starts from base each time, so that an earlier edit cannot be the reason for a changed
        // key.
        Inputs changed = base;
        edits[i](changed);
        EXPECT_NE(key(changed), k) << i;
    }
}

TEST(HomeAssetRows, SpotlightSymbolsResolveAgainstTheDefaultOrder)
{
    // An empty or blank choice gives the full default list. Otherwise known symbols come in
    // default order and the others after them by letter: eth, DOGE, BTC, ARB becomes BTC, ETH,
    // ARB, DOGE.
    const struct {
        QStringList chosen;
        const char* expected;
    } cases[] = {
        {{}, "BTC,ETH,SOL,SUI,TRX,USDT,USDC"},
        {{QStringLiteral("eth"), QStringLiteral("DOGE"), QStringLiteral("BTC"), QStringLiteral("ARB")}, "BTC,ETH,ARB,DOGE"},
        {{QStringLiteral("  ")}, "BTC,ETH,SOL,SUI,TRX,USDT,USDC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(home_asset_list::resolveSpotlightSymbols(c.chosen).join(u','), QString::fromLatin1(c.expected));
    EXPECT_EQ(home_asset_list::marketIdForSymbol(QStringLiteral("USDC")), QStringLiteral("usd-coin"));
    // Being accepted for the spotlight does not imply a market id: DOGE is kept above but has
    // none.
    EXPECT_FALSE(home_asset_list::marketIdForSymbol(QStringLiteral("DOGE")).has_value());
}

} // namespace
} // namespace corvane::test
