// The home tab as drawn: headline rules, status lines, chart area, analytics, search, banners
// and the pull to refresh, at several widths.
#include "features/redesign/home_screen.h"

#include "features/home/portfolio_analytics_card.h"
#include "features/home/portfolio_chart.h"
#include "features/redesign/home_asset_section.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/pull_to_refresh.h"
#include "widgets/announcement_banner.h"
#include "widgets/campaign_banner.h"

#include "ui/home_shell_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace corvane::test {
namespace {

// Drives the home tab inside a full shell and checks widget text, visibility, geometry and the
// pixels of the grabbed window. A test changes the fixture's rows, chart points or wallet state,
// then has the shell pick them up through setRows, rebuild or selectChartRange. The shell's
// callbacks read those members at call time, so the change must come before the call. Gates hold a
// chart load or a refresh open while the loading state is checked, and spinFor lets pending events
// and coroutines run before the results are read.
ShellAsset row(const QString& symbol, double fiat, double amount = 1, bool priced = true)
{
    ShellAsset a;
    a.symbol = symbol;
    a.name = symbol;
    a.chainKey = QStringLiteral("eth");
    a.glyph = symbol.left(1);
    a.color = QColor(0xFF627EEA);
    a.amount = amount;
    a.fiatValue = fiat;
    a.change24h = 2;
    a.hasPrice = priced;
    return a;
}

// Takes both arguments by value because the coroutine frame must own them while it waits; a
// reference could outlive the callback that made it. It also fixes the series when the load
// starts, so changing chartPoints later does not alter a load already waiting.
QCoro::Task<QList<double>> gatedPoints(QList<double> points, std::optional<Gate> gate)
{
    if (gate) co_await gate->wait();
    co_return points;
}

class HomeScreenTest : public HomeShellTest {
protected:
    /// A shell whose rows and home series the test sets.
    CorvaneRedesignShell& makeHome(QSize size = {900, 860})
    {
        CorvaneRedesignShell::Options options;
        options.buildAssets = [this](CorvaneRedesignShell&) {
            // The text is a version key: rows0, then rows1 after the next setRows. A plain rebuild
            // returns the same key, which is the condition under which the analytics test expects
            // the holdings memo not to be built again.
            return ShellAssetRows{QStringLiteral("rows") + QString::number(rowsVersion), rows};
        };
        options.loadHomeChartPoints = [this](CorvaneRedesignShell&) {
            // Counted before any gate is waited on, so a test can see that a load has begun while
            // it is still held open.
            ++chartLoads;
            std::optional<Gate> gate;
            // Each gate holds up one load, in list order; with the list empty, the points come
            // back without a wait.
            if (!chartGates.isEmpty()) gate = chartGates.takeFirst();
            return gatedPoints(chartPoints, std::move(gate));
        };
        CorvaneRedesignShell& s = makeShell(options, size);
        // Lets the start-up loads finish first, so that none of them lands in the middle of a
        // test. They may already have raised the counters, which is why tests compare against a
        // count taken beforehand.
        settleStartup();
        return s;
    }
    void setRows(QList<ShellAsset> next)
    {
        rows = std::move(next);
        // Must change before the rebuild, or the shell would be handed new rows under the old key.
        ++rowsVersion;
        shell().rebuild();
        spinFor(5ms);
    }
    // Looked up on every call, since makeHome replaces the window and its shell; a pointer kept
    // from an earlier loop pass would dangle.
    HomeScreen& home() { return *shell().findChild<HomeScreen*>(); }
    WalletProviderTestAccess access() { return WalletProviderTestAccess{*wallet}; }
    void click(QWidget* w)
    {
        // A failed ASSERT leaves just this helper, so the calling test carries on without the
        // click having happened.
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        spinFor(10ms);
    }
    void wheelUpAtTop()
    {
        QWidget* viewport = home().scrollArea()->viewport();
        const QPointF at(viewport->width() / 2.0, 40);
        // An angle delta of 120 is one wheel notch, and positive means up. With the view already
        // at its top there is nothing to scroll, so the notch acts as a pull to refresh.
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    /// The colour the widget's text or line is drawn in, as the window shows it.
    QColor inkOf(QWidget* w)
    {
        // Grabs the whole host rather than the widget alone, so the colour is measured with the
        // card and anything lying over it included.
        const QImage image = host->grab().toImage();
        return strongestInk(image, rectIn(w, host.get()));
    }

    QList<ShellAsset> rows;
    int rowsVersion = 0;
    QList<double> chartPoints{90, 95, 100};
    QList<Gate> chartGates;
    int chartLoads = 0;
};

TEST_F(HomeScreenTest, HeadlineRulesAndTheirStatusLines)
{
    ShellAsset estimate = row(QStringLiteral("USDX"), 12.5);
    estimate.isStablecoinEstimate = true;
    struct Case {
        const char* name;
        QList<ShellAsset> rows;
        QString currency;
        bool hidden;
        bool showFiat;
        std::optional<double> scrub;
        WalletDataState state;
        QString headline;
        QString unpricedChip;
        bool chartEmpty;
    };
    // The cases fix the order of precedence: hidden first, then fiat off, then the scrubbed value,
    // then the total. The first row sets hidden, fiat off, a scrub of 42 and euros all at once and
    // must still show the dollar mask.
    const QList<Case> cases{
        {"hidden beats fiat off and scrubbing, whatever the currency", {row("ETH", 1234.5)}, "eur", true, false, 42.0,
         WalletDataState::loaded, QStringLiteral("$••••••"), {}, false},
        {"fiat off", {row("ETH", 1234.5)}, "usd", false, false, std::nullopt, WalletDataState::loaded,
         QStringLiteral("••••"), {}, false},
        {"scrubbing shows the scrubbed value with the estimate mark", {estimate}, "eur", false, true, 10.0,
         WalletDataState::loaded, QStringLiteral("~€10.00"), {}, false},
        {"the total in the wallet's currency", {row("ETH", 1234.5)}, "gbp", false, true, std::nullopt,
         WalletDataState::loaded, QStringLiteral("£1,234.50"), {}, false},
        {"total 0 with one unpriced token", {row("ETH", 0, 0), row("ZZZ", 0, 5, false)}, "usd", false, true,
         std::nullopt, WalletDataState::loaded, QStringLiteral("—"), QStringLiteral("+ 1 unpriced"), true},
        {"offline with no price ever and nothing held", {}, "usd", false, true, std::nullopt,
         WalletDataState::networkError, QStringLiteral("—"), {}, true},
    };
    // One shell serves all cases, so each pass has to set every input again, including ending a
    // scrub left by the case before.
    makeHome();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        access().setFiatCurrencyCode(c.currency);
        access().setDataState(c.state);
        // Despite its name this takes the wanted value, and it is awaited so that the setting is
        // in place before the rows are rebuilt.
        await(graph->settingsProvider().toggleShowFiat(c.showFiat));
        // This call flips the state, so it is made just when the current state differs from the
        // wanted one.
        if (shell().balanceHidden() != c.hidden) shell().toggleBalanceHidden();
        setRows(c.rows);
        if (c.scrub) shell().scrubChart(*c.scrub);
        else shell().endChartScrub();
        spinFor(5ms);
        EXPECT_EQ(home().headline()->text(), c.headline);
        EXPECT_TRUE(home().headline()->isVisible());
        EXPECT_EQ(home().unpricedChipText(), c.unpricedChip);
        EXPECT_EQ(home().unpricedChip()->isVisible(), !c.unpricedChip.isEmpty());
        EXPECT_EQ(home().chartEmptyText()->isVisible(), c.chartEmpty);
        if (c.chartEmpty) {
            EXPECT_EQ(home().chartEmptyText()->text(), QStringLiteral("Add assets to see your portfolio performance."));
        }
        EXPECT_EQ(home().offlinePillText(), c.state == WalletDataState::networkError ? QStringLiteral("Offline") : QString());
    }
    // The headline is drawn in white on the card.
    EXPECT_LT(colourDistance(inkOf(home().headline()), Qt::white), 40);
}

TEST_F(HomeScreenTest, PriceStatusRefreshAgeAndPartialPill)
{
    makeHome();
    setRows({row("ETH", 100)});
    // Nothing loaded yet and no attempt: still loading; after a failed attempt: unavailable.
    access().setLastPriceUpdate(std::nullopt, std::nullopt);
    access().setLastPriceAttempt(std::nullopt);
    shell().rebuild();
    EXPECT_EQ(home().priceStatus()->text(), QStringLiteral("Loading prices…"));
    access().setLastPriceAttempt(clock->now());
    shell().rebuild();
    EXPECT_EQ(home().priceStatus()->text(), QStringLiteral("Price data unavailable"));
    EXPECT_EQ(home().priceStatus()->textStyle().color, QColor::fromRgba(WalletUiColors::warning));
    // The update time is given on both the wall clock and the monotonic clock, so both are moved
    // back by the same two minutes: 120 s and 120000 ms.
    access().setLastPriceUpdate(clock->now().addSecs(-120), clock->monotonicMs() - 120000);
    shell().rebuild();
    EXPECT_EQ(home().priceStatus()->text(), QStringLiteral("2m ago"));
    EXPECT_EQ(home().priceStatus()->textStyle().color, QColor::fromRgba(WalletUiColors::muted));

    struct Age {
        qint64 ms;
        QString label;
        QRgb colour;
    };
    // The two ages sit either side of the ten-minute limit. 599000 ms is one second short, reads
    // 9m and stays muted; exactly 600000 ms already takes the warning colour.
    for (const Age& a : {Age{599000, QStringLiteral("Updated 9m ago"), WalletUiColors::muted},
                         Age{600000, QStringLiteral("Updated 10m ago"), WalletUiColors::warning}}) {
        SCOPED_TRACE(a.label.toStdString());
        shell().setLastUpdatedAt(clock->now().addMSecs(-a.ms));
        shell().rebuild();
        spinFor(5ms);
        EXPECT_EQ(home().refreshLabel(), a.label);
        EXPECT_EQ(home().refreshLabelColor(), QColor::fromRgba(a.colour));
        EXPECT_LT(colourDistance(inkOf(home().refreshLine()), QColor::fromRgba(a.colour)), 40);
    }

    access().setDataState(WalletDataState::partialError);
    shell().rebuild();
    spinFor(5ms);
    EXPECT_EQ(home().offlinePillText(), QStringLiteral("Some data unavailable"));
    // Tapping the pill forces a reload.
    const qsizetype before = refreshes.size();
    click(home().offlinePill());
    ASSERT_EQ(refreshes.size(), before + 1);
    // The list records the `quick` argument of each refresh, so false means that the tap asked for
    // the full load.
    EXPECT_FALSE(refreshes.last());
}

TEST_F(HomeScreenTest, LoadingReplacesOnlyTheHeadline)
{
    makeHome();
    // The unpriced row is there to give the chip something to show, so that its visibility during
    // loading can be checked.
    setRows({row("ETH", 100), row("ZZZ", 0, 3, false)});
    access().setDataState(WalletDataState::loading);
    shell().rebuild();
    spinFor(5ms);
    EXPECT_FALSE(home().headline()->isVisible());
    ASSERT_TRUE(home().headlinePlaceholder()->isVisible());
    EXPECT_EQ(home().headlinePlaceholder()->size(), QSize(220, 36));
    EXPECT_TRUE(home().priceStatus()->isVisible());
    EXPECT_TRUE(home().unpricedChip()->isVisible());
    EXPECT_TRUE(home().chartBox()->isVisible());
}

TEST_F(HomeScreenTest, ChartAreaForEachSeries)
{
    struct Case {
        const char* name;
        QList<double> points;
        HomeScreen::ChartState state;
        QString pill;
        QRgb line;
    };
    // The pill compares the first point with the current total of 100, not with the last point.
    // For {80, 90} that is 100 - 80 = 20, and 20 / 80 = 25%; for {125, 110} it is -25, and -25 /
    // 125 = -20%. A zero change keeps the success colour and drops the amount.
    const QList<Case> cases{
        {"one point", {100}, HomeScreen::ChartState::noData, {}, 0},
        {"first point equals the total", {100, 120, 100}, HomeScreen::ChartState::chart, QStringLiteral("0.00%"),
         WalletUiColors::success},
        {"a rise", {80, 90}, HomeScreen::ChartState::chart, QStringLiteral("+$20.00 +25.00%"), WalletUiColors::success},
        {"a fall", {125, 110}, HomeScreen::ChartState::chart, QStringLiteral("-$25.00 -20.00%"), WalletUiColors::error},
    };
    for (int width : {720, 900, 1280}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            chartPoints = c.points;
            makeHome({width, 860});
            setRows({row("ETH", 100)});
            // Choosing the range already selected still starts a load, so the series is fetched
            // again with the new rows in place.
            shell().selectChartRange(shell().chartRange());
            spinFor(10ms);
            EXPECT_EQ(home().chartState(), c.state);
            DeltaPill* pill = home().deltaPill();
            // There is no pill object at all without a usable series, so null is read as the empty
            // text of the case.
            EXPECT_EQ(pill ? pill->text() : QString(), c.pill);
            EXPECT_EQ(home().chartBox()->height(), 160);
            EXPECT_TRUE(rectIn(home().portfolioCard(), host.get()).contains(rectIn(home().chartBox(), host.get())));
            if (c.state == HomeScreen::ChartState::chart) {
                EXPECT_EQ(home().chart()->options().color, QColor::fromRgba(c.line));
                EXPECT_LT(colourDistance(inkOf(home().chart()), QColor::fromRgba(c.line)), 60);
            }
        }
    }
}

