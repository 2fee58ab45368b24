// The full Discover screen over real wallet state: its debounced market search, the Tokens,
// NFTs, Watchlist and DApps tabs, its building blocks, and the ways the running program opens it.
#include "features/discover/discover_blocks.h"
#include "features/discover/discover_screen.h"
#include "features/redesign/discover_tab.h"

#include "core/nft_service.h"
#include "features/nft/nft_blocks.h"
#include "features/redesign/shell_bottom_bar.h"
#include "services/launchpad_settings.h"
#include "ui_kit/components/chain_badge.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/pull_to_refresh.h"

#include "support/drawn_layout_check.h"
#include "support/wallet_provider_prices_test_access.h"
#include "ui/home_flow_fixture.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace corvane::test {
namespace {

// The address curated for USDC on chain 1. A token here shows no warning, while a token named USDC
// at kOther is marked unverified.
const QString kUsdc = QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");
const QString kOther = QStringLiteral("0x1111111111111111111111111111111111111111");
const QString kNewToken = QStringLiteral("0x2222222222222222222222222222222222222222");
const QString kAddress = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");

// Balances are in the token's smallest unit: BigInt(5'000'000) with 6 decimals is 5 whole tokens.
// A price or change left out means unknown, not zero.
TokenModel token(const QString& address, const QString& symbol, BigInt balance, int decimals,
                 std::optional<double> price = std::nullopt, std::optional<double> change = std::nullopt, bool native = false)
{
    TokenModel t{.address = address, .symbol = symbol, .name = symbol + QStringLiteral(" Token"), .decimals = decimals,
                 .balance = std::move(balance)};
    t.isNative = native;
    t.priceUsd = price;
    t.priceChange24h = change;
    return t;
}

// The chain is always 1, also for the trending coins, so a Solana badge on a row cannot come from
// this record's chain id.
DiscoveredTokenModel discovered(const QString& address, const QString& symbol, std::optional<double> price = std::nullopt,
                                std::optional<double> change = std::nullopt, std::optional<QString> source = std::nullopt)
{
    DiscoveredTokenModel t;
    t.chainId = 1;
    t.address = address;
    t.symbol = symbol;
    t.name = symbol + QStringLiteral(" Market");
    t.decimals = 18;
    t.priceUsd = price;
    t.priceChange24h = change;
    t.discoverySource = source;
    return t;
}

/// A market whose answers the test scripts: each call waits for the next gate while there is
/// one, then answers the list kept for its query, or fails.
struct ScriptedMarket {
    // Filled when a search starts, before it waits at a gate, so a test can see that a search is
    // running.
    QStringList queries;
    // Used up from the front, one per search. Copies of a Gate share their state, so a test opens
    // its own copy to release the search.
    QList<Gate> gates;
    // Keyed by the exact text the screen sends, case included; an unknown key answers an empty
    // list.
    QHash<QString, QList<DiscoveredTokenModel>> answers;
    bool fail = false;
    int trendingCalls = 0;
    QList<DiscoveredTokenModel> trending;
    bool trendingFails = false;
    int refreshes = 0;
};

// Both arguments are taken by value, since the coroutine can go on after the caller has returned
// and its frame must hold its own query and a share of the market.
QCoro::Task<QList<DiscoveredTokenModel>> scriptedSearch(std::shared_ptr<ScriptedMarket> market, QString query)
{
    market->queries.append(query);
    if (!market->gates.isEmpty()) {
        // The gate leaves the list before the wait, so a search started meanwhile does not stop at
        // the same one.
        Gate gate = market->gates.takeFirst();
        auto waiting = gate.wait();
        co_await std::move(waiting);
    }
    // Read after the gate, so a test can still decide the outcome of a search that is already
    // waiting.
    if (market->fail) throw AppError(QStringLiteral("offline"));
    co_return market->answers.value(query);
}

QCoro::Task<QList<DiscoveredTokenModel>> scriptedTrending(std::shared_ptr<ScriptedMarket> market)
{
    ++market->trendingCalls;
    if (market->trendingFails) throw AppError(QStringLiteral("offline"));
    co_return market->trending;
}

QCoro::Task<void> scriptedRefresh(std::shared_ptr<ScriptedMarket> market)
{
    ++market->refreshes;
    co_return;
}

class DiscoverScreenTest : public HomeFlowTest {
protected:
    void SetUp() override
    {
        HomeFlowTest::SetUp();
        // Launchpad settings outlive a test, so they are reset on the way in and on the way out.
        LaunchpadSettings::resetForTesting();
        ScreenRegistry& r = ScreenRegistry::instance();
        // The optional is kept as passed: an empty one means the swap page was opened without a
        // preselected token.
        r.swapScreen.registerScreen([this](std::optional<TokenModel> t) {
            swaps.append(t);
            return standInPage(QStringLiteral("swapStandIn"));
        });
        r.tokenDetailScreen.registerScreen([this](TokenModel t) {
            details.append(t.symbol);
            return standInPage(QStringLiteral("tokenDetailStandIn"));
        });
        r.nftDetailScreen.registerScreen([](NftModel) { return standInPage(QStringLiteral("nftDetailStandIn")); });
        r.pumpFunScreen.registerScreen([] { return standInPage(QStringLiteral("pumpFunStandIn")); });
        r.bridgeScreen.registerScreen([] { return standInPage(QStringLiteral("bridgeStandIn")); });
        access().setAddress(kAddress);
        access().setAccounts({kAddress});
    }
    void TearDown() override
    {
        // The screen was built on the wallet and the config provider, so its window is destroyed
        // before the base fixture is torn down.
        host.reset();
        NftService::resetSettingsForTesting();
        LaunchpadSettings::resetForTesting();
        HomeFlowTest::TearDown();
    }

    WalletProviderAssetsTestAccess assets() { return WalletProviderAssetsTestAccess{*wallet}; }

    // Each function keeps its own share of the market, so a search still running when the fixture
    // goes away does not reach for a destroyed one.
    DiscoverScreen::Sources sources()
    {
        DiscoverScreen::Sources s;
        auto m = market;
        s.searchMarketTokens = [m](QString query) { return scriptedSearch(m, std::move(query)); };
        s.trendingTokens = [m] { return scriptedTrending(m); };
        s.refreshWalletData = [m] { return scriptedRefresh(m); };
        return s;
    }

    // Returns once the screen is visible and its first trending load has ended, so trending
    // answers must be scripted before this call. The page pushed first stays below it and gives
    // the navigator something to return to.
    DiscoverScreen* openDiscover(QSize size = {900, 1000})
    {
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        host->navigator()->push(new Route([] { return standInPage(QStringLiteral("root")); }));
        const DiscoverScreen::Sources s = sources();
        host->navigator()->push(new WalletPageRoute(
            [this, s] { return screen = new DiscoverScreen(*wallet, graph->adminConfigProvider(), s); },
            QStringLiteral("DiscoverScreen")));
        EXPECT_TRUE(spinUntil([&] { return screen && screen->isVisible() && !screen->isTrendingBusy(); }));
        spinFor(5ms);
        return screen;
    }

