// The rules behind the Discover and Settings tabs, free of widgets.
#include "features/redesign/command_center.h"
#include "features/redesign/discover_tab.h"
#include "features/redesign/settings_tab.h"
#include "features/redesign/tracked_market_board.h"
#include "utils/wallet_ui_colors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::test {
namespace {

// Builds a held-asset row on the "eth" chain, with the symbol doubling as the name. Fiat value and
// change default to 0, so a test states only the numbers it depends on.
ShellAsset row(const QString& symbol, double amount, double fiat = 0, double change = 0)
{
    ShellAsset r;
    r.symbol = symbol;
    r.name = symbol;
    r.chainKey = QStringLiteral("eth");
    r.amount = amount;
    r.fiatValue = fiat;
    r.change24h = change;
    return r;
}

// The symbol is trimmed for the address but stored as given, so a padded symbol such as " sol "
// reaches the board with its spaces. Two calls with the same symbol also share an address.
// Omitting the change leaves it unset, which is different from a change of 0.
TokenModel token(const QString& symbol, const QString& name, std::optional<double> price,
                 std::optional<double> change = std::nullopt)
{
    return TokenModel{.address = QStringLiteral("0x") + symbol.trimmed(), .symbol = symbol, .name = name, .decimals = 18,
                      .balance = 0, .priceUsd = price, .priceChange24h = change};
}

// Only the spotlight list is filled; assets, tokens and snapshots are left for each test to add.
// The order here matters, because the first board test expects its watchlist in this same
// sequence.
TrackedAssetInputs defaults()
{
    TrackedAssetInputs in;
    in.spotlightSymbols = {QStringLiteral("BTC"), QStringLiteral("ETH"), QStringLiteral("SOL"), QStringLiteral("SUI"),
                           QStringLiteral("TRX"), QStringLiteral("USDT"), QStringLiteral("USDC")};
    return in;
}

// Keeps list order, so comparing the result checks both which symbols are present and how they are
// sorted.
QStringList symbols(const QList<TrackedAssetData>& list)
{
    QStringList out;
    for (const auto& d : list) out.append(d.symbol);
    return out;
}

// Returns a pointer into the caller's list, so that list must outlive the result and stay
// unmodified. An absent symbol gives nullptr.
const TrackedAssetData* find(const QList<TrackedAssetData>& list, const QString& symbol)
{
    for (const auto& d : list)
        if (d.symbol == symbol) return &d;
    return nullptr;
}

TEST(TrackedMarketBoard, HeldSymbolsLeaveTheWatchlistInSpotlightOrder)
{
    TrackedAssetInputs in = defaults();
    // A zero row is not held; a value without an amount is.
    in.assets = {row(QStringLiteral("ETH"), 1.5, 3000), row(QStringLiteral("USDC"), 0, 12), row(QStringLiteral("BTC"), 0, 0)};
    // Seven spotlight symbols minus two held ones leave five. ETH goes because of its amount, USDC
    // because of its value of 12 despite a zero amount, and BTC stays because both of its numbers
    // are 0.
    EXPECT_EQ(symbols(tracked_market_board::build(in)),
              (QStringList{QStringLiteral("BTC"), QStringLiteral("SOL"), QStringLiteral("SUI"), QStringLiteral("TRX"),
                           QStringLiteral("USDT")}));
}

TEST(TrackedMarketBoard, PricesComeFromTheFirstTokenRowThenTheSnapshot)
{
    TrackedAssetInputs in = defaults();
    // The " sol " row has to be found as SOL, so matching ignores case and outer spaces. The two
    // USDT rows disagree on every field, which shows that the first one supplies price, change and
    // name.
    in.visibleTokens = {token(QStringLiteral(" sol "), QStringLiteral("Solana token"), 150.25, 3.5),
                        token(QStringLiteral("USDT"), QStringLiteral("First Tether"), 1.0, 0.01),
                        token(QStringLiteral("USDT"), QStringLiteral("Second Tether"), 2.0, 9.0),
                        token(QStringLiteral("TRX"), QStringLiteral("  "), 0.0)};
    // TRX has a token row with no change, so its change of -1.0 can only come from here even
    // though the price of 0.12 is not used. The fallback is therefore decided per field, not per
    // row.
    in.snapshots.insert(QStringLiteral("TRX"), TokenPriceSnapshot{.price = 0.12, .priceChange24h = -1.0});
    in.snapshots.insert(QStringLiteral("SUI"), TokenPriceSnapshot{.price = 1.8, .priceChange24h = std::nullopt});
    // Infinity and NaN must both come out as unset. A NaN that got through would also fail the
    // comparison below, since NaN never equals itself.
    in.snapshots.insert(QStringLiteral("BTC"),
                        TokenPriceSnapshot{.price = std::numeric_limits<double>::infinity(),
                                           .priceChange24h = std::numeric_limits<double>::quiet_NaN()});
    // Held in a named variable because find() hands back pointers into it.
    const auto list = tracked_market_board::build(in);

    struct Case {
        const char* symbol;
        std::optional<double> price;
        std::optional<double> change;
        const char* name;
    };
    const Case cases[] = {
        {"SOL", 150.25, 3.5, "Solana token"},
        {"USDT", 1.0, 0.01, "First Tether"},
        // A token price of 0 hides the snapshot price; the token's blank name gives the table's.
        {"TRX", std::nullopt, -1.0, "Tron"},
        {"SUI", 1.8, std::nullopt, "Sui"},
        {"BTC", std::nullopt, std::nullopt, "Bitcoin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        const TrackedAssetData* d = find(list, QString::fromLatin1(c.symbol));
        // Stops the test before the pointer is dereferenced; the remaining cases are then skipped
        // as well.
        ASSERT_NE(d, nullptr);
        // Exact comparison works because prices are expected to pass through without arithmetic.
        // An unset optional equals only another unset one, so a price of 0 would not pass for a
        // missing price.
        EXPECT_EQ(d->price, c.price);
        EXPECT_EQ(d->change24h, c.change);
        // Depends on the price alone: TRX has a change of -1.0 but still counts as having no live
        // price.
        EXPECT_EQ(d->hasLivePrice(), c.price.has_value());
        EXPECT_FALSE(d->name.isEmpty());
        EXPECT_EQ(d->name, QString::fromLatin1(c.name));
    }
}

TEST(TrackedMarketBoard, UnknownSymbolsGetTheFallbackLook)
{
    TrackedAssetInputs in;
    // This symbol takes the generic look: the "eth" chain, its first letter as glyph and the
    // symbol itself as name.
    in.spotlightSymbols = {QStringLiteral("PEPE")};
    const auto list = tracked_market_board::build(in);
    // Must be an assertion, because the lines below index element 0.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].chainKey, QStringLiteral("eth"));
    EXPECT_EQ(list[0].glyph, QStringLiteral("P"));
    EXPECT_EQ(list[0].name, QStringLiteral("PEPE"));
    // No token or snapshot was given here, yet hasPrice is expected to be true on the converted
    // asset. Use hasLivePrice() on the tracked entry to tell whether a quote exists.
    const ShellAsset shell = list[0].toShellAsset();
    EXPECT_EQ(shell.amount, 0);
    EXPECT_EQ(shell.fiatValue, 0);
    EXPECT_TRUE(shell.isNative);
    EXPECT_TRUE(shell.hasPrice);
    EXPECT_FALSE(shell.isStablecoinEstimate);
}

TEST(TrackedMarketBoard, SignatureFollowsInputsAtItsPrecision)
{
    TrackedAssetInputs in = defaults();
    in.visibleTokens = {token(QStringLiteral("SOL"), QStringLiteral("Solana"), 150.1234561, 1.0001)};
    const QString base = tracked_market_board::signature(in);
    TrackedAssetInputs tiny = in;
    // Both prices round to 150.123456 at six decimals and both changes to 1.0001 at four, so
    // differences this small must leave the signature unchanged.
    tiny.visibleTokens = {token(QStringLiteral("SOL"), QStringLiteral("Solana"), 150.1234564, 1.00014)};
    EXPECT_EQ(tracked_market_board::signature(tiny), base);
    TrackedAssetInputs moved = in;
    // A move of about 0.0005 is large enough that it has to show in the signature.
    moved.visibleTokens = {token(QStringLiteral("SOL"), QStringLiteral("Solana"), 150.124, 1.0001)};
    EXPECT_NE(tracked_market_board::signature(moved), base);
    TrackedAssetInputs snap = in;
    // A snapshot counts as an input too, even for a symbol without a token row.
    snap.snapshots.insert(QStringLiteral("BTC"), TokenPriceSnapshot{.price = 1.0});
    EXPECT_NE(tracked_market_board::signature(snap), base);
    TrackedAssetInputs nan = in;
    // A NaN amount must appear as readable text, and 1e300 is far beyond any integer type, so the
    // value has to be formatted as a floating-point number.
    nan.assets = {row(QStringLiteral("ETH"), std::nan(""), 1e300)};
    EXPECT_TRUE(tracked_market_board::signature(nan).contains(QStringLiteral("NaN")));
}

TEST(TrackedMarketBoard, ValueTextTable)
{
    TrackedAssetData live;
    live.symbol = QStringLiteral("SOL");
    live.price = 150.5;
    TrackedAssetData dead;
    dead.symbol = QStringLiteral("SUI");
    const ShellAsset held = row(QStringLiteral("ETH"), 1, 1234.5);
    using tracked_market_board::Segment;
    // Here symbol is the currency prefix, not a ticker. It is decoded as UTF-8 below because "€"
    // takes several bytes.
    struct Case {
        bool showFiat;
        Segment segment;
        const TrackedAssetData* tracked;
        const char* symbol;
        QString text;
        bool muted;
    };
    // Hidden fiat wins over everything else and gives the muted mask. Otherwise the watchlist
    // shows the tracked price, or "--" when the entry or its price is missing, while the tokens
    // segment shows the held fiat value. The last row passes a priceless entry and still expects
    // 1,234.50, so tokens ignores the tracked argument. The space after "CHF" comes from the
    // caller's prefix.
    const Case cases[] = {
        {false, Segment::watchlist, &live, "$", QStringLiteral("••••"), true},
        {false, Segment::tokens, nullptr, "$", QStringLiteral("••••"), true},
        {true, Segment::watchlist, &live, "$", QStringLiteral("$150.50"), false},
        {true, Segment::watchlist, &live, "€", QStringLiteral("€150.50"), false},
        {true, Segment::watchlist, &dead, "$", QStringLiteral("--"), true},
        {true, Segment::watchlist, nullptr, "$", QStringLiteral("--"), true},
        {true, Segment::tokens, nullptr, "$", QStringLiteral("$1,234.50"), false},
        {true, Segment::tokens, &dead, "CHF ", QStringLiteral("CHF 1,234.50"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto v = tracked_market_board::valueText(c.showFiat, c.segment, held, c.tracked, QString::fromUtf8(c.symbol));
        EXPECT_EQ(v.text, c.text);
        EXPECT_EQ(v.muted, c.muted);
    }
    // Zero takes a plus sign, and -3.456 rounds to two decimals.
    EXPECT_EQ(tracked_market_board::changeText(0), QStringLiteral("+0.00%"));
    EXPECT_EQ(tracked_market_board::changeText(-3.456), QStringLiteral("-3.46%"));
}

TEST(DiscoverRules, QuickSearchChips)
{
    const QStringList fixed{QStringLiteral("BTC"), QStringLiteral("ETH"), QStringLiteral("SOL"), QStringLiteral("USDC"),
                            QStringLiteral("NFT"),  QStringLiteral("DeFi"), QStringLiteral("AI")};
    // A missing list and an empty one behave alike: both give the fixed chips.
    EXPECT_EQ(discover_tab::quickSearchChips(std::nullopt), fixed);
    EXPECT_EQ(discover_tab::quickSearchChips(QStringList{}), fixed);
    // " pepe" is trimmed and upper-cased, ETH moves to the front without appearing again later,
    // and the 13-letter and blank entries are dropped. The unused fixed chips follow in their own
    // order, giving eight in total.
    EXPECT_EQ(discover_tab::quickSearchChips(QStringList{QStringLiteral(" pepe"), QStringLiteral("ETH"),
                                                         QStringLiteral("ABCDEFGHIJKLM"), QStringLiteral("   ")}),
              (QStringList{QStringLiteral("PEPE"), QStringLiteral("ETH"), QStringLiteral("BTC"), QStringLiteral("SOL"),
                           QStringLiteral("USDC"), QStringLiteral("NFT"), QStringLiteral("DeFi"), QStringLiteral("AI")}));
    // "defi" upper-cases to DEFI, which differs from the fixed "DeFi": both show.
    EXPECT_EQ(discover_tab::quickSearchChips(QStringList{QStringLiteral("defi"), QStringLiteral("ABCDEFGHIJKL")}).mid(0, 2),
              (QStringList{QStringLiteral("DEFI"), QStringLiteral("ABCDEFGHIJKL")}));
}

TEST(DiscoverRules, BuiltInDappsSearchAndChains)
{
    const auto& items = discover_tab::builtInDapps();
    ASSERT_EQ(items.size(), 8);
    for (const auto& item : items) {
        SCOPED_TRACE(item.name.toStdString());
        EXPECT_TRUE(discover_tab::isOpenableDappUrl(item.url));
        // The host is stored beside the URL, so changing one in the built-in table means changing
        // the other.
        EXPECT_EQ(QUrl(item.url).host(), item.host);
        EXPECT_TRUE(item.url.startsWith(QLatin1String("https://")));
    }
    QStringList defi;
    for (const auto& item : items)
        if (discover_tab::dappMatches(item, QStringLiteral("defi"))) defi.append(item.name);
    // Aave does not contain "defi" in its name, so the search has to look at more than the name,
    // and it ignores case.
    EXPECT_EQ(defi, (QStringList{QStringLiteral("Aave"), QStringLiteral("DefiLlama")}));
    // Eight entries give six categories, so repeats are merged; the order is part of the
    // expectation.
    EXPECT_EQ(discover_tab::dappCategories(items),
              (QStringList{QStringLiteral("Swap"), QStringLiteral("Bridge"), QStringLiteral("NFT"), QStringLiteral("DeFi"),
                           QStringLiteral("Analytics"), QStringLiteral("Payments")}));

    // Names match regardless of case. An empty or "Multi-chain" network gives 1, the same as
    // Ethereum, so a result of 1 does not prove that Ethereum was named.
    const std::pair<const char*, qint64> chains[] = {
        {"Ethereum", 1}, {"Solana", 101}, {"SOLANA", 101}, {"bitcoin", 0}, {"Tron", 728126428}, {"", 1}, {"Multi-chain", 1}};
    for (const auto& [network, id] : chains) EXPECT_EQ(discover_tab::chainIdForNetwork(QString::fromLatin1(network)), id) << network;
    EXPECT_EQ(discover_tab::title(QStringLiteral("watchlist")), QStringLiteral("Watchlist"));
    EXPECT_EQ(discover_tab::title(QString()), QString());
}

TEST(DiscoverRules, OperatorDappsAndTheirLinks)
{
    QList<AdminDAppConfig> admin;
    admin.append(AdminDAppConfig{.name = QStringLiteral("Safe App"), .url = QStringLiteral("https://app.example.org/x")});
    admin.append(AdminDAppConfig{.name = QStringLiteral("No Scheme"), .url = QStringLiteral("example.org/path")});
    admin.append(AdminDAppConfig{.name = QStringLiteral("Script"), .url = QStringLiteral("javascript:alert(1)")});
    admin.append(AdminDAppConfig{.name = QString(), .url = QString()});
    const auto items = discover_tab::featuredDapps(admin);
    // All four entries are kept, including the script link and the blank one. Building the list
    // does not filter by URL; isOpenableDappUrl() is the separate check for that.
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].host, QStringLiteral("app.example.org"));
    // Without a scheme, "example.org/path" parses as a path only, so there is no host to show.
    EXPECT_EQ(items[1].host, QString());
    for (const auto& item : items) EXPECT_EQ(item.network, QString());
    // The entry was built without a category, and "DeFi" is what it gets.
    EXPECT_EQ(items[0].category, QStringLiteral("DeFi"));
    // The built-in list stands in when the operator list is empty.
    EXPECT_EQ(discover_tab::featuredDapps(QList<AdminDAppConfig>{}), discover_tab::builtInDapps());

    const std::pair<const char*, bool> links[] = {
        {"https://app.example.org/x", true}, {"http://127.0.0.1:8545", true}, {"  https://a.b  ", true},
        {"example.org/path", false},         {"javascript:alert(1)", false}, {"file:///etc/passwd", false},
        {"https://", false},                 {"", false},                    {"data:text/html,hi", false},
    };
    for (const auto& [url, ok] : links) EXPECT_EQ(discover_tab::isOpenableDappUrl(QString::fromLatin1(url)), ok) << url;
}

TEST(SettingsRules, Texts)
{
    EXPECT_EQ(settings_tab::walletCountText(1), QStringLiteral("1 wallet"));
    EXPECT_EQ(settings_tab::walletCountText(2), QStringLiteral("2 wallets"));
    // Only a count of exactly 1 is singular, so zero takes the plural; sessions below have their
    // own wording for zero instead.
    EXPECT_EQ(settings_tab::walletCountText(0), QStringLiteral("0 wallets"));
    EXPECT_EQ(settings_tab::sessionText(0), QStringLiteral("No active sessions"));
    EXPECT_EQ(settings_tab::sessionText(1), QStringLiteral("1 active session"));
    EXPECT_EQ(settings_tab::sessionText(3), QStringLiteral("3 active sessions"));
    EXPECT_EQ(settings_tab::taxCountryName(QStringLiteral("CZ")), QStringLiteral("Czech Republic"));
    EXPECT_EQ(settings_tab::taxCountryName(QStringLiteral("AE")), QStringLiteral("United Arab Emirates"));
    // A code without a listed name is returned as it is, so the text is never blank for it.
    EXPECT_EQ(settings_tab::taxCountryName(QStringLiteral("JP")), QStringLiteral("JP"));
}

TEST(CommandCenterRules, ThresholdsAndWording)
{
    const QColor red = QColor::fromRgba(WalletUiColors::error);
    const QColor amber = QColor::fromRgba(WalletUiColors::warning);
    const QColor green = QColor::fromRgba(WalletUiColors::success);
    // Each band is tested on both sides of its edge: 39 is red and 40 amber, 69 is amber and 70
    // green.
    const std::pair<int, QColor> scores[] = {{0, red}, {39, red}, {40, amber}, {69, amber}, {70, green}, {100, green}};
    for (const auto& [score, colour] : scores) EXPECT_EQ(command_center::healthColor(score), colour) << score;
    EXPECT_EQ(command_center::whaleValue(0).text, QStringLiteral("Monitoring"));
    EXPECT_EQ(command_center::whaleValue(0).color, QColor::fromRgba(WalletUiColors::muted));
    EXPECT_EQ(command_center::whaleValue(1).text, QStringLiteral("1 live"));
    // primary() is a function whose result is compared directly, while the other colours are
    // constants that need QColor::fromRgba().
    EXPECT_EQ(command_center::whaleValue(1).color, WalletUiColors::primary());
    // Zero has its own wording and colour here as well, but green rather than the muted tone used
    // for whales.
    EXPECT_EQ(command_center::smartSignalValue(0).text, QStringLiteral("All clear"));
    EXPECT_EQ(command_center::smartSignalValue(0).color, green);
    EXPECT_EQ(command_center::smartSignalValue(2).text, QStringLiteral("2 this session"));
    EXPECT_EQ(command_center::smartSignalValue(2).color, amber);
}

} // namespace
} // namespace corvane::test