TEST_F(HomeScreenTest, ChartLoadsBehindAPlaceholderAndChipsStoreTheRange)
{
    makeHome();
    setRows({row("ETH", 100)});
    Gate chartGate;
    // The list gets a copy, but copies of a Gate share one signal, so opening the local one
    // releases the load that took the copy.
    chartGates = {chartGate};
    const int loads = chartLoads;
    click(home().rangeChips()[2]);
    EXPECT_EQ(chartLoads, loads + 1);
    EXPECT_EQ(shell().chartRange(), ChartRange::m1);
    EXPECT_EQ(prefs->getString(QStringLiteral("portfolio.chart.range")), std::optional<QString>(QStringLiteral("m1")));
    EXPECT_EQ(home().chartState(), HomeScreen::ChartState::loading);
    EXPECT_EQ(home().deltaPill(), nullptr);
    // A gate is a signal and not a flag: opened before the load waits on it, it would be missed
    // and the load would hang. The count and state checks above show that the load is already
    // waiting.
    chartGate.open();
    spinFor(10ms);
    // The series that resolved after the wait reaches the chart with all its points.
    EXPECT_EQ(home().chartState(), HomeScreen::ChartState::chart);
    // The placeholder is hidden after the load rather than deleted, so it can still be found here.
    EXPECT_FALSE(home().chartBox()->findChild<ShimmerSkeleton*>()->isVisible());
    spinFor(250ms);
    EXPECT_TRUE(home().rangeChips()[2]->isSelected());
    EXPECT_FALSE(home().rangeChips()[1]->isSelected());
    // The selected chip is brand-filled.
    EXPECT_LT(colourDistance(dominantColour(host->grab().toImage(), rectIn(home().rangeChips()[2], host.get()).adjusted(8, 4, -8, -4)),
                             WalletUiColors::primary()),
              40);
    // The current range's chip reloads all the same.
    click(home().rangeChips()[2]);
    // No gate is left in the list, so this load finishes within the short spin inside click and
    // the chart is back at once.
    EXPECT_EQ(chartLoads, loads + 2);
    EXPECT_EQ(home().chartState(), HomeScreen::ChartState::chart);

    click(home().eyeButton());
    EXPECT_EQ(prefs->getBool(QStringLiteral("portfolio.balance_hidden")), std::optional<bool>(true));
    EXPECT_EQ(home().headline()->text(), QStringLiteral("$••••••"));
    // Has to be read soon after the click, while the change of text is still fading; a longer wait
    // before it would let the fade end.
    EXPECT_TRUE(home().headline()->isFading());
}