    // The whole text is set in one change, so one call restarts the debounce once. The spin runs
    // in real time, whereas the debounce follows the fixture's clock and is moved on with
    // clock->advance.
    void type(const QString& text)
    {
        screen->searchEdit()->setText(text);
        spinFor(2ms);
    }
    // The edit works on a copy with a raised version, which then replaces the current config; the
    // one in use is not changed under its readers.
    void applyAdmin(const std::function<void(AdminConfigModel&)>& edit)
    {
        auto model = std::make_shared<AdminConfigModel>(graph->adminConfigProvider().config());
        edit(*model);
        ++model->configVersion;
        graph->adminConfigProvider().applyConfig(model);
        spinFor(5ms);
    }
    // The wallet is told to notify at once, and the short spin lets the screen rebuild before the
    // caller looks at it.
    void setWalletTokens(QList<TokenModel> tokens)
    {
        assets().setTokens(std::move(tokens));
        access().notifyNow();
        spinFor(5ms);
    }
    /// The texts drawn inside `root`: shown, with a size, inside the window.
    QStringList drawn(QWidget* root) const
    {
        QStringList out;
        for (QLabel* l : root->findChildren<QLabel*>()) {
            if (!l->isVisibleTo(host.get()) || !l->isVisible() || l->width() <= 0 || l->height() <= 0) continue;
            out.append(l->text());
        }
        return out;
    }
    // A null widget counts as not shown, so results of named() can be passed straight in.
    bool shows(QWidget* w) const { return w && w->isVisibleTo(host.get()) && w->width() > 0 && w->height() > 0; }
    // Object names are not unique, so hidden holders are passed over and the first shown one is
    // taken. Null means that none is shown, which the tests also use to check absence.
    QWidget* named(const QString& name) const
    {
        for (QWidget* w : screen->findChildren<QWidget*>(name))
            if (w->isVisibleTo(host.get())) return w;
        return nullptr;
    }
    // A list card that is missing or hidden gives an empty list, just as one without rows does.
    // The order is that of the child widgets, and the tests compare it as the row order.
    QList<DiscoverTokenTile*> tiles(const QString& listCard) const
    {
        QList<DiscoverTokenTile*> out;
        QWidget* card = named(listCard);
        if (!card) return out;
        for (auto* tile : card->findChildren<DiscoverTokenTile*>())
            if (tile->isVisibleTo(host.get())) out.append(tile);
        return out;
    }
    QStringList symbols(const QString& listCard) const
    {
        QStringList out;
        for (DiscoverTokenTile* tile : tiles(listCard)) out.append(tile->symbolLabel()->text());
        return out;
    }
    // Every enclosing scroll area is asked to bring the widget into view first, as rows far down
    // can start outside the window. A null widget fails the check and ends the helper, but the
    // calling test goes on.
    void clickOn(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w, 0, 40);
        spinFor(2ms);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        spinFor(10ms);
    }

    std::shared_ptr<ScriptedMarket> market = std::make_shared<ScriptedMarket>();
    QPointer<DiscoverScreen> screen;
    QList<std::optional<TokenModel>> swaps;
    QStringList details;
};

// ---- market search ---------------------------------------------------------------------------

TEST_F(DiscoverScreenTest, TypingWithinTheDebounceStartsOneSearchForTheLastTextAndSupersededAnswersChangeNothing)
{
    setWalletTokens({token({}, QStringLiteral("ETH"), BigInt(1'000'000'000'000'000'000), 18, 2000, 1.0, true)});
    openDiscover();
    market->answers.insert(QStringLiteral("PEP"), {discovered(kOther, QStringLiteral("PEPE"), 0.5, 12)});
    market->answers.insert(QStringLiteral("BONK"), {discovered(kNewToken, QStringLiteral("BONK"), 0.1, -3)});

    type(QStringLiteral("PE"));
    // The second text restarts the wait. After 349 ms more, 549 ms have passed since the first
    // text but nothing has searched; 2 ms later 351 ms have passed since the second and the 350 ms
    // debounce is over.
    clock->advance(200);
    spinFor(5ms);
    type(QStringLiteral("PEP"));
    // Before the search starts, the results already answer for the new text, in lower case.
    EXPECT_TRUE(drawn(screen).contains(QStringLiteral("No market results found for \"pep\".")));
    clock->advance(349);
    spinFor(10ms);
    EXPECT_TRUE(market->queries.isEmpty());
    Gate first;
    // Added before the search starts, so that search takes it and stays open until first.open().
    market->gates.append(first);
    clock->advance(2);
    ASSERT_TRUE(spinUntil([&] { return market->queries.size() == 1; }));
    EXPECT_EQ(market->queries, QStringList{QStringLiteral("PEP")}) << "one search, for the three characters";
    EXPECT_TRUE(shows(named(QStringLiteral("discoverSearchProgress"))));
    EXPECT_FALSE(drawn(screen).contains(QStringLiteral("No market results found for \"pep\".")))
        << "the placeholder rows replace the box";

    // A later keystroke supersedes the running search: its answer is dropped.
    type(QStringLiteral("BONK"));
    first.open();
    ASSERT_TRUE(spinUntil([&] { return !market->gates.isEmpty() || market->queries.size() == 1; }));
    spinFor(10ms);
    EXPECT_TRUE(screen->marketResults().isEmpty());
    EXPECT_TRUE(screen->isSearchBusy()) << "the newer search owns the busy flag";
    clock->advance(351);
    ASSERT_TRUE(spinUntil([&] { return screen->marketResults().size() == 1; }));
    EXPECT_EQ(market->queries.last(), QStringLiteral("BONK"));
    EXPECT_EQ(symbols(QStringLiteral("discoverResultRows")), QStringList{QStringLiteral("BONK")});
    EXPECT_FALSE(shows(named(QStringLiteral("discoverSearchProgress"))));

    // Clearing the field resets at once; the answer of a search still running changes nothing.
    Gate late;
    market->gates.append(late);
    type(QStringLiteral("PEP"));
    clock->advance(351);
    // The third search overall, after PEP and BONK, and it is held at its gate while the field is
    // cleared.
    ASSERT_TRUE(spinUntil([&] { return market->queries.size() == 3; }));
    clickOn(named(QStringLiteral("discoverClearSearch")));
    EXPECT_EQ(screen->searchEdit()->text(), QString());
    EXPECT_FALSE(screen->isSearchBusy());
    EXPECT_TRUE(screen->marketResults().isEmpty());
    // The answer comes after the reset. Were it accepted, PEPE would appear under an empty search
    // field.
    late.open();
    spinFor(20ms);
    EXPECT_TRUE(screen->marketResults().isEmpty());
    EXPECT_FALSE(shows(named(QStringLiteral("discoverResultsSection"))));
}

