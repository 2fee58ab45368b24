// The home command centre, Discover and Settings as a person sees them at the minimum, a
// middle and a wide window: every text drawn whole (or visibly elided), nothing over its
// neighbour, no stock scroll bar, no missing-glyph box. And the shell as the program builds
// it: a tap on a home row of a held token opens its token detail screen.
#include "features/redesign/discover_tab.h"
#include "features/redesign/home_tiles.h"
#include "features/redesign/settings_tab.h"
#include "features/redesign/shell_tab_widgets.h"
#include "features/security/app_lock_service.h"
#include "features/token/token_detail_screen.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"

#include "support/drawn_layout_check.h"
#include "support/wallet_provider_prices_test_access.h"
#include "ui/home_shell_fixture.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <set>

namespace corvane::test {
namespace {

QList<TokenModel> heldTokens()
{
    return {
        TokenModel{.address = QStringLiteral("0x0000000000000000000000000000000000000eee"), .symbol = QStringLiteral("ETH"),
                   .name = QStringLiteral("Ethereum"), .decimals = 18, .balance = BigInt("1250000000000000000"), .priceUsd = 3000.0,
                   .priceChange24h = 1.5},
        TokenModel{.address = QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"), .symbol = QStringLiteral("USDC"),
                   .name = QStringLiteral("USD Coin"), .decimals = 6, .balance = BigInt("12300000"), .priceUsd = 1.0, .priceChange24h = 0.01},
        TokenModel{.address = QStringLiteral("0xdac17f958d2ee523a2206206994597c13d831ec7"), .symbol = QStringLiteral("USDT"),
                   .name = QStringLiteral("Tether USD with a name long enough to be cut at the minimum width"),
                   .decimals = 6, .balance = BigInt("4000000"), .priceUsd = 1.0, .priceChange24h = -0.02},
    };
}

class DrawnLayoutTest : public HomeShellTest {
protected:
    // The base set-up comes first because the tokens go into the wallet it provides. They are in
    // place before a test builds its shell.
    void SetUp() override
    {
        HomeShellTest::SetUp();
        WalletProviderAssetsTestAccess(*wallet).setTokens(heldTokens());
    }