TEST_F(HomeScreenTest, HoverScrubsTheHeadlineAndLeavingEndsIt)
{
    chartPoints = {50, 75, 100};
    makeHome();
    setRows({row("ETH", 100)});
    shell().selectChartRange(ChartRange::w1);
    spinFor(10ms);
    PortfolioChart* chart = home().chart();
    ASSERT_TRUE(chart->isVisible());
    // Five pixels from the left edge falls on the first point, so the headline shows 50 instead of
    // the total of 100.
    QTest::mouseMove(chart, QPoint(5, chart->height() / 2));
    spinFor(5ms);
    EXPECT_TRUE(shell().chartTouchActive());
    EXPECT_EQ(home().headline()->text(), QStringLiteral("$50.00"));
    // The leave event is sent by hand, so the end of the scrub does not depend on where the real
    // pointer is.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(chart, &leave);
    spinFor(5ms);
    EXPECT_FALSE(shell().chartTouchActive());
    EXPECT_EQ(home().headline()->text(), QStringLiteral("$100.00"));
}

TEST_F(HomeScreenTest, AnalyticsCardOnlyWhileNoLoadRuns)
{
    makeHome();
    setRows({row("ETH", 100), row("BTC", 50)});
    PortfolioAnalyticsCard* card = home().analyticsCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->snapshots().size(), 2);
    const int builds = shell().holdingsMemoBuildCount();
    shell().rebuild();
    EXPECT_EQ(shell().holdingsMemoBuildCount(), builds);
    // The same pointer means that a rebuild with unchanged rows keeps the card instead of making a
    // new one.
    EXPECT_EQ(home().analyticsCard(), card);

    // A pull with the rows on screen: the card goes while the load runs and comes back.
    Gate refreshGate;
    refreshGates = {refreshGate};
    wheelUpAtTop();
    spinFor(10ms);
    EXPECT_TRUE(home().pullToRefresh()->isRefreshing());
    EXPECT_TRUE(home().pullToRefresh()->indicator()->isVisible());
    EXPECT_EQ(home().analyticsCard(), nullptr);
    EXPECT_FALSE(refreshes.last());
    refreshGate.open();
    spinFor(20ms);
    EXPECT_FALSE(home().pullToRefresh()->isRefreshing());
    EXPECT_FALSE(home().pullToRefresh()->indicator()->isVisible());
    // Compared with null and not with `card`: the card was taken away during the load, so the
    // earlier pointer must not be used from here on.
    EXPECT_NE(home().analyticsCard(), nullptr);
}