TEST_F(DiscoverScreenTest, LeavingTheTokensTabCancelsTheSearchAndTheWatchlistFiltersWithoutSearching)
{
    // Five USDC at 1 dollar are worth 5.00 and one ZED at 2 dollars 2.00, so the wallet list
    // sorted by value starts with USDC. USDC has no known change, which the later colour checks
    // need.
    TokenModel usdc = token(kUsdc, QStringLiteral("USDC"), BigInt(5'000'000), 6, 1.0, std::nullopt);
    TokenModel other = token(kOther, QStringLiteral("ZED"), BigInt(1'000'000), 6, 2.0, 1.0);
    setWalletTokens({usdc, other});
    assets().setFavorite({kUsdc, kOther});
    openDiscover();

    Gate gate;
    market->gates.append(gate);
    type(QStringLiteral("usd"));
    clock->advance(351);
    ASSERT_TRUE(spinUntil([&] { return market->queries.size() == 1; }));
    // Index 2 is the watchlist. Leaving the Tokens tab must clear the busy flag at once, although
    // the search itself still hangs at its gate.
    screen->selectTab(2);
    spinFor(5ms);
    EXPECT_FALSE(screen->isSearchBusy());
    EXPECT_FALSE(shows(named(QStringLiteral("discoverSearchProgress"))));
    gate.open();
    spinFor(10ms);
    EXPECT_TRUE(screen->marketResults().isEmpty()) << "the answer after the tab change is dropped";

    type(QStringLiteral("zed"));
    clock->advance(1000);
    spinFor(20ms);
    EXPECT_EQ(market->queries.size(), 1) << "no market search outside the Tokens tab";
    EXPECT_EQ(symbols(QStringLiteral("discoverWatchRows")), QStringList{QStringLiteral("ZED")});
    // A missing change reads "--" in grey here, in green on the Tokens tab.
    type(QString());
    // The watchlist keeps the wallet's order of visible tokens; the USDC row is found by name.
    const auto usdcRow = [&]() -> DiscoverTokenTile* {
        // Looked up anew on each call, since a rebuild or a visit to another page may replace the
        // row.
        for (DiscoverTokenTile* tile : tiles(QStringLiteral("discoverWatchRows")))
            if (tile->symbolLabel()->text() == QStringLiteral("USDC")) return tile;
        return nullptr;
    };
    ASSERT_EQ(tiles(QStringLiteral("discoverWatchRows")).size(), 2);
    DiscoverTokenTile* watchedUsdc = usdcRow();
    ASSERT_NE(watchedUsdc, nullptr);
    EXPECT_EQ(watchedUsdc->detailLabel()->text(), QStringLiteral("$5.00 • --"));
    EXPECT_EQ(watchedUsdc->detailLabel()->textStyle().color, QColor::fromRgba(WalletUiColors::muted));
    clickOn(watchedUsdc->quickSwapPill());
    ASSERT_EQ(swaps.size(), 1);
    EXPECT_FALSE(swaps[0].has_value()) << "the watchlist's quick swap preselects nothing";
    popTop();

    // Removing the star drops the row at the rebuild that follows.
    ASSERT_NE(usdcRow(), nullptr);
    clickOn(usdcRow()->watchlistPill());
    ASSERT_TRUE(spinUntil([&] { return symbols(QStringLiteral("discoverWatchRows")) == QStringList{QStringLiteral("ZED")}; }));

    screen->selectTab(0);
    spinFor(5ms);
    const QList<DiscoverTokenTile*> rows = tiles(QStringLiteral("discoverWalletRows"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->symbolLabel()->text(), QStringLiteral("USDC")) << "largest value first";
    EXPECT_EQ(rows[0]->detailLabel()->text(), QStringLiteral("$5.00 • --"));
    EXPECT_EQ(rows[0]->detailLabel()->textStyle().color, QColor::fromRgba(WalletUiColors::success));
}

TEST_F(DiscoverScreenTest, AFailedSearchShowsRetryWhichWaitsTheDebounceAgain)
{
    openDiscover();
    market->fail = true;
    type(QStringLiteral("wif"));
    clock->advance(351);
    ASSERT_TRUE(spinUntil([&] { return screen->searchError().has_value(); }));
    EXPECT_TRUE(drawn(screen).contains(QStringLiteral("Search failed. Check connection and retry.")));
    market->fail = false;
    market->answers.insert(QStringLiteral("wif"), {discovered(kOther, QStringLiteral("WIF"), 2.0)});
    clickOn(named(QStringLiteral("discoverSearchRetry")));
    // The retry only schedules: the query count stays at 1 until another 351 ms have passed, then
    // it becomes 2.
    EXPECT_TRUE(screen->isSearchPending());
    EXPECT_EQ(market->queries.size(), 1);
    clock->advance(351);
    ASSERT_TRUE(spinUntil([&] { return screen->marketResults().size() == 1; }));
    EXPECT_EQ(market->queries.size(), 2);
    EXPECT_FALSE(shows(named(QStringLiteral("discoverSearchError"))));
}

// ---- Tokens tab ------------------------------------------------------------------------------

TEST_F(DiscoverScreenTest, TheTokensTabShowsItsSectionsAndTheMarketRowsInTheUsersCurrency)
{
    const qint64 chainId = wallet->currentChain().chainId;
    ASSERT_EQ(chainId, 1);
    // Worth 4,000, 10 and 3 dollars and nothing, so the row order expected below is by falling
    // value. ZED is the one that fell, USDC and NEWT rose, and the change of ETH is unknown.
    setWalletTokens({
        token({}, QStringLiteral("ETH"), BigInt(2'000'000'000'000'000'000), 18, 2000, std::nullopt, true),
        token(kUsdc, QStringLiteral("USDC"), BigInt(10'000'000), 6, 1.0, 0.5),
        token(kOther, QStringLiteral("ZED"), BigInt(3'000'000), 6, 1.0, -4.0),
        token(kNewToken, QStringLiteral("NEWT"), BigInt(0), 6, std::nullopt, 2.5),
    });
    assets().setPopularTokens({discovered(kUsdc, QStringLiteral("USDC"), 1.0),  // held: not featured
                               discovered(QStringLiteral("0x3333333333333333333333333333333333333333"), QStringLiteral("CUR"),
                                          std::nullopt, std::nullopt, QStringLiteral("Curated list"))});
    access().notifyNow();
    market->trending = {discovered(QStringLiteral("Mint1111"), QStringLiteral("MEME"))};
    market->trending[0].liquidityUsd = 125000;
    openDiscover();

    const QStringList texts = drawn(screen);
    for (const char* heading : {"Trending in your wallet", "Top gainers", "Top losers", "New tokens", "Categories",
                                "Featured markets", "Trending Meme Tokens"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(heading))) << heading;
    EXPECT_TRUE(shows(named(QStringLiteral("discoverWalletNotice"))));
    EXPECT_EQ(symbols(QStringLiteral("discoverWalletRows")),
              (QStringList{QStringLiteral("ETH"), QStringLiteral("USDC"), QStringLiteral("ZED"), QStringLiteral("NEWT")}));
    EXPECT_EQ(symbols(QStringLiteral("discoverFeaturedRows")), QStringList{QStringLiteral("CUR")})
        << "a curated token the wallet holds is not featured";
    const QList<DiscoverTokenTile*> walletTiles = tiles(QStringLiteral("discoverWalletRows"));
    EXPECT_FALSE(walletTiles[0]->watchlistPill()->isVisibleTo(host.get())) << "the native coin has no watchlist pill";
    EXPECT_TRUE(walletTiles[1]->watchlistPill()->isVisibleTo(host.get()));
    EXPECT_FALSE(walletTiles[1]->warningLabel()->isVisibleTo(host.get())) << "USDC at its curated contract";
    EXPECT_EQ(walletTiles[2]->warningLabel()->text(), QStringLiteral("Unverified token"));
    // 2 ETH at 2,000 dollars are 4,000.00; the unknown change reads as two dashes instead of
    // +0.00%.
    EXPECT_EQ(walletTiles[0]->detailLabel()->text(), QStringLiteral("$4,000.00 • --"));
    EXPECT_EQ(walletTiles[2]->detailLabel()->text(), QStringLiteral("$3.00 • -4.00%"));
    const QList<DiscoverTokenTile*> featured = tiles(QStringLiteral("discoverFeaturedRows"));
    // With no price there is no amount to show, so the value column says what kind of market it
    // is, and with no change the detail keeps just the source of the record.
    EXPECT_EQ(featured[0]->valueLabel()->text(), QStringLiteral("Curated market"));
    EXPECT_EQ(featured[0]->detailLabel()->text(), QStringLiteral("Curated list"));
    const QList<DiscoverTokenTile*> trending = tiles(QStringLiteral("discoverTrendingRows"));
    ASSERT_EQ(trending.size(), 1);
    // The record says chain 1, yet the row shows SOL: the badge of a trending coin is not taken
    // from the record's chain id.
    EXPECT_EQ(trending[0]->chainBadge()->displayedText(), QStringLiteral("SOL"));
    EXPECT_EQ(trending[0]->detailLabel()->text(), QStringLiteral("– • MCap $125,000.00"));
    EXPECT_EQ(trending[0]->valueLabel()->text(), LaunchpadSettings::current().displayName);

    clickOn(walletTiles[1]->quickSwapPill());
    ASSERT_EQ(swaps.size(), 1);
    ASSERT_TRUE(swaps[0].has_value());
    EXPECT_EQ(swaps[0]->symbol, QStringLiteral("USDC")) << "the wallet row's token is preselected";
    popTop();
    // The tiles are fetched again after the swap page is closed. The click lands on a label inside
    // the row, so it also shows that more of the row than its pills reacts and opens the details.
    clickOn(tiles(QStringLiteral("discoverWalletRows"))[2]->symbolLabel());
    EXPECT_EQ(details, QStringList{QStringLiteral("ZED")});
    popTop();

    // A query no wallet token matches: the notice, the matching curated market and the
    // discovery results; no wallet sections and no trending coins.
    access().setFiatCurrencyCode(QStringLiteral("EUR"));
    WalletProviderPricesTestAccess{*wallet}.setUsdToFiatRate(QStringLiteral("EUR"), 0.5);
    // Keyed Cur as typed, while wallet and curated tokens are matched without regard to case: the
    // text finds CUR but none of ETH, USDC, ZED and NEWT.
    market->answers.insert(QStringLiteral("Cur"), {discovered(kOther, QStringLiteral("CURX"), 2.0, 1.25, QStringLiteral("Pairs"))});
    type(QStringLiteral("Cur"));
    // Seen before the clock moves: the filter over known tokens works at once, while the market
    // rows wait for the debounce.
    EXPECT_TRUE(drawn(screen).contains(
        QStringLiteral("No owned tokens matched \"cur\". Showing live market discovery results below.")));
    EXPECT_FALSE(shows(named(QStringLiteral("discoverWalletRows"))));
    EXPECT_FALSE(shows(named(QStringLiteral("discoverTrendingSection"))));
    EXPECT_EQ(symbols(QStringLiteral("discoverFeaturedRows")), QStringList{QStringLiteral("CUR")});
    clock->advance(351);
    ASSERT_TRUE(spinUntil([&] { return symbols(QStringLiteral("discoverResultRows")).size() == 1; }));
    DiscoverTokenTile* result = tiles(QStringLiteral("discoverResultRows"))[0];
    EXPECT_EQ(result->valueLabel()->text(), QStringLiteral("€1.00")) << "two dollars at half a euro each";
    EXPECT_EQ(result->detailLabel()->text(), QStringLiteral("Pairs • +1.25%"));
}

TEST_F(DiscoverScreenTest, AnEmptyWalletWithoutCuratedTokensSaysSoAndAnEmptyTrendingAnswerHidesItsSection)
{
    assets().setPopularTokens({});
    access().notifyNow();
    openDiscover();
    // The load made while opening is call one; the reload below is call two and the tap on the
    // error box call three.
    EXPECT_EQ(market->trendingCalls, 1);
    auto* empty = qobject_cast<EmptyState*>(named(QStringLiteral("discoverTokensEmpty")));
    ASSERT_TRUE(shows(empty));
    EXPECT_EQ(empty->titleLabel()->text(), QStringLiteral("No tokens in wallet"));
    EXPECT_EQ(empty->messageLabel()->text(), QStringLiteral("Add tokens to your wallet to see them here."));
    EXPECT_EQ(empty->actionButton(), nullptr);

    // With a token in the wallet the normal sections are back, so the missing trending section is
    // due to its empty answer and not to the empty state.
    setWalletTokens({token(kUsdc, QStringLiteral("USDC"), BigInt(1'000'000), 6, 1.0, 0.1)});
    EXPECT_FALSE(shows(named(QStringLiteral("discoverTrendingSection")))) << "an empty trending answer";

    // A failed reload keeps nothing to show but the error box, which retries.
    market->trendingFails = true;
    // The load is awaited without an exception: a failure ends up as the error box and does not
    // reach the caller.
    auto reload = screen->loadTrendingMemeTokens();
    await(std::move(reload));
    ASSERT_TRUE(shows(named(QStringLiteral("discoverTrendingError"))));
    EXPECT_TRUE(drawn(screen).contains(QStringLiteral("Couldn’t load trending tokens")));
    market->trendingFails = false;
    market->trending = {discovered(QStringLiteral("Mint2222"), QStringLiteral("DOGE2"))};
    clickOn(named(QStringLiteral("discoverTrendingError")));
    ASSERT_TRUE(spinUntil([&] { return symbols(QStringLiteral("discoverTrendingRows")) == QStringList{QStringLiteral("DOGE2")}; }));
    EXPECT_EQ(market->trendingCalls, 3);

    // Pull to refresh runs the full refresh and leaves the trending coins alone.
    auto pulled = screen->pull()->trigger();
    await(std::move(pulled));
    EXPECT_EQ(market->refreshes, 1);
    EXPECT_EQ(market->trendingCalls, 3);
}

TEST_F(DiscoverScreenTest, ItRebuildsOnTheValuesItShowsNotOnEveryNotification)
{
    setWalletTokens({token(kUsdc, QStringLiteral("USDC"), BigInt(1'000'000), 6, 1.0, 0.1)});
    openDiscover();
    KeyedWidgetList* list = screen->findChild<KeyedWidgetList*>();
    ASSERT_NE(list, nullptr);
    const int before = screen->rebuildCount();
    access().notifyNow();
    spinFor(5ms);
    EXPECT_EQ(screen->rebuildCount(), before) << "nothing it shows changed";
    // value(0) gives null for an empty list, which the next check catches before the pointer is
    // used.
    QWidget* row = tiles(QStringLiteral("discoverWalletRows")).value(0);
    ASSERT_NE(row, nullptr);
    // Only the balance differs from the first list, 2 USDC instead of 1, so this one value has to
    // be enough to cause a rebuild.
    setWalletTokens({token(kUsdc, QStringLiteral("USDC"), BigInt(2'000'000), 6, 1.0, 0.1)});
    EXPECT_GT(screen->rebuildCount(), before);
    // A recreated row would also pass the text check, so the widget pointer itself is compared.
    EXPECT_EQ(tiles(QStringLiteral("discoverWalletRows")).value(0), row) << "the row is updated in place";
    EXPECT_EQ(tiles(QStringLiteral("discoverWalletRows"))[0]->valueLabel()->text(), QStringLiteral("2 USDC"));
}

// ---- NFTs tab --------------------------------------------------------------------------------

TEST_F(DiscoverScreenTest, TheNftsTabShowsTheGridTheCuratedStripAndItsEmptyStates)
{
    NftModel ape;
    ape.tokenAddress = kOther;
    ape.tokenId = QStringLiteral("7");
    ape.name = QStringLiteral("Ape #7");
    ape.collectionName = QStringLiteral("Apes");
    // Same contract, another token id and no collection name, so a search for the collection finds
    // the ape alone.
    NftModel cat = ape;
    cat.tokenId = QStringLiteral("8");
    cat.name = QStringLiteral("Cat #8");
    cat.collectionName = std::nullopt;
    access().setNfts({ape, cat});
    applyAdmin([](AdminConfigModel& m) {
        AdminNftCollectionConfig linked;
        linked.contractAddress = kOther;
        linked.chain = QStringLiteral("eth");
        linked.name = QStringLiteral("Linked");
        linked.verified = true;
        linked.featured = true;
        // The chain all shows this collection everywhere but names no chain a marketplace link
        // could be built for, and without the verified mark it has one pill less.
        AdminNftCollectionConfig unlinked = linked;
        unlinked.contractAddress = kNewToken;
        unlinked.chain = QStringLiteral("all");
        unlinked.name = QStringLiteral("Unlinked");
        unlinked.verified = false;
        m.adminNftCollections = QList<AdminNftCollectionConfig>{linked, unlinked};
    });
    openDiscover();
    screen->selectTab(1);
    spinFor(10ms);
    auto* grid = qobject_cast<NftTileGrid*>(named(QStringLiteral("discoverNftGrid")));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->columns(), 2);
    ASSERT_EQ(grid->tiles().size(), 2);
    const QWidget* tile = grid->tiles()[0];
    // Width over height of a tile is 0.78; the tolerance leaves room for rounding to whole pixels.
    EXPECT_NEAR(double(tile->width()) / tile->height(), 0.78, 0.02);

    QList<DiscoverCuratedCollectionCard*> cards;
    for (auto* c : screen->findChildren<DiscoverCuratedCollectionCard*>())
        if (c->isVisibleTo(host.get())) cards.append(c);
    ASSERT_EQ(cards.size(), 2) << "this chain's collections and those for every chain";
    EXPECT_TRUE(cards[0]->link().has_value());
    // Verified and featured give one pill each; the unlinked card is only featured and has one.
    EXPECT_EQ(cards[0]->findChildren<NftPill*>().size(), 2);
    EXPECT_NE(cards[0]->findChild<QWidget*>(QStringLiteral("discoverCollectionOpen")), nullptr);
    clickOn(cards[1]->card());
    EXPECT_TRUE(urlLauncher->launched.isEmpty()) << "no marketplace link: the card is inert";
    EXPECT_EQ(cards[1]->findChild<QWidget*>(QStringLiteral("discoverCollectionOpen")), nullptr);
    EXPECT_EQ(cards[1]->findChildren<NftPill*>().size(), 1);
    clickOn(cards[0]->card());
    ASSERT_EQ(urlLauncher->launched.size(), 1);
    EXPECT_EQ(urlLauncher->launched[0].scheme(), QStringLiteral("https"));

    clickOn(grid->tiles()[1]);
    EXPECT_EQ(topPage(), QStringLiteral("nftDetailStandIn"));
    popTop();

    type(QStringLiteral("APES"));
    // The grid is looked up again after the filter, as the earlier pointer may belong to a
    // replaced widget.
    grid = qobject_cast<NftTileGrid*>(named(QStringLiteral("discoverNftGrid")));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->tiles().size(), 1) << "matched by collection name";
    EXPECT_EQ(named(QStringLiteral("discoverCuratedCollections")), nullptr) << "no strip while searching";

    type(QStringLiteral("Nothing"));
    auto* empty = qobject_cast<EmptyState*>(named(QStringLiteral("discoverNftsEmpty")));
    ASSERT_TRUE(shows(empty));
    EXPECT_EQ(empty->messageLabel()->text(), QStringLiteral("No NFTs in your wallet match \"nothing\"."));
    // The action of the empty search result clears the field, which brings the unfiltered tab back
    // for the checks below.
    ASSERT_NE(empty->actionButton(), nullptr);
    clickOn(empty->actionButton());
    EXPECT_EQ(screen->searchEdit()->text(), QString());

    access().setNfts({});
    access().notifyNow();
    spinFor(10ms);
    empty = qobject_cast<EmptyState*>(named(QStringLiteral("discoverNftsEmpty")));
    ASSERT_TRUE(shows(empty));
    EXPECT_EQ(empty->titleLabel()->text(), QStringLiteral("No NFTs in this wallet"));
    // An empty wallet keeps the strip, whereas a search hides it.
    EXPECT_TRUE(shows(named(QStringLiteral("discoverCuratedCollections"))));
}