    /// Shows `tab` (and, for Discover, `segment`) and returns what is wrong with the window.
    QStringList findingsOn(const QString& tab, const QString& segment = {})
    {
        // The window is given time after the tab change and again after the segment change, so the
        // check measures a settled layout.
        shell().changeTab(tab);
        spinFor(20ms);
        if (!segment.isEmpty()) {
            auto* discover = shell().findChild<DiscoverTab*>();
            // A missing tab is returned as a problem, so the caller's check fails with this text
            // and no null pointer is followed.
            if (!discover) return {QStringLiteral("no Discover tab")};
            discover->setSegment(segment);
            spinFor(20ms);
        }
        // The whole host window is examined, so the shell's own parts around the tab count too.
        return drawnLayoutProblems(host.get());
    }
};

// The name ends up in the test's name and in the picture's, so it must be unique and limited to
// characters GoogleTest accepts there.
struct Width {
    QSize size;
    const char* name;
};

// The base fixture is already a test class, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second test base.
class DrawnLayoutAtWidth : public DrawnLayoutTest, public ::testing::WithParamInterface<Width> {};

TEST_P(DrawnLayoutAtWidth, HomeDiscoverAndSettingsDrawEveryTextWhole)
{
    makeShell({}, GetParam().size);
    // Start-up has to be over before the first page is measured, or a half-filled home would be
    // judged.
    settleStartup();
    const QString suffix = QStringLiteral("_") + QString::fromLatin1(GetParam().name);
    struct Page {
        QString tab, segment, picture;
    };
    // An empty segment makes findingsOn skip the Discover step. Settings stays last because the
    // scrolling below works on the tab that is open when the loop ends.
    const QList<Page> pages{
        {QStringLiteral("home"), {}, QStringLiteral("drawn_home")},
        {QStringLiteral("discover"), QStringLiteral("tokens"), QStringLiteral("drawn_discover_tokens")},
        {QStringLiteral("discover"), QStringLiteral("watchlist"), QStringLiteral("drawn_discover_watchlist")},
        {QStringLiteral("discover"), QStringLiteral("dapps"), QStringLiteral("drawn_discover_dapps")},
        {QStringLiteral("discover"), QStringLiteral("nfts"), QStringLiteral("drawn_discover_nfts")},
        {QStringLiteral("settings"), {}, QStringLiteral("drawn_settings")},
    };
    for (const Page& page : pages) {
        const QStringList problems = findingsOn(page.tab, page.segment);
        // The picture is saved before the check and whatever its outcome, so a failing page can be
        // looked at. The check does not stop the loop, so one run reports all six pages.
        savePicture(*host, page.picture + suffix);
        EXPECT_TRUE(problems.isEmpty()) << page.picture.toStdString() << suffix.toStdString() << ":\n"
                                        << problems.join(u'\n').toStdString();
    }
    // The Settings column scrolls further down: its lower rows too.
    auto* scroll = shell().findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
    ASSERT_NE(scroll, nullptr);
    // The first pass saw only what the top of the column shows; the largest scroll value brings
    // its end into view for a second check.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    spinFor(10ms);
    const QStringList lower = drawnLayoutProblems(host.get());
    savePicture(*host, QStringLiteral("drawn_settings_end") + suffix);
    EXPECT_TRUE(lower.isEmpty()) << lower.join(u'\n').toStdString();
}

// Each width becomes a test of its own, named for example
// Widths/DrawnLayoutAtWidth.HomeDiscoverAndSettingsDrawEveryTextWhole/min.
INSTANTIATE_TEST_SUITE_P(Widths, DrawnLayoutAtWidth,
                         ::testing::Values(Width{{720, 720}, "min"}, Width{{960, 800}, "960"}, Width{{1280, 860}, "1280"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawnLayoutTest, TheSettingsGlyphsKeepAColumnAndTheChevronsAndFiguresAreDrawn)
{
    makeShell({}, {720, 720});
    shell().changeTab(QStringLiteral("settings"));
    spinFor(20ms);
    auto* tab = shell().findChild<SettingsTab*>();
    ASSERT_NE(tab, nullptr);
    // One grab serves all rows. The rectangles below are mapped to the host as well, so they can
    // be used on this picture directly.
    const QImage picture = host->grab().toImage();
    auto* scroll = tab->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
    ASSERT_NE(scroll, nullptr);
    const QRect view = rectIn(scroll->viewport(), host.get());
    int rows = 0;
    for (QLabel* title : tab->findChildren<QLabel*>(QStringLiteral("settingsRowTitle"))) {
        // Rows that are hidden are left out of both the checks and the count. Rows merely scrolled
        // out of view still count.
        if (!title->isVisibleTo(host.get())) continue;
        // The glyph is looked up under the title's parent, which ties each title to the glyph of
        // its own row.
        QWidget* row = title->parentWidget();
        auto* glyph = row->findChild<QLabel*>(QStringLiteral("settingsRowGlyph"));
        ASSERT_NE(glyph, nullptr) << title->text().toStdString();
        const QRect glyphBox = rectIn(glyph, host.get());
        // The text's own rectangle is used, not the label's box, since a box may be larger than
        // what is drawn in it. It is moved from label to window coordinates to match the glyph's.
        const QRect titleText = labelTextRect(title).translated(title->mapTo(host.get(), QPoint()));
        EXPECT_LT(glyphBox.right(), titleText.left()) << title->text().toStdString() << " starts inside its glyph";
        // The glyph is ink, not an empty box (where the view shows it).
        if (view.contains(glyphBox)) {
            // The strongest ink is compared with the commonest colour in the same box. If nothing
            // was drawn the two are alike and the distance stays near 0. A glyph outside the
            // viewport has no pixels in the picture, so it is not asked for.
            EXPECT_GT(colourDistance(strongestInk(picture, glyphBox), dominantColour(picture, glyphBox)), 80)
                << title->text().toStdString();
        }
        ++rows;
    }
    // Without this floor the loop would pass having found no rows, for instance after a change of
    // object name.
    EXPECT_GE(rows, 17);
    // Every one-line figure of the command centre is as wide as its text.
    for (QLabel* value : tab->findChildren<QLabel*>(QStringLiteral("statValue"))) {
        // One pixel of rounding is allowed: a text 40 wide passes in a label of 39 and fails in
        // one of 38.
        EXPECT_GE(value->width() + 1, value->fontMetrics().horizontalAdvance(value->text())) << value->text().toStdString();
    }
}

TEST_F(DrawnLayoutTest, AnElidingLabelKeepsItsHintAndElidesOnlyWhenNarrowed)
{
    QWidget row;
    auto* line = new QHBoxLayout(&row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* name = new StyledLabel(QStringLiteral("Smart Signals"), Theme::current().bodyMedium);
    name->setElide(true);
    auto* value = new StyledLabel(QStringLiteral("3 live"), Theme::current().bodyMedium);
    value->setElide(true);
    line->addWidget(name);
    line->addStretch(1);
    line->addWidget(value);
    row.resize(400, 30);
    row.show();
    QApplication::processEvents();
    // At 400 pixels there is room for both texts, so a label that may elide must still ask for its
    // full width and get it.
    EXPECT_EQ(value->displayedText(), QStringLiteral("3 live"));
    EXPECT_GE(value->width(), value->fontMetrics().horizontalAdvance(QStringLiteral("3 live")));
    EXPECT_TRUE(drawnLayoutProblems(&row).isEmpty()) << drawnLayoutProblems(&row).join(u'\n').toStdString();

    // Sixty pixels cannot hold both labels, so the name has to give way.
    row.resize(60, 30);
    QApplication::processEvents();
    EXPECT_TRUE(name->displayedText().endsWith(u'…')) << name->displayedText().toStdString();
    // The ellipsis is a single character, so a size of 2 means at least one letter of the name is
    // still shown.
    EXPECT_GE(name->displayedText().size(), 2);
}

// Builds one small window with a planted example of each fault and expects the check to report
// every kind. If the check went blind, the layout tests above would pass for nothing.
TEST_F(DrawnLayoutTest, TheCheckFindsWhatAPersonWouldSee)
{
    QWidget window;
    window.resize(300, 200);
    auto* zero = new StyledLabel(QStringLiteral("35/100"), Theme::current().bodyMedium, &window);
    // Width 0 with a text to show: the zero-size case.
    zero->setGeometry(10, 10, 0, 20);
    auto* glyph = new StyledLabel(QStringLiteral("\u25D0"), Theme::current().titleMedium, &window);
    glyph->setGeometry(10, 50, 24, 24);
    auto* title = new StyledLabel(QStringLiteral("Appearance"), Theme::current().bodyMedium, &window);
    // The glyph covers x from 10 to 33 and the title starts at 20 in the same rows, so they
    // overlap by 14 pixels.
    title->setGeometry(20, 50, 120, 24);
    auto* outside = new StyledLabel(QStringLiteral("Remove"), Theme::current().bodyMedium, &window);
    // The label runs from 280 to 360 in a window 300 wide, so 60 pixels lie outside.
    outside->setGeometry(280, 150, 80, 20);
    auto* box = new StyledLabel(QString::fromUcs4(U"\U0001F525 Trending"), Theme::current().bodyMedium, &window);
    box->setGeometry(10, 100, 200, 24);
    auto* area = new QScrollArea(&window);
    area->setGeometry(150, 10, 100, 60);
    auto* tall = new QWidget;
    // Content 400 high in an area 60 high forces a vertical bar to appear, which the stock bar
    // case needs.
    tall->setFixedSize(80, 400);
    area->setWidget(tall);
    window.show();
    QApplication::processEvents();
    // The application restyles every bar as it is first shown; this one is put back to stock.
    area->verticalScrollBar()->setStyleSheet(QString());
    QApplication::processEvents();

    // Kinds are gathered in a set because only their presence matters; the check may report one
    // fault more than once. The lines are kept to explain a failure.
    std::set<DrawnFinding::Kind> kinds;
    QStringList lines;
    for (const DrawnFinding& f : drawnLayoutFindings(&window)) {
        kinds.insert(f.kind);
        lines.append(f.toString());
    }
    const std::string all = lines.join(u'\n').toStdString();
    EXPECT_TRUE(kinds.count(DrawnFinding::Kind::zeroSize)) << all;
    EXPECT_TRUE(kinds.count(DrawnFinding::Kind::overlap)) << all;
    EXPECT_TRUE(kinds.count(DrawnFinding::Kind::outsideWindow)) << all;
    EXPECT_TRUE(kinds.count(DrawnFinding::Kind::stockScrollBar)) << all;
    // If the font can draw this character there is no missing glyph to find, and the skip leaves
    // the test at this point.
    if (missingGlyphs(QString::fromUcs4(U"\U0001F525"), box->font()).isEmpty()) {
        GTEST_SKIP() << "this machine has an emoji font";
    }
    EXPECT_TRUE(kinds.count(DrawnFinding::Kind::missingGlyph)) << all;

    // The themed bar is no finding.
    auto* themed = new WalletScrollArea(&window);
    themed->setGeometry(150, 100, 100, 60);
    auto* content = new QWidget;
    content->setFixedSize(80, 400);
    themed->setContent(content);
    // A child added to a window that is already visible stays hidden until it is shown itself.
    themed->show();
    QApplication::processEvents();
    for (const DrawnFinding& f : drawnLayoutFindings(&window)) {
        // The stock area from above is still in the window and still reported, so the test looks
        // at whose bar it is and does not expect an empty result.
        if (f.kind == DrawnFinding::Kind::stockScrollBar) {
            EXPECT_FALSE(f.what.contains(QStringLiteral("WalletScrollBar")));
        }
    }
}

TEST_F(DrawnLayoutTest, AnItemHalfScrolledPastAViewEdgeIsNoCutButOneBesideTheViewIs)
{
    QWidget window;
    window.resize(300, 200);
    auto* area = new WalletScrollArea(&window);
    area->setGeometry(10, 10, 200, 100);
    auto* content = new QWidget;
    // Wider than the view: what lies beside it is cut, since the view never scrolls sideways.
    content->setFixedSize(400, 400);
    auto* straddling = new StyledLabel(QStringLiteral("Assets"), Theme::current().bodyMedium, content);
    straddling->setObjectName(QStringLiteral("straddling"));
    // The view is 100 high and the label spans 90 to 114, so the bottom edge cuts it after 10
    // pixels. Scrolling can bring the rest into view.
    straddling->setGeometry(10, 90, 100, 24);
    auto* wide = new StyledLabel(QStringLiteral("Wide"), Theme::current().bodyMedium, content);
    wide->setObjectName(QStringLiteral("wide"));
    // The label starts at 250 in a view 200 wide, so none of it can be seen at any scroll
    // position.
    wide->setGeometry(250, 10, 100, 24);
    area->setContent(content);
    window.show();
    QApplication::processEvents();

    // Picks out the findings that mention a widget's object name, so the two labels are judged
    // apart though they share a window.
    const auto findingsFor = [&](const QString& name) {
        QStringList out;
        for (const DrawnFinding& f : drawnLayoutFindings(&window))
            if (f.what.contains(name)) out.append(f.toString());
        return out;
    };
    EXPECT_TRUE(findingsFor(QStringLiteral("straddling")).isEmpty()) << findingsFor(QStringLiteral("straddling")).join(u'\n').toStdString();
    EXPECT_FALSE(findingsFor(QStringLiteral("wide")).isEmpty());
    // Scrolled so that it crosses the top edge instead: still no cut.
    area->verticalScrollBar()->setValue(100);
    // Scrolled by 100, the label's top moves from 90 to -10 and it now crosses the upper edge. The
    // range is about 400 - 100 = 300, so the value is not clamped.
    QApplication::processEvents();
    EXPECT_TRUE(findingsFor(QStringLiteral("straddling")).isEmpty()) << findingsFor(QStringLiteral("straddling")).join(u'\n').toStdString();
}

TEST_F(DrawnLayoutTest, AHomeTileWritesTheWalletCurrency)
{
    // The currency is set before the shell is made, so the tile is built with it from the start.
    WalletProviderPricesTestAccess(*wallet).setFiatCurrency(QStringLiteral("EUR"));
    makeShell({}, {960, 800});
    spinFor(20ms);
    auto* tile = shell().findChild<AssetListTile*>(QStringLiteral("assetTile_USDC"));
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->valueText().contains(QStringLiteral("€"))) << tile->valueText().toStdString();
    // Finding the euro sign is not enough: a text that carried both signs would pass the line
    // above.
    EXPECT_FALSE(tile->valueText().contains(u'$')) << tile->valueText().toStdString();
}

/// The shell exactly as the program's entry makes it: the provider graph, the landed screens
/// and the registry's home shell, with no options or sources put in.
class ProgramShellTest : public UiTest {
protected:
    // The chain registry, screen registry and HTTP client are shared by the whole process, so they
    // are reset or replaced here, before a test builds its graph. The validation time is set to
    // the test clock's present, so a registry that reads it sees a validation just done.
    void SetUp() override
    {
        UiTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        ScreenRegistry::resetForTesting();
        http = std::make_shared<RefusingHttpClient>();
        HttpClient::install(http);
        ClockTimer::setPollStepForTests(2ms);
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
    }
    // The order matters. The window goes first because its pages use the graph's providers, and
    // the refusing client stays installed until the network has settled, so late requests still
    // meet it. The base is torn down last, the reverse of the set-up.
    void TearDown() override
    {
        host.reset();
        spinFor(5ms);
        // The graph is built in the test body, so it is null if the test ended before that.
        if (graph) {
            // The graph is kept to the end of the process: its wallet polls no more, or its
            // calls to the built-in chains' endpoints keep every later test's network busy.
            graph->walletProvider().dispose();
            // Coroutines of wallet state may still wait on the refused network.
            settleNetwork();
            keepUntilExit(graph);
        }
        ScreenRegistry::resetForTesting();
        ClockTimer::setPollStepForTests(0ms);
        HttpClient::install(nullptr);
        ChainRegistry::resetInstanceForTests();
        UiTest::TearDown();
    }

    std::shared_ptr<RefusingHttpClient> http;
    std::unique_ptr<ProviderGraph> graph;
    // Declared after the graph, so that it is also destroyed before it if member destruction has
    // to do the work.
    std::unique_ptr<OverlayHost> host;
};

TEST_F(ProgramShellTest, ATapOnAHomeUsdcRowOpensItsTokenDetail)
{
    graph = std::make_unique<ProviderGraph>();
    // The app lock slot is filled only when empty, and before the graph is mounted.
    if (!graph->isFilled(ProviderGraph::Slot::appLock)) {
        graph->fillExisting(ProviderGraph::Slot::appLock, &AppLockService::instance());
    }
    graph->mount();
    registerLandedScreens(ScreenRegistry::instance(), *graph);
    WalletProvider& wallet = graph->walletProvider();
    // The wallet's start-up must be over before the tokens are put in, or its own loading could
    // replace them.
    ASSERT_TRUE(spinUntil([&] { return !wallet.isBootstrapping(); }));
    WalletProviderAssetsTestAccess(wallet).setTokens(heldTokens());

    host = std::make_unique<OverlayHost>();
    host->setAnimationsEnabled(false);
    host->navigator()->setAnimationsEnabled(false);
    host->resize(960, 800);
    host->show();
    const ScreenRegistry& registry = ScreenRegistry::instance();
    ASSERT_TRUE(registry.homeShell.isReady());
    host->navigator()->push(new Route(registry.homeShell.pageBuilder(), registry.homeShell.name()));
    // The home builds its rows over several turns of the event loop, so the test waits for the
    // tile and stops here if it never comes.
    ASSERT_TRUE(spinUntil([&] { return host->findChild<AssetListTile*>(QStringLiteral("assetTile_USDC")) != nullptr; }));
    auto* tile = host->findChild<AssetListTile*>(QStringLiteral("assetTile_USDC"));
    // A click at the centre needs a tile that is shown and has been laid out; with no width the
    // centre would mean nothing.
    ASSERT_TRUE(spinUntil([&] { return tile->isVisible() && tile->width() > 0; }));
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    // Waits for the name of the topmost route, with the empty check first because back() on an
    // empty list is undefined.
    ASSERT_TRUE(spinUntil([&] {
        const auto& routes = host->navigator()->routes();
        return !routes.empty() && routes.back()->name() == QStringLiteral("TokenDetailScreen");
    }));
    spinFor(20ms);
    QWidget* page = host->navigator()->routes().back()->page();
    ASSERT_NE(page, nullptr);
    // The route's page may be the screen itself or a wrapper around it, and either will do. The
    // route's name alone would not prove which widget was built.
    EXPECT_TRUE(qobject_cast<TokenDetailScreen*>(page) || page->findChild<TokenDetailScreen*>())
        << "the token detail screen is built, not " << page->metaObject()->className();
    auto* shell = host->findChild<CorvaneRedesignShell*>();
    ASSERT_NE(shell, nullptr);
    // The shell remains in the host beneath the new route, so it can still be asked what it shows.
    // A tap handled inside the shell would have left "asset" here.
    EXPECT_NE(shell->activeScreen(), QStringLiteral("asset")) << "not the asset overlay";
}

} // namespace
} // namespace corvane::test