TEST_F(HomeScreenTest, SearchOpensEmptyAndClosingDropsTheFilter)
{
    makeHome();
    setRows({row("ETH", 100), row("BTC", 50)});
    click(home().searchButton());
    spinFor(300ms);
    ASSERT_TRUE(home().searchField()->isVisible());
    EXPECT_FALSE(home().walletChip()->isVisible());
    // Lower-case "bt" has to find BTC, so the filter ignores case; ETH does not contain it and
    // drops out, leaving one row.
    QTest::keyClicks(home().searchField(), QStringLiteral("bt"));
    spinFor(5ms);
    EXPECT_EQ(shell().homeSearchText(), QStringLiteral("bt"));
    EXPECT_EQ(shell().visibleAssets().size(), 1);
    click(home().closeSearchButton());
    spinFor(300ms);
    EXPECT_TRUE(shell().homeSearchText().isEmpty());
    EXPECT_EQ(shell().visibleAssets().size(), 2);
    EXPECT_TRUE(home().walletChip()->isVisible());
    // A text left in the field before opening is cleared.
    home().searchField()->setText(QStringLiteral("old"));
    click(home().searchButton());
    EXPECT_TRUE(home().searchField()->text().isEmpty());
}

TEST_F(HomeScreenTest, CampaignBannerFollowsOnlyAChangedList)
{
    makeHome();
    auto model = std::make_shared<AdminConfigModel>(graph->adminConfigProvider().config());
    CampaignConfig promo;
    promo.id = QStringLiteral("spring");
    promo.name = QStringLiteral("Spring");
    promo.description = QStringLiteral("Lower fees all week");
    model->campaigns = {promo};
    graph->adminConfigProvider().applyConfig(model);
    spinFor(5ms);
    // Taken after the first list has arrived, so the checks below count just what the later
    // configs cause.
    const int updates = home().campaignUpdateCount();
    EXPECT_EQ(home().campaignBanner()->campaigns().size(), 1);

    // A new object with an equal campaign list: the banner must compare the contents, as the
    // pointer differs although the campaigns do not. The announcement changes too, which shows
    // that the config itself did get through.
    auto same = std::make_shared<AdminConfigModel>(*model);
    same->announcementBanner = QStringLiteral("Maintenance tonight");
    graph->adminConfigProvider().applyConfig(same);
    spinFor(5ms);
    EXPECT_EQ(home().campaignUpdateCount(), updates);
    EXPECT_EQ(home().announcementBanner()->message(), std::optional<QString>(QStringLiteral("Maintenance tonight")));

    auto changed = std::make_shared<AdminConfigModel>(*same);
    // Id and name stay the same, so the comparison has to cover the description as well to notice
    // this change.
    changed->campaigns[0].description = QStringLiteral("Lower fees all month");
    graph->adminConfigProvider().applyConfig(changed);
    spinFor(5ms);
    EXPECT_EQ(home().campaignUpdateCount(), updates + 1);
}