// ---- DApps tab -------------------------------------------------------------------------------

TEST_F(DiscoverScreenTest, TheDappsTabListsTheCatalogueBySectionAndOpensTheBrowserOnTheSelectedChain)
{
    openDiscover();
    screen->selectTab(3);
    spinFor(10ms);
    auto sectionNames = [&] {
        QStringList out;
        // The sections share one object name; the accessible name holds the section title, so the
        // list read here is the shown titles in child order.
        for (QWidget* w : screen->findChildren<QWidget*>(QStringLiteral("discoverDappSection")))
            if (w->isVisibleTo(host.get())) out.append(w->accessibleName());
        return out;
    };
    auto tilesOf = [&](const QString& section) {
        QList<DappTile*> out;
        // An app can stand both in Featured dApps and in its category, so tiles are gathered per
        // section and not over the whole screen.
        for (QWidget* w : screen->findChildren<QWidget*>(QStringLiteral("discoverDappSection")))
            if (w->isVisibleTo(host.get()) && w->accessibleName() == section)
                for (DappTile* t : w->findChildren<DappTile*>()) out.append(t);
        return out;
    };
    EXPECT_EQ(sectionNames().first(), QStringLiteral("Featured dApps"));
    // Without a search text or an operator list, the featured section holds the whole built-in
    // catalogue.
    EXPECT_EQ(tilesOf(QStringLiteral("Featured dApps")).size(), discover_rules::builtInDapps().size());
    EXPECT_TRUE(shows(named(QStringLiteral("discoverDappBridge"))));
    EXPECT_TRUE(shows(named(QStringLiteral("discoverDappLaunchpad"))));

    // "dex" is a category: every DEX record is listed though no title or host holds it.
    type(QStringLiteral("DEX"));
    EXPECT_EQ(sectionNames(), (QStringList{QStringLiteral("Featured dApps"), QStringLiteral("DEX"), QStringLiteral("Analytics")}))
        << "DEX Screener's title holds the text too";
    EXPECT_EQ(tilesOf(QStringLiteral("DEX")).size(), 13);
    // A missing Jupiter would not fail inside this loop but at the browser count after it, since
    // its click is what opens the one browser.
    for (DappTile* tile : tilesOf(QStringLiteral("DEX"))) {
        if (tile->dapp().title == QLatin1String("SushiSwap")) {
            EXPECT_EQ(tile->ratingLabel()->text(), QStringLiteral("★ 4.5 • Ethereum"));
            EXPECT_EQ(tile->verifiedLabel(), nullptr) << "4.5 is not marked";
        }
        if (tile->dapp().title == QLatin1String("Jupiter")) {
            EXPECT_EQ(tile->ratingLabel()->text(), QStringLiteral("★ 4.9 • Solana"));
            ASSERT_NE(tile->verifiedLabel(), nullptr);
            EXPECT_TRUE(shows(tile->verifiedLabel()));
            clickOn(tile->connectButton());
        }
    }
    ASSERT_EQ(browsers.size(), 1);
    EXPECT_EQ(browsers[0].url, QStringLiteral("https://jup.ag"));
    EXPECT_EQ(browsers[0].chainId, wallet->currentChain().chainId) << "the wallet's chain, not the record's 101";
    EXPECT_EQ(browsers[0].account.value_or(QString()), kAddress.toLower());
    popTop();

    // Everything filtered away: the quick cards stay above the empty state.
    type(QStringLiteral("no such app at all"));
    EXPECT_TRUE(sectionNames().isEmpty());
    auto* empty = qobject_cast<EmptyState*>(named(QStringLiteral("discoverDappsEmpty")));
    ASSERT_TRUE(shows(empty));
    EXPECT_EQ(empty->titleLabel()->text(), QStringLiteral("No dApps found"));
    EXPECT_TRUE(shows(named(QStringLiteral("discoverDappBridge"))));
    clickOn(named(QStringLiteral("discoverDappLaunchpad")));
    EXPECT_EQ(topPage(), QStringLiteral("pumpFunStandIn"));
    popTop();

    // The operator's list alone; a blank category falls back to the host rules, a category of
    // its own makes a section, and a look-alike host keeps its rating but is not verified.
    type(QString());
    applyAdmin([](AdminConfigModel& m) {
        // The host merely contains uniswap. With a category of just spaces the host decides, which
        // gives DEX, 4.9 and Ethereum, but the verified mark needs the real host.
        AdminDAppConfig blank;
        blank.name = QStringLiteral("Claims");
        blank.url = QStringLiteral("https://uniswap-claims.example");
        blank.category = QStringLiteral("  ");
        // The host is that of a built-in app, so the network is known although this record gives
        // none, while the category stays the operator's.
        AdminDAppConfig own;
        own.name = QStringLiteral("Own");
        own.url = QStringLiteral("https://raydium.io");
        own.category = QStringLiteral("Operator picks");
        m.adminDapps = QList<AdminDAppConfig>{blank, own};
    });
    spinFor(10ms);
    // The operator's two entries replace the built-in catalogue, and each appears twice: here and
    // under its category.
    EXPECT_EQ(tilesOf(QStringLiteral("Featured dApps")).size(), 2);
    EXPECT_EQ(sectionNames(), (QStringList{QStringLiteral("Featured dApps"), QStringLiteral("DEX"), QStringLiteral("Operator picks")}));
    DappTile* claims = tilesOf(QStringLiteral("DEX")).value(0);
    ASSERT_NE(claims, nullptr);
    EXPECT_EQ(claims->ratingLabel()->text(), QStringLiteral("★ 4.9 • Ethereum"));
    EXPECT_EQ(claims->verifiedLabel(), nullptr) << "a host fragment alone is not verified";
    DappTile* own = tilesOf(QStringLiteral("Operator picks")).value(0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->ratingLabel()->text(), QStringLiteral("★ 4.8 • Solana")) << "the built-in entry's chain for its host";
    ASSERT_NE(own->verifiedLabel(), nullptr);
}