TEST_F(HomeScreenTest, HeaderChipAndActionsAtThreeWidths)
{
    for (int width : {720, 900, 1280}) {
        SCOPED_TRACE(width);
        // A new shell for each width, because the last step of the loop leaves the shell on the
        // settings tab.
        makeHome({width, 860});
        access().setWatchOnly(false);
        access().setAccountIndex(0);
        shell().rebuild();
        EXPECT_EQ(home().walletChipLabel(), QStringLiteral("Wallet 1"));
        access().setWatchOnly(true);
        shell().rebuild();
        EXPECT_EQ(home().walletChipLabel(), QStringLiteral("Watch Only"));
        access().setWatchOnly(false);
        const QRect column = rectIn(shell().contentColumn(), host.get());
        const QRect chip = rectIn(home().walletChip(), host.get());
        const QRect settings = rectIn(home().settingsButton(), host.get());
        EXPECT_TRUE(column.contains(chip));
        EXPECT_TRUE(column.contains(settings));
        EXPECT_LT(chip.right(), rectIn(home().searchButton(), host.get()).left());
        // The three main actions share the row equally.
        const QList<ActionTile*>& actions = home().actionTiles();
        ASSERT_EQ(actions.size(), 3);
        // One pixel of difference is allowed, since a row width that does not divide evenly by
        // three leaves a remainder.
        EXPECT_LE(std::abs(actions[0]->width() - actions[2]->width()), 1);
        EXPECT_EQ(home().secondaryTiles().size(), 3);
        click(home().settingsButton());
        EXPECT_EQ(shell().activeTab(), QStringLiteral("settings"));
    }
}