TEST(DiscoverRules, CategoryRatingNetworkAndVerifiedTables)
{
    // No fixture runs here, so the test resets the settings itself before reading the launchpad
    // domain, which serves as a host in the table.
    LaunchpadSettings::resetForTesting();
    const QString launchpad = LaunchpadSettings::current().domain;
    ASSERT_FALSE(launchpad.isEmpty());
    struct Case {
        QString host;
        QString category;
        double rating;
        bool verified;
    };
    // Verified needs a known host and a rating of at least 4.8. beta.app.aave.com passes as a
    // subdomain, whereas aave.com.evil.example merely begins with a known name: it keeps the
    // category and the 4.8 but is not verified. pay.coinbase.com is Payments while the bare
    // coinbase.com is Popular, so the subdomain makes the difference there.
    const Case cases[] = {
        {QStringLiteral("app.uniswap.org"), QStringLiteral("DEX"), 4.9, true},
        {QStringLiteral("opensea.io"), QStringLiteral("NFT Marketplaces"), 4.7, false},
        {QStringLiteral("magiceden.io"), QStringLiteral("NFT Marketplaces"), 4.8, true},
        {QStringLiteral("app.across.to"), QStringLiteral("Bridges"), 4.5, false},
        {QStringLiteral("pay.coinbase.com"), QStringLiteral("Payments"), 4.5, false},
        {QStringLiteral("coinbase.com"), QStringLiteral("Popular"), 4.5, false},
        {launchpad, QStringLiteral("Meme Launchpads"), 4.6, false},
        {QStringLiteral("app.aave.com"), QStringLiteral("DeFi"), 4.8, true},
        {QStringLiteral("beta.app.aave.com"), QStringLiteral("DeFi"), 4.8, true},
        {QStringLiteral("aave.com.evil.example"), QStringLiteral("DeFi"), 4.8, false},
        {QStringLiteral("sushi.com"), QStringLiteral("DEX"), 4.5, false},
        {QStringLiteral("example.org"), QStringLiteral("Popular"), 4.5, false},
    };
    for (const Case& c : cases) {
        // Only the host and the URL made from it vary between the rows, so the three answers rest
        // on the host.
        const DappSessionModel dapp{QStringLiteral("https://") + c.host, c.host, QStringLiteral("x"), 1, 0};
        EXPECT_EQ(discover_rules::dappCategory(dapp), c.category) << c.host.toStdString();
        EXPECT_DOUBLE_EQ(discover_rules::dappRating(dapp), c.rating) << c.host.toStdString();
        EXPECT_EQ(discover_rules::isVerifiedDapp(dapp, discover_rules::dappRating(dapp)), c.verified) << c.host.toStdString();
    }
    // One host with two ratings pins the threshold: 4.8 passes and 4.7 does not.
    EXPECT_TRUE(discover_rules::isVerifiedDapp({{}, QStringLiteral("app.uniswap.org"), {}, 1, 0}, 4.8));
    EXPECT_FALSE(discover_rules::isVerifiedDapp({{}, QStringLiteral("app.uniswap.org"), {}, 1, 0}, 4.7));
    // Test networks share the label of their main network, as with 1 and 11155111 or 137 and
    // 80001. An id without a label of its own, here -1 and 728126428, falls back to Multi-chain.
    const std::pair<qint64, const char*> networks[] = {{1, "Ethereum"},   {11155111, "Ethereum"}, {10, "Optimism"},
                                                       {56, "BNB Chain"}, {97, "BNB Chain"},      {100, "Gnosis"},
                                                       {101, "Solana"},   {103, "Solana"},        {137, "Polygon"},
                                                       {80001, "Polygon"}, {146, "Sonic"},        {250, "Fantom"},
                                                       {324, "zkSync"},   {8453, "Base"},         {42161, "Arbitrum"},
                                                       {43114, "Avalanche"}, {-1, "Multi-chain"}, {728126428, "Multi-chain"}};
    for (const auto& [id, label] : networks) EXPECT_EQ(discover_rules::dappNetworkLabel(id), QString::fromLatin1(label)) << id;

    // The fifteen named dApps lead the built-in list; every entry has its own https host.
    const QStringList leading{"Uniswap", "PancakeSwap", "Jupiter", "SushiSwap", "Curve Finance", "Raydium", "Orca", "Aerodrome",
                              "Velodrome", "Camelot", "Trader Joe", "QuickSwap", "SpookySwap", "Aave", "Compound"};
    const QList<DappSessionModel>& list = discover_rules::builtInDapps();
    ASSERT_GE(list.size(), 30);
    QSet<QString> hosts;
    for (int i = 0; i < list.size(); ++i) {
        // Order matters for the first fifteen; later entries are checked for URL and host alone.
        if (i < leading.size()) {
            EXPECT_EQ(list[i].title, leading[i]);
        }
        EXPECT_TRUE(list[i].url.startsWith(QLatin1String("https://"))) << list[i].url.toStdString();
        EXPECT_FALSE(list[i].host.isEmpty());
        hosts.insert(list[i].host);
    }
    // A set drops duplicates, so equal sizes prove that no two entries share a host.
    EXPECT_EQ(hosts.size(), list.size());
    for (const FeaturedDappItem& item : discover_tab::builtInDapps()) {
        // The Discover tab keeps a list of its own; where a title is in both lists, the URLs must
        // agree. A title found in one list only is not compared.
        for (const DappSessionModel& dapp : list)
            if (dapp.title == item.name) {
                EXPECT_EQ(dapp.url, item.url) << item.name.toStdString();
            }
    }
    EXPECT_EQ(discover_rules::percentText(3.1), QStringLiteral("+3.10%"));
    // Zero counts as no loss and gets a plus sign; the text is filled up to two decimals, so 3.1
    // becomes 3.10.
    EXPECT_EQ(discover_rules::percentText(0), QStringLiteral("+0.00%"));
    EXPECT_EQ(discover_rules::percentText(-0.25), QStringLiteral("-0.25%"));
    EXPECT_EQ(*discover_rules::marketPriceText(2.0, QStringLiteral("EUR"), std::nullopt), QStringLiteral("$2.00"))
        << "no rate: the dollar figure stays in dollars";
}

// ---- building blocks -------------------------------------------------------------------------

TEST_F(DiscoverScreenTest, TheTokenTileShowsTrustBalancesAndValuesAsTheRulesSay)
{
    // Wallet state (made by the fixture) has installed the curated stablecoin check.
    QWidget holder;
    holder.resize(600, 200);
    // The holder owns the tile and is its window, so visibility is asked relative to the holder
    // here and not to the host.
    auto* tile = new DiscoverTokenTile(&holder);
    tile->resize(600, 120);
    holder.show();
    struct Case {
        TokenModel token;
        bool spam;
        QString warning;
    };
    // At the curated address usdc in lower case has no warning, so case does not matter; the same
    // symbol at another address has one. The spam mark outranks the curated address in the fourth
    // row, and the native coin has no contract to verify.
    const Case trust[] = {
        {token(kUsdc, QStringLiteral("usdc"), BigInt(1), 6), false, QString()},
        {token(kOther, QStringLiteral("USDC"), BigInt(1), 6), false, QStringLiteral("Unverified token")},
        {token(kOther, QStringLiteral("ZED"), BigInt(1), 6), false, QStringLiteral("Unverified token")},
        {token(kUsdc, QStringLiteral("USDC"), BigInt(1), 6), true, QStringLiteral("Scam warning")},
        {token({}, QStringLiteral("ETH"), BigInt(1), 18, std::nullopt, std::nullopt, true), false, QString()},
    };
    int taps = 0;
    for (const Case& c : trust) {
        DiscoverTokenTileData data;
        data.token = c.token;
        data.chainId = 1;
        data.chainLabel = QStringLiteral("ETH");
        data.spam = c.spam;
        data.fiatCurrency = QStringLiteral("USD");
        tile->setData(data, [&taps] { ++taps; }, {}, [] {});
        spinFor(1ms);
        // A hidden label may still hold its former text, so it is counted as empty.
        EXPECT_EQ(tile->warningLabel()->isVisibleTo(&holder) ? tile->warningLabel()->text() : QString(), c.warning)
            << c.token.symbol.toStdString() << " spam " << c.spam;
    }
    DiscoverTokenTileData data;
    data.chainId = 1;
    data.chainLabel = QStringLiteral("ETH");
    data.fiatCurrency = QStringLiteral("USD");
    data.changeText = QStringLiteral("+1.00%");
    // 1,234,567 over 10^7 is 0.1234567, rounded to 0.123457. The empty symbol leaves the space
    // after the number and a question mark as avatar letter.
    data.token = token(kOther, QString(), BigInt(1'234'567), 7);
    tile->setData(data, {}, {}, {});
    EXPECT_EQ(tile->avatar()->letter(), QStringLiteral("?"));
    EXPECT_EQ(tile->valueLabel()->text(), QStringLiteral("0.123457 ")) << "below one whole unit: 6 digits";
    EXPECT_EQ(tile->detailLabel()->text(), QStringLiteral("– • +1.00%")) << "no value";
    EXPECT_FALSE(tile->watchlistPill()->isVisibleTo(&holder)) << "without a watchlist action only Quick swap";
    EXPECT_TRUE(tile->quickSwapPill()->isVisibleTo(&holder));
    // 123,456,789 over 10^7 is 12.3456789, shown as 12.3457; times 2.0 it is 24.6913578, shown as
    // $24.69.
    data.token = token(kOther, QStringLiteral("ZED"), BigInt(123'456'789), 7, 2.0);
    tile->setData(data, {}, {}, {});
    EXPECT_EQ(tile->valueLabel()->text(), QStringLiteral("12.3457 ZED")) << "a whole unit: 4 digits";
    EXPECT_EQ(tile->detailLabel()->text(), QStringLiteral("$24.69 • +1.00%"));
    // No price is given, yet USDC at its curated contract is taken at 1 dollar each: 3,000,000
    // over 10^6 is 3, and the tilde marks the estimate.
    data.token = token(kUsdc, QStringLiteral("USDC"), BigInt(3'000'000), 6);
    data.hasWatchlistAction = true;
    data.watchlisted = true;
    tile->setData(data, {}, [] {}, {});
    EXPECT_EQ(tile->detailLabel()->text(), QStringLiteral("~$3.00 • +1.00%")) << "a stablecoin valued by estimate";
    EXPECT_TRUE(tile->watchlistPill()->isVisibleTo(&holder));
    EXPECT_EQ(tile->watchlistPill()->label(), QStringLiteral("Watchlisted"));
    EXPECT_EQ(taps, 0);
}