TEST_F(HomeScreenTest, PicturesOfTheHomeTab)
{
    ShellAsset falling = row("SOL", 40);
    falling.change24h = -6;
    struct Shot {
        const char* name;
        QList<ShellAsset> rows;
        QList<double> points;
        WalletDataState state;
        bool hidden;
        bool showFiat;
        std::optional<double> scrub;
        bool search;
    };
    // The series are chosen against the row totals: home_loss starts at 60 with 40 held, a fall of
    // 20, while home_neutral_pill starts at exactly its total of 100 and shows no change.
    const QList<Shot> shots{
        {"home_loading", {row("ETH", 100)}, {90, 100}, WalletDataState::loading, false, true, {}, false},
        {"home_gain", {row("ETH", 100), row("BTC", 50)}, {120, 130, 150}, WalletDataState::loaded, false, true, {}, false},
        {"home_loss", {falling}, {60, 50, 40}, WalletDataState::loaded, false, true, {}, false},
        {"home_hidden_balance", {row("ETH", 100)}, {90, 100}, WalletDataState::loaded, true, true, {}, false},
        {"home_offline_pill", {row("ETH", 100)}, {90, 100}, WalletDataState::networkError, false, true, {}, false},
        {"home_partial_pill", {row("ETH", 100)}, {90, 100}, WalletDataState::partialError, false, true, {}, false},
        {"home_dash_unpriced", {row("ZZZ", 0, 5, false)}, {}, WalletDataState::loaded, false, true, {}, false},
        {"home_search_open", {row("ETH", 100)}, {90, 100}, WalletDataState::loaded, false, true, {}, true},
        {"home_scrubbing", {row("ETH", 100)}, {90, 95, 100}, WalletDataState::loaded, false, true, 95.0, false},
        {"home_fiat_off", {row("ETH", 100), falling}, {90, 100}, WalletDataState::loaded, false, false, {}, false},
        {"home_neutral_pill", {row("ETH", 100)}, {100, 104, 100}, WalletDataState::loaded, false, true, {}, false},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        chartPoints = shot.points;
        makeHome({900, 1400});
        await(graph->settingsProvider().toggleShowFiat(shot.showFiat));
        access().setDataState(shot.state);
        setRows(shot.rows);
        // The hidden choice is stored, so a new shell may start with the one from the shot before.
        // Comparing first gives the wanted state either way.
        if (shell().balanceHidden() != shot.hidden) shell().toggleBalanceHidden();
        shell().selectChartRange(ChartRange::w1);
        spinFor(10ms);
        // Scrubbing and search come after the load has had time to finish, so they act on the
        // shot's own series and rows.
        if (shot.scrub) shell().scrubChart(*shot.scrub);
        if (shot.search) click(home().searchButton());
        spinFor(300ms);
        const QImage image = savePicture(*host, QString::fromLatin1(shot.name));
        // Checks just that a picture was produced; its content is not compared with a reference
        // here.
        EXPECT_FALSE(image.isNull());
    }
}

} // namespace
} // namespace corvane::test