TEST_F(DiscoverScreenTest, TheHeroRowFollowsTheSwitchesAndACollectionWithoutAnHttpsLinkIsInert)
{
    QWidget holder;
    holder.resize(700, 200);
    auto* column = new QVBoxLayout(&holder);
    auto* hero = new DiscoverHeroActions(graph->adminConfigProvider(), 8);
    column->addWidget(hero);
    column->addStretch(1);
    holder.show();
    applyAdmin([](AdminConfigModel& m) {
        m.bridgeEnabled = false;
        m.pumpfunEnabled = false;
    });
    EXPECT_FALSE(hero->isVisible()) << "both off: no space taken";
    applyAdmin([](AdminConfigModel& m) { m.pumpfunEnabled = true; });
    spinFor(5ms);
    ASSERT_TRUE(hero->isVisible());
    QWidget* card = hero->findChild<QWidget*>(QStringLiteral("discoverHeroLaunchpad"));
    ASSERT_NE(card, nullptr);
    // With the bridge card gone the launchpad card has to start at 0 and fill the whole width, so
    // neither a gap nor room for the other card remains.
    EXPECT_EQ(card->x(), 0) << "no leading gap";
    EXPECT_EQ(card->width(), hero->width());
    EXPECT_EQ(hero->findChild<QWidget*>(QStringLiteral("discoverHeroBridge")), nullptr);

    // Marketplace links are opened only as http or https.
    NftService::Settings settings = NftService::settings();
    // The base is changed on a copy and then installed for the whole process, so it has to be
    // reset before the cards further down are built.
    settings.openSeaBase = QUrl(QStringLiteral("file:///etc"));
    NftService::setSettings(settings);
    AdminNftCollectionConfig collection;
    collection.contractAddress = kOther;
    collection.chain = QStringLiteral("eth");
    collection.name = QStringLiteral("Local");
    DiscoverCuratedCollectionCard refused(collection);
    EXPECT_FALSE(refused.link().has_value());
    EXPECT_EQ(refused.findChild<QWidget*>(QStringLiteral("discoverCollectionOpen")), nullptr);
    collection.chain = QStringLiteral("unknown-chain");
    // With the default marketplace back, the missing link of the next card is due to its unknown
    // chain; solana then shows that the defaults do give a link.
    NftService::resetSettingsForTesting();
    DiscoverCuratedCollectionCard none(collection);
    EXPECT_FALSE(none.link().has_value());
    collection.chain = QStringLiteral("solana");
    DiscoverCuratedCollectionCard linked(collection);
    ASSERT_TRUE(linked.link().has_value());
    EXPECT_EQ(linked.link()->scheme(), QStringLiteral("https"));
}

// ---- the running program ---------------------------------------------------------------------

class DiscoverShellTest : public HomeShellTest {
protected:
    void TearDown() override
    {
        host.reset();
        HomeShellTest::TearDown();
    }
    // The screen is made by the program here and not by the test, so it is looked up in the
    // window; null means that it is not shown.
    DiscoverScreen* shownScreen() const
    {
        for (DiscoverScreen* s : host->findChildren<DiscoverScreen*>())
            if (s->isVisible()) return s;
        return nullptr;
    }
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w, 0, 40);
        spinFor(5ms);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        spinFor(15ms);
    }
    QWidget* shownNamed(const QString& name) const
    {
        for (QWidget* w : host->findChildren<QWidget*>(name))
            if (w->isVisible()) return w;
        return nullptr;
    }
};

TEST_F(DiscoverShellTest, OpenFullDiscoverAndExploreCollectionsOpenTheRegisteredScreenDrawnAtThreeWidths)
{
    registerLandedScreens(ScreenRegistry::instance(), *graph);
    ASSERT_TRUE(ScreenRegistry::instance().discoverScreen.isRegistered());
    // The wallet is filled before the shell is made, so its first drawing already has tokens and
    // an NFT.
    WalletProviderTestAccess{*wallet}.setAddress(kAddress);
    WalletProviderAssetsTestAccess{*wallet}.setTokens({
        token({}, QStringLiteral("ETH"), BigInt(2'000'000'000'000'000'000), 18, 2000, 1.5, true),
        token(kUsdc, QStringLiteral("USDC"), BigInt(10'000'000), 6, 1.0, -0.2),
    });
    NftModel nft;
    nft.tokenAddress = kOther;
    nft.tokenId = QStringLiteral("1");
    nft.name = QStringLiteral("Ape #1");
    WalletProviderTestAccess{*wallet}.setNfts({nft});
    CorvaneRedesignShell& s = makeShell();
    settleStartup();

    for (const QString& segment : {QStringLiteral("dapps"), QStringLiteral("nfts")}) {
        // The tab and its segment are chosen anew in each round, as the previous round left
        // through the full screen.
        s.changeTab(QStringLiteral("discover"));
        spinFor(10ms);
        auto* tab = s.findChild<DiscoverTab*>();
        ASSERT_NE(tab, nullptr);
        tab->setSegment(segment);
        spinFor(10ms);
        click(shownNamed(QStringLiteral("discoverOpenFull")));
        ASSERT_TRUE(spinUntil([&] { return shownScreen() != nullptr; })) << segment.toStdString();
        EXPECT_EQ(host->navigator()->routes().back()->name(), QStringLiteral("DiscoverScreen"));
        host->navigator()->pop();
        // Waits until the popped screen is gone; otherwise the next round's wait could be
        // satisfied by the old one.
        ASSERT_TRUE(spinUntil([&] { return shownScreen() == nullptr; }));
    }

    // The NFT gallery's "Explore collections" (shown while the gallery is empty).
    WalletProviderTestAccess{*wallet}.setNfts({});
    auto gallery = openScreen(ScreenRegistry::instance().nftScreen, QPointer<Navigator>(host->navigator()), QPointer<QWidget>());
    await(std::move(gallery));
    QWidget* explore = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* w : host->findChildren<QWidget*>())
            if (w->accessibleName() == QStringLiteral("Explore collections") && w->isVisible()) explore = w;
        return explore != nullptr;
    }));
    click(explore);
    ASSERT_TRUE(spinUntil([&] { return shownScreen() != nullptr; }));
    DiscoverScreen* screen = shownScreen();
    // The gallery had to be empty for its button; the NFT returns so that the nfts tab is drawn
    // with a grid as well.
    WalletProviderTestAccess{*wallet}.setNfts({nft});
    WalletProviderTestAccess{*wallet}.notifyNow();
    spinFor(10ms);

    const QStringList names{QStringLiteral("tokens"), QStringLiteral("nfts"), QStringLiteral("watchlist"), QStringLiteral("dapps")};
    // The index is the tab's position, and names follows the same order for messages and pictures.
    // Four tabs at three widths make twelve drawn states, each checked after a short spin that
    // lets the resize take effect.
    for (int tab = 0; tab < 4; ++tab) {
        screen->selectTab(tab);
        for (const int width : {720, 900, 1280}) {
            host->resize(width, 1000);
            spinFor(15ms);
            EXPECT_TRUE(screen->tabPage(tab)->isVisible());
            EXPECT_GT(screen->tabPage(tab)->height(), 0);
            // The check is given the whole window, not just the tab page. An empty list means it
            // found no problem.
            const QStringList problems = drawnLayoutProblems(host.get());
            EXPECT_TRUE(problems.isEmpty()) << names[tab].toStdString() << " " << width << ": "
                                            << problems.join(QStringLiteral("; ")).toStdString();
            savePicture(*host, QStringLiteral("discover_screen_%1_%2").arg(names[tab]).arg(width));
        }
    }
}

} // namespace
} // namespace corvane::test
