// The insights dashboard over real wallet state and an insights state seeded with records:
// the hero before the first computation, the signal cap and filters, the allocation items
// and bar weights, the heatmap tiles and their colours, the tax section, the section scroll,
// the pull, the openers of the detail pages, plain-text records, in-place updates, the
// pictures, and the dashboard as the running program reaches it from the bottom bar.
#include "features/premium/screens/insights_screen.h"

#include "core/premium/premium_insights_service.h"
#include "features/premium/insights_screens_registration.h"
#include "features/premium/screens/portfolio_brain_screen.h"
#include "features/premium/screens/smart_alerts_screen.h"
#include "features/premium/screens/tax_reports_screen.h"
#include "features/premium/screens/whale_tracker_screen.h"
#include "features/premium/widgets/insight_blocks.h"
#include "features/premium/widgets/insight_visuals.h"
#include "features/redesign/shell_bottom_bar.h"
#include "features/redesign/shell_fallback_screens.h"
#include "state/premium_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/pull_to_refresh.h"

#include "support/drawn_layout_check.h"
#include "support/premium_provider_test_access.h"
#include "support/wallet_provider_prices_test_access.h"
#include "ui/home_shell_fixture.h"

#include <QScrollBar>
#include <QTest>

namespace corvane::test {
namespace {

using insights_view::SignalFilter;
using Section = InsightsScreen::Section;

/// Whether `text` is drawn under `root`: a shown label, or a painted text block or tag, with
/// a size.
bool draws(const QWidget* root, const QString& text)
{
    // The search covers the descendants of the root, not the root itself. Visibility here means
    // shown along with its parents, so a widget scrolled out of the viewport still counts as
    // drawn.
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
        // A label is compared by its raw text, markup characters included, and never by its
        // accessible name. Painted blocks have no text property to read, so the two known kinds
        // are matched by the accessible name instead.
        if (auto* l = qobject_cast<const QLabel*>(w)) {
            if (l->text() == text) return true;
        } else if (w->accessibleName() == text && (dynamic_cast<const insight_blocks::ClampedText*>(w) ||
                                                   dynamic_cast<const insight_blocks::Tag*>(w))) {
            return true;
        }
    }
    return false;
}

// The balance is one whole token (10^18 base units at 18 decimals), so the price is also the value
// of the holding: priced("aaa", 60) is worth 60 dollars. With funded false the balance is zero and
// the price stays set.
TokenModel priced(const QString& symbol, double usd, std::optional<double> change = std::nullopt, bool funded = true)
{
    // The address is derived from the symbol's hash in hex, padded with zeros on the left to 40
    // digits. The same symbol therefore gets the same address within a run, and different symbols
    // get different ones unless their hashes collide.
    return TokenModel{.address = QStringLiteral("0x") + QString::number(qHash(symbol), 16).rightJustified(40, u'0'),
                      .symbol = symbol,
                      .name = symbol,
                      .decimals = 18,
                      .balance = funded ? BigInt(1'000'000'000'000'000'000LL) : BigInt(0),
                      .priceUsd = usd,
                      .priceChange24h = change};
}

// Adds to the shell fixture an insights state that the tests own and seed directly, and helpers
// that open the dashboard on a navigator of its own. The usual order is to seed the records, call
// open(), check, and drop the host before opening again.
class InsightsScreenTest : public HomeShellTest {
protected:
    void SetUp() override
    {
        HomeShellTest::SetUp();
        ScreenRegistry::resetForTesting();
        registerInsightsScreens(ScreenRegistry::instance(), *graph);
        // This provider is separate from the one in the graph. The tests start only once its
        // bootstrap has ended, so that the start-up work cannot run in between the seeding and the
        // checks.
        premium = std::make_unique<PremiumProvider>();
        ASSERT_TRUE(spinUntil([&] { return !premium->isBootstrapping(); }));
    }
    void TearDown() override
    {
        // The host goes first because the screens inside it were built with raw pointers to the
        // provider and the wallet. The short spin lets pending events run while the provider still
        // exists; destroying the provider earlier would leave those screens with a dangling
        // pointer.
        host.reset();
        spinFor(5ms);
        premium.reset();
        HomeShellTest::TearDown();
    }

    // Counts back from the fixture's clock rather than the system time, so the age of a record
    // does not depend on when the test runs. Five minutes is 300,000 ms before the clock's present
    // value.
    QDateTime ago(qint64 minutes) const { return QDateTime::fromMSecsSinceEpoch(clock->nowMs() - minutes * 60'000).toLocalTime(); }
    SmartAlertItem alert(const QString& title, SmartAlertSeverity severity, qint64 minutesAgo = 5, QString symbol = QStringLiteral("ETH")) const
    {
        return SmartAlertItem{title, QStringLiteral("What moved, in one sentence."), QStringLiteral("Market"), severity, ago(minutesAgo),
                              std::move(symbol)};
    }
    // The id is the part a test keeps constant between two commits when it expects the same card
    // to survive. The time is fixed at 20 minutes ago, and the note is empty unless given.
    WhaleActivityItem whale(const QString& id, WhaleActivityImpact impact, QString note = {}) const
    {
        return WhaleActivityItem{id, QStringLiteral("Buy pressure on ETH"), QStringLiteral("Buys outpaced sells over the hour."),
                                 QStringLiteral("ETH"), QStringLiteral("$1.2M"), impact, ago(20), std::move(note)};
    }
    // The total is passed in and not summed from the tokens, so a case can leave part of it
    // unexplained: five tokens worth 99.6 against a total of 100. The notification comes last,
    // when both the total and the tokens are in place.
    void setHoldings(const QList<TokenModel>& tokens, double total)
    {
        WalletProviderPricesTestAccess{*wallet}.setPortfolio(total, 0);
        WalletProviderAssetsTestAccess{*wallet}.setTokens(tokens);
        WalletProviderTestAccess{*wallet}.notifyNow();
        spinFor(5ms);
    }
    // Replaces any earlier host, pushes the dashboard as a route and returns it laid out. The
    // pointer belongs to the widget tree under the host, so it is invalid after host.reset() or
    // another open(). Records seeded beforehand are there when the screen is built; later ones
    // arrive through notifications.
    InsightsScreen* open(QSize size = {900, 1100})
    {
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        // The builder captures copies of the two pointers, not the fixture, so it depends only on
        // the wallet and the provider outliving the host.
        WalletProvider* w = wallet;
        PremiumProvider* p = premium.get();
        host->navigator()->push(new WalletPageRoute([w, p] { return new InsightsScreen(w, p); }, QStringLiteral("InsightsScreen")));
        // An EXPECT is used because the ASSERT macros return without a value and so do not compile
        // in a function that returns a pointer.
        EXPECT_TRUE(spinUntil([&] { return host->findChild<InsightsScreen*>() != nullptr; }));
        InsightsScreen* screen = host->findChild<InsightsScreen*>();
        // The screen has durations of its own besides the navigator's animations. They are
        // shortened rather than set to zero, so the fade and the scroll still run but the waits on
        // them stay brief.
        screen->crossFadeMs = 20;
        screen->sectionScrollMs = 20;
        layOut();
        return screen;
    }
    // Handling one layout request can post another for a parent or a child, so a single pass may
    // leave nested layouts unfinished. Four passes let the sizes settle, and the spin then runs
    // what was queued on timers.
    void layOut()
    {
        for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        spinFor(10ms);
    }
    void click(QWidget* w)
    {
        // A failed ASSERT in a helper leaves only the helper, so the calling test goes on and
        // fails at its next check.
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        // The event is sent straight to the widget given, at its centre in its own coordinates. A
        // child lying over that point does not receive it.
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        spinFor(10ms);
    }
    QString topRoute() const { return host->navigator()->currentRoute()->name(); }

    std::unique_ptr<PremiumProvider> premium;
};

// The provider has finished its bootstrap but holds no computed insight, and the wallet has no
// seeded holdings, so every section has to fall back to its placeholder or empty state.
TEST_F(InsightsScreenTest, BeforeAnyComputationShowsTheNeutralDashboard)
{
    InsightsScreen* screen = open();
    EXPECT_EQ(screen->scoreLabel()->text(), QStringLiteral("62"));
    EXPECT_EQ(screen->scoreLabel()->textStyle().color, QColor::fromRgba(insight_visuals::kAmber));
    EXPECT_EQ(screen->gauge()->color(), QColor::fromRgba(insight_visuals::kAmber));
    // The gauge takes a fraction, so the placeholder score of 62 is expected as 0.62. The same
    // score is amber here, while 80 is green in the in-place update test.
    EXPECT_DOUBLE_EQ(screen->gauge()->progress(), 0.62);
    EXPECT_TRUE(draws(screen, QStringLiteral("Awaiting data")));
    // Seven segments for 62 and eight for 80 in the later test: counted in tenths, a started tenth
    // lights its segment. Rounding to the nearest would give six here.
    EXPECT_EQ(screen->litSegmentCount(), 7);
    EXPECT_TRUE(draws(screen, QStringLiteral("Add assets to activate live portfolio analysis")));
    EXPECT_EQ(screen->signalsCount()->text(), QStringLiteral("0"));
    EXPECT_EQ(screen->whaleCount()->text(), QStringLiteral("0"));
    EXPECT_TRUE(draws(screen, QStringLiteral("No signals")));
    EXPECT_TRUE(draws(screen, QStringLiteral("Monitoring is active")));
    EXPECT_FALSE(screen->showAllButton()->isVisible());
    EXPECT_TRUE(draws(screen, QStringLiteral("Scanning live market flows for your holdings…")));
    EXPECT_TRUE(draws(screen, QStringLiteral("No holdings to allocate yet")));
    EXPECT_TRUE(draws(screen, QStringLiteral("Fund wallet to see heatmap")));
    // The year is read from the service and not written out, so the expected texts hold in
    // whichever year the test runs.
    const QString year = QString::number(PremiumTaxReportsService::currentYear());
    EXPECT_TRUE(draws(screen, QStringLiteral("Tax ") + year));
    EXPECT_TRUE(draws(screen, QStringLiteral("No taxable events found for ") + year + QStringLiteral(". Add more assets or transactions.")));
    // The placeholder summary is not shown while no event counts.
    EXPECT_FALSE(screen->taxSummaryText()->isVisible());
    // The three direction chips stay on the page with a count of zero instead of disappearing.
    for (const QString& chip : {QStringLiteral("↑ 0 Bullish"), QStringLiteral("↓ 0 Bearish"), QStringLiteral("◉ 0 Monitor")})
        EXPECT_TRUE(draws(screen, chip)) << chip.toStdString();
}

TEST_F(InsightsScreenTest, SignalsShowAtMostThreeCardsAndFilterBySeverity)
{
    struct Case {
        int alerts;
        int cards;
        bool button;
    };
    // The cases lie on both sides of the cap: four alerts give three cards and the button, while
    // three fill the cap exactly and need no button.
    for (const Case& c : {Case{4, 3, true}, Case{3, 3, false}, Case{1, 1, false}}) {
        SCOPED_TRACE(c.alerts);
        QList<SmartAlertItem> alerts;
        // The severities alternate between info and critical, which shows that the unfiltered list
        // caps the cards without regard to severity.
        for (int i = 0; i < c.alerts; ++i)
            alerts.append(alert(QStringLiteral("Alert %1").arg(i), i % 2 ? SmartAlertSeverity::critical : SmartAlertSeverity::info));
        PremiumProviderTestAccess{*premium}.setAlerts(alerts);
        InsightsScreen* screen = open();
        EXPECT_EQ(screen->signalList()->count(), c.cards);
        EXPECT_EQ(screen->showAllButton()->isVisible(), c.button);
        if (c.button) {
            // The button states the number of alerts, four, and not the one card that is left out.
            EXPECT_EQ(screen->showAllButton()->text(), QStringLiteral("Show all 4 →"));
        }
        EXPECT_EQ(screen->signalsCount()->text(), QString::number(c.alerts));
        // Dropping the host ends this screen before the next turn seeds new alerts. The screen
        // pointer must not be used after this.
        host.reset();
    }

    // Watch without warnings: its empty state, and the tile still counts every alert.
    PremiumProviderTestAccess{*premium}.setAlerts({alert(QStringLiteral("Crash"), SmartAlertSeverity::critical),
                                                   alert(QStringLiteral("Note one"), SmartAlertSeverity::info, 7),
                                                   alert(QStringLiteral("Note two"), SmartAlertSeverity::info, 9)});
    InsightsScreen* screen = open();
    // Clearing the record first lets the next check compare the whole list, so an extra haptic
    // from the click would also fail.
    haptics->played.clear();
    click(screen->filterChip(SignalFilter::watch));
    EXPECT_EQ(haptics->played, QStringList{QStringLiteral("selection")});
    EXPECT_EQ(screen->filter(), SignalFilter::watch);
    // Changing the filter swaps the content through a cross-fade, so the cards are read only after
    // it has ended and the new rows have been laid out.
    ASSERT_TRUE(spinUntil([&] { return !screen->isCrossFading(); }));
    layOut();
    EXPECT_TRUE(draws(screen, QStringLiteral("No Watch signals")));
    EXPECT_TRUE(draws(screen, QStringLiteral("Try the All tab to see everything")));
    EXPECT_EQ(screen->signalsCount()->text(), QStringLiteral("3"));
    // Signal keeps the info alerts in their order.
    click(screen->filterChip(SignalFilter::signal));
    ASSERT_TRUE(spinUntil([&] { return !screen->isCrossFading(); }));
    layOut();
    // Of the three alerts two are info, so the filter drops "Crash" and leaves two rows. The count
    // is asserted first because the rows are then fetched by index.
    ASSERT_EQ(screen->signalList()->count(), 2);
    EXPECT_TRUE(draws(screen->signalList()->rowAt(0), QStringLiteral("Note one")));
    EXPECT_TRUE(draws(screen->signalList()->rowAt(1), QStringLiteral("Note two")));
    click(screen->filterChip(SignalFilter::critical));
    ASSERT_TRUE(spinUntil([&] { return !screen->isCrossFading(); }));
    layOut();
    EXPECT_EQ(screen->signalList()->count(), 1);
    EXPECT_TRUE(draws(screen, QStringLiteral("Crash")));
    EXPECT_TRUE(draws(screen, QStringLiteral("Critical")));
}

// Checks the list of holdings and the bar above the same data. The shares are dollar values
// against a total of 100, so they read directly as percentages.
TEST_F(InsightsScreenTest, AllocationItemsOtherAndBarWeights)
{
    struct Case {
        QString name;
        QList<double> shares;
        QStringList labels;
        QList<int> weights;
    };
    // A bar weight is the percentage times ten: 60 gives 600 and 4.6 gives 46. A share of 0.2
    // would give 2 but is raised to the floor of 10, so the weights need not add up to 1000. A
    // sixth holding of 1 percent is shown as "Other", while an unexplained rest of 0.4 gets no
    // item.
    const QList<Case> cases{
        {QStringLiteral("with other"), {60, 20, 10, 5, 4, 1}, {QStringLiteral("AAA"), QStringLiteral("BBB"), QStringLiteral("CCC"), QStringLiteral("DDD"), QStringLiteral("EEE"), QStringLiteral("Other")}, {600, 200, 100, 50, 40, 10}},
        {QStringLiteral("rest of 0.4"), {60, 20, 10, 5, 4.6}, {QStringLiteral("AAA"), QStringLiteral("BBB"), QStringLiteral("CCC"), QStringLiteral("DDD"), QStringLiteral("EEE")}, {600, 200, 100, 50, 46}},
        {QStringLiteral("tiny share"), {99.8, 0.2}, {QStringLiteral("AAA"), QStringLiteral("BBB")}, {998, 10}},
    };
    const QStringList symbols{QStringLiteral("aaa"), QStringLiteral("bbb"), QStringLiteral("ccc"), QStringLiteral("ddd"),
                              QStringLiteral("eee"), QStringLiteral("fff")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QList<TokenModel> tokens;
        // The symbols go in as lower case and the labels are expected in upper case, so the rows
        // are also checked for changing the case.
        for (int i = 0; i < c.shares.size(); ++i) tokens.append(priced(symbols[i], c.shares[i]));
        setHoldings(tokens, 100);
        InsightsScreen* screen = open();
        // The rows are fetched by index below, so a wrong count has to stop the test here.
        ASSERT_EQ(screen->allocationList()->count(), c.labels.size());
        QList<int> weights;
        for (const auto& [weight, colour] : screen->allocationSegments()) weights.append(weight);
        EXPECT_EQ(weights, c.weights);
        for (int i = 0; i < c.labels.size(); ++i) {
            QWidget* row = screen->allocationList()->rowAt(i);
            EXPECT_TRUE(draws(row, c.labels[i])) << i;
        }
        // Only the first case has six labels, and its last one is "Other". Its percentage and its
        // bar segment must share one colour, since the colour is what ties a row to its part of
        // the bar.
        if (c.labels.size() == 6) {
            QWidget* other = screen->allocationList()->rowAt(5);
            EXPECT_TRUE(draws(other, QStringLiteral("1.0%")));
            auto* percent = other->findChild<StyledLabel*>(QStringLiteral("allocationPercent"));
            EXPECT_EQ(percent->textStyle().color, QColor(0xFF, 0x4D, 0x6A));
            EXPECT_EQ(screen->allocationSegments().at(5).second, QColor(0xFF, 0x4D, 0x6A));
            EXPECT_EQ(screen->allocationSegments().at(0).second, WalletUiColors::primary());
        }
        EXPECT_FALSE(screen->allocationEmpty()->isVisible());
        host.reset();
    }
}

TEST_F(InsightsScreenTest, HeatmapTilesTheirFillsAndChangeTexts)
{
    // Twelve priced, funded tokens, one unpriced and one empty: nine tiles in order.
    QList<TokenModel> tokens{priced(QStringLiteral("nop"), 1, 3, false)};
    // The unfunded and the unpriced token stand at the front of the list. If either were let
    // through it would take one of the first tiles and shift every expectation after it.
    TokenModel unpriced = priced(QStringLiteral("unp"), 1);
    unpriced.priceUsd.reset();
    tokens.append(unpriced);
    // The values sit on and just beside the limits at 2 and 5 percent: 2.0 and 5.0 already belong
    // to the stronger band, -1.99 and 4.99 still to the weaker one. The last three only push the
    // count past nine.
    const QList<std::optional<double>> changes{2.0, -2.0, -1.99, 0.0, std::nullopt, -5.0, 5.0, 4.99, -7.5, 1, 1, 1};
    // Twelve holdings of 10 dollars each make up the total of 120 passed below.
    for (int i = 0; i < changes.size(); ++i) tokens.append(priced(QStringLiteral("t%1").arg(i), 10, changes[i]));
    setHoldings(tokens, 120);
    // The window is taller than usual so that the tiles lie inside the picture, where their pixels
    // are sampled.
    InsightsScreen* screen = open({900, 1800});
    // The caption counts the tiles shown, not the twelve holdings that qualify.
    EXPECT_EQ(screen->heatmapCount()->text(), QStringLiteral("9 assets"));
    const QList<QWidget*> tiles = screen->heatmapTiles();
    ASSERT_EQ(tiles.size(), 9);

    struct Expect {
        QString text;
        QRgb fill;
        QRgb textColour;
    };
    // The fill follows the size of the change and the text colour follows its sign, independently:
    // -1.99 has the neutral fill but red text. Zero and a missing change share the neutral fill
    // and grey text, and differ in showing "+0.00%" or a dash.
    const QList<Expect> expected{{QStringLiteral("+2.00%"), 0xFF052015, insight_visuals::kGreen},
                                 {QStringLiteral("-2.00%"), 0xFF1E1008, insight_visuals::kRed},
                                 {QStringLiteral("-1.99%"), 0xFF111B2E, insight_visuals::kRed},
                                 {QStringLiteral("+0.00%"), 0xFF111B2E, insight_visuals::kGrey},
                                 {QStringLiteral("—"), 0xFF111B2E, insight_visuals::kGrey},
                                 {QStringLiteral("-5.00%"), 0xFF2D0A0A, insight_visuals::kRed},
                                 {QStringLiteral("+5.00%"), 0xFF052A1A, insight_visuals::kGreen},
                                 {QStringLiteral("+4.99%"), 0xFF052015, insight_visuals::kGreen},
                                 {QStringLiteral("-7.50%"), 0xFF2D0A0A, insight_visuals::kRed}};
    // One picture of the whole host serves all tiles, which is why each tile's rectangle is mapped
    // into the host's coordinates before a pixel is read.
    const QImage picture = host->grab().toImage();
    for (int i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(i);
        auto* change = tiles[i]->findChild<StyledLabel*>(QStringLiteral("heatmapChange"));
        EXPECT_EQ(change->text(), expected[i].text);
        EXPECT_EQ(change->textStyle().color, QColor::fromRgba(expected[i].textColour));
        EXPECT_TRUE(draws(tiles[i], QStringLiteral("T%1").arg(i)));
        // The tile is drawn in its heat colour (a point clear of its texts).
        const QRect r = rectIn(tiles[i], host.get());
        EXPECT_LT(colourDistance(picture.pixelColor(r.left() + 4, r.top() + r.height() / 2), QColor::fromRgba(expected[i].fill)), 12);
    }
    haptics->played.clear();
    // A tile answers the click with a haptic but opens nothing, so the dashboard must still be the
    // top route.
    click(tiles[0]);
    EXPECT_EQ(haptics->played, QStringList{QStringLiteral("selection")});
    EXPECT_EQ(topRoute(), QStringLiteral("InsightsScreen"));
    // Tiles are 1.3 times as wide as high, three to a row.
    EXPECT_NEAR(double(tiles[0]->width()) / tiles[0]->height(), 1.3, 0.05);
    EXPECT_EQ(tiles[1]->y(), tiles[0]->y());
    // QRect::bottom() is the last row inside the rectangle, y + height - 1. Being more than 3
    // beyond it means at least 3 clear pixels between the two rows of tiles.
    EXPECT_GT(tiles[3]->y(), tiles[0]->geometry().bottom() + 3);
    EXPECT_EQ(tiles[3]->x(), tiles[0]->x());
}

TEST_F(InsightsScreenTest, TheTaxSectionShowsTheLineOrTheSummaryByEventCount)
{
    struct Case {
        int events;
        bool line;
        bool summary;
    };
    // Both cases carry the same summary text, so the event count alone decides: with zero events
    // the text is held back and the line is drawn instead, and with three it is the other way
    // round.
    for (const Case& c : {Case{0, true, false}, Case{3, false, true}}) {
        SCOPED_TRACE(c.events);
        TaxSummary summary{.year = 2024, .countryCode = QStringLiteral("DE"), .eventCount = c.events,
                           .summaryText = QStringLiteral("Three confirmed transfers in 2024.")};
        PremiumProviderTestAccess{*premium}.setTaxSummary(summary);
        InsightsScreen* screen = open();
        EXPECT_EQ(screen->taxEventCount()->text(), QString::number(c.events));
        // The year in the line comes from the seeded summary, 2024, and not from the current year.
        EXPECT_EQ(draws(screen, QStringLiteral("No taxable events found for 2024. Add more assets or transactions.")), c.line);
        EXPECT_EQ(draws(screen, QStringLiteral("Three confirmed transfers in 2024.")), c.summary);
        // The cost basis notes do not depend on the count and are expected in both cases.
        EXPECT_TRUE(draws(screen, QStringLiteral("Needed")));
        EXPECT_TRUE(draws(screen, QStringLiteral("Detailed gains stay hidden until a real cost basis source is connected.")));
        host.reset();
    }
}

TEST_F(InsightsScreenTest, TheOpenersPushTheirPagesAndTheTilesScrollToTheirSections)
{
    QList<SmartAlertItem> alerts;
    // Five alerts exceed the cap of three, which is needed for the "show all" button to be visible
    // and clickable.
    for (int i = 0; i < 5; ++i) alerts.append(alert(QStringLiteral("Alert %1").arg(i), SmartAlertSeverity::warning));
    PremiumProviderTestAccess{*premium}.commit(std::nullopt, alerts,
                                               {whale(QStringLiteral("w1"), WhaleActivityImpact::bullish),
                                                whale(QStringLiteral("w2"), WhaleActivityImpact::bearish)});
    // A low window makes the page longer than its view, so the counter tiles have somewhere to
    // scroll to.
    InsightsScreen* screen = open({720, 700});

    struct Opener {
        QString name;
        std::function<QWidget*()> control;
        QString route;
    };
    // The controls are held as functions and looked up on their turn, after the earlier pages have
    // been opened and closed, and not all at once before the loop.
    const QList<Opener> openers{
        {QStringLiteral("hero"), [&] { return static_cast<QWidget*>(screen->hero()); }, QStringLiteral("PortfolioBrainScreen")},
        {QStringLiteral("see all"), [&] { return static_cast<QWidget*>(screen->seeAllLink()); }, QStringLiteral("SmartAlertsScreen")},
        {QStringLiteral("show all"), [&] { return static_cast<QWidget*>(screen->showAllButton()); }, QStringLiteral("SmartAlertsScreen")},
        {QStringLiteral("tracker"), [&] { return static_cast<QWidget*>(screen->trackerLink()); }, QStringLiteral("WhaleTrackerScreen")},
        {QStringLiteral("reports"), [&] { return static_cast<QWidget*>(screen->reportsLink()); }, QStringLiteral("TaxReportsScreen")},
    };
    for (const Opener& o : openers) {
        SCOPED_TRACE(o.name.toStdString());
        QWidget* control = o.control();
        screen->scrollArea()->ensureWidgetVisible(control, 0, 40);
        layOut();
        haptics->played.clear();
        click(control);
        ASSERT_TRUE(spinUntil([&] { return topRoute() == o.route; }));
        // The hero's record is checked for containing "light" and not for equality, so other
        // haptics on the way are allowed.
        if (o.name == QLatin1String("hero")) {
            EXPECT_TRUE(haptics->played.contains(QStringLiteral("light")));
        }
        // Each opener starts from the dashboard, so the pushed page is removed and the route is
        // awaited before the next control is touched.
        host->navigator()->pop();
        ASSERT_TRUE(spinUntil([&] { return topRoute() == QLatin1String("InsightsScreen"); }));
        layOut();
    }

    // A counter tile brings its section's top to the top of the view.
    QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
    // Starting at the top makes the later position a result of the click. The openers above left
    // the view scrolled.
    bar->setValue(0);
    haptics->played.clear();
    click(screen->whaleTile());
    EXPECT_EQ(haptics->played, (QStringList{QStringLiteral("light"), QStringLiteral("selection")}));
    ASSERT_TRUE(spinUntil([&] { return !screen->isScrolling(); }));
    // The position is taken relative to the scrolled content, so it stays the same wherever the
    // view currently is.
    const int whaleTop = screen->sectionWidget(Section::whaleFlow)->mapTo(screen->scrollArea()->widget(), QPoint(0, 0)).y();
    // A section near the end cannot reach the top of the view, because the bar stops at its
    // maximum. With a section top of 900 and a maximum of 700 the right value is 700.
    EXPECT_EQ(bar->value(), std::min(whaleTop, bar->maximum()));
    EXPECT_GT(bar->value(), 0);
    click(screen->signalsTile());
    ASSERT_TRUE(spinUntil([&] { return !screen->isScrolling(); }));
    // No clamp is applied here, so the signals section must lie high enough on the page to reach
    // the top of the view.
    EXPECT_EQ(bar->value(), screen->sectionWidget(Section::signals)->mapTo(screen->scrollArea()->widget(), QPoint(0, 0)).y());
}

TEST_F(InsightsScreenTest, ThePullRefreshesTheWalletThenForcesASync)
{
    setHoldings({priced(QStringLiteral("eth"), 2500, 1.5)}, 2500);
    InsightsScreen* screen = open();
    // A funded holding is not enough to leave the placeholder: the hero waits for a computed
    // insight, which the pull then brings.
    EXPECT_TRUE(draws(screen, QStringLiteral("Awaiting data")));
    const int before = premium->syncGeneration();
    auto pulling = screen->pull()->trigger();
    // The trigger returns a coroutine task, and waitFor runs the event loop until it finishes. The
    // checks after it therefore see the state left by the completed pull.
    QCoro::waitFor(std::move(pulling));
    EXPECT_GT(premium->syncGeneration(), before);
    ASSERT_TRUE(premium->insight().has_value());
    layOut();
    // The label is compared with the score the provider computed, so this test holds whatever the
    // scoring rules yield.
    EXPECT_EQ(screen->scoreLabel()->text(), QString::number(premium->insight()->healthScore.value));
    EXPECT_FALSE(draws(screen, QStringLiteral("Awaiting data")));
}

TEST_F(InsightsScreenTest, ANotificationUpdatesTheBuiltWidgetsInPlace)
{
    PremiumProviderTestAccess{*premium}.commit(std::nullopt, {alert(QStringLiteral("First"), SmartAlertSeverity::info)},
                                               {whale(QStringLiteral("w1"), WhaleActivityImpact::bullish)});
    InsightsScreen* screen = open();
    // The row widgets are remembered before the second commit and compared by address afterwards.
    // A rebuild would show the same texts, and only the addresses tell the difference.
    QWidget* card = screen->signalList()->rowAt(0);
    QWidget* whaleCard = screen->whaleList()->rowAt(0);
    AppCard* hero = screen->hero();
    PortfolioInsight insight;
    insight.healthScore.value = 80;
    insight.riskLevel = PortfolioRiskLevel::medium;
    insight.summary = QStringLiteral("Balanced.");
    // The alert changes its title while its row must stay the same widget, so a new title may not
    // lead to a new row. The whale record keeps its id and its card.
    PremiumProviderTestAccess{*premium}.commit(insight, {alert(QStringLiteral("Second"), SmartAlertSeverity::info)},
                                               {whale(QStringLiteral("w1"), WhaleActivityImpact::bullish)});
    layOut();
    EXPECT_EQ(screen->hero(), hero);
    EXPECT_EQ(screen->signalList()->rowAt(0), card);
    EXPECT_EQ(screen->whaleList()->rowAt(0), whaleCard);
    EXPECT_TRUE(draws(screen, QStringLiteral("Second")));
    EXPECT_TRUE(draws(screen, QStringLiteral("Medium Risk")));
    EXPECT_EQ(screen->litSegmentCount(), 8);
    EXPECT_EQ(screen->gauge()->color(), QColor::fromRgba(insight_visuals::kGreen));
}

TEST_F(InsightsScreenTest, RecordsFromMarketDataAreDrawnAsPlainText)
{
    const QString markup = QStringLiteral("<b>PWN</b>");
    WhaleActivityItem item = whale(QStringLiteral("w1"), WhaleActivityImpact::bearish, QStringLiteral("<img src=x>"));
    item.symbol = markup;
    item.valueLabel = QStringLiteral("<i>$1M</i>");
    PremiumProviderTestAccess{*premium}.commit(std::nullopt, {alert(markup, SmartAlertSeverity::critical, 1, markup)}, {item});
    setHoldings({priced(QStringLiteral("<u>x</u>"), 5, 1)}, 5);
    InsightsScreen* screen = open();
    // A QLabel left on Qt's default, AutoText, renders text that looks like markup as rich text.
    // Every label under the screen is checked, so one added later without the plain format fails
    // too.
    for (QLabel* label : screen->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
    EXPECT_TRUE(draws(screen, QStringLiteral("<b>")));          // the badge's first three characters
    EXPECT_TRUE(draws(screen, QStringLiteral("<i>$1M</i>")));
    // The token symbol is put in upper case as a whole, tags included, which shows that it is
    // treated as characters and not parsed.
    EXPECT_TRUE(draws(screen, QStringLiteral("<U>X</U>")));
    EXPECT_TRUE(draws(screen->signalList(), markup));
}

TEST_F(InsightsScreenTest, DrawsWholeAtEachWidth)
{
    PortfolioInsight insight;
    insight.healthScore.value = 71;
    insight.riskLevel = PortfolioRiskLevel::medium;
    insight.summary = QStringLiteral("Your portfolio leans on one holding; stable assets cushion about a fifth of it.");
    // The list covers the three severities, an alert without a symbol, and a fourth alert that
    // brings up the "show all" button.
    const QList<SmartAlertItem> alerts{alert(QStringLiteral("ETH fell 6% in 24h"), SmartAlertSeverity::critical),
                                       alert(QStringLiteral("Concentration above 60%"), SmartAlertSeverity::warning, 30),
                                       alert(QStringLiteral("Fresh liquidity on the lead market"), SmartAlertSeverity::info, 90, QString()),
                                       alert(QStringLiteral("One more"), SmartAlertSeverity::info, 120)};
    const QList<WhaleActivityItem> whales{whale(QStringLiteral("w1"), WhaleActivityImpact::bullish,
                                                QStringLiteral("Three wallets added within ten minutes of each other.")),
                                          whale(QStringLiteral("w2"), WhaleActivityImpact::bearish)};
    struct Content {
        QString name;
        bool filled;
    };
    for (const Content& content : {Content{QStringLiteral("filled"), true}, Content{QStringLiteral("empty"), false}}) {
        if (content.filled) {
            PremiumProviderTestAccess{*premium}.commit(insight, alerts, whales);
            PremiumProviderTestAccess{*premium}.setTaxSummary(TaxSummary{.year = PremiumTaxReportsService::currentYear(),
                                                                         .countryCode = QStringLiteral("US"), .eventCount = 4,
                                                                         .summaryText = QStringLiteral("4 confirmed transfers this year.")});
            // The values add up to the total of 1000, and the sixth holding, 2 percent, becomes
            // "Other". The changes cover strong and weak moves both ways, a flat one and a missing
            // one.
            setHoldings({priced(QStringLiteral("eth"), 600, 2.5), priced(QStringLiteral("usdc"), 200, 0), priced(QStringLiteral("sol"), 100, -3.2),
                         priced(QStringLiteral("link"), 50, -6), priced(QStringLiteral("arb"), 30, 7), priced(QStringLiteral("op"), 20)},
                        1000);
        } else {
            // The provider and the wallet live on from the filled turn, so each seeded part has to
            // be emptied explicitly.
            PremiumProviderTestAccess{*premium}.commit(std::nullopt, {}, {});
            PremiumProviderTestAccess{*premium}.setTaxSummary(TaxSummary{.year = PremiumTaxReportsService::currentYear(),
                                                                         .countryCode = QStringLiteral("US"), .summaryText = {}});
            setHoldings({}, 0);
        }
        for (const int width : {720, 900, 1280}) {
            SCOPED_TRACE((content.name + u' ' + QString::number(width)).toStdString());
            // The great height takes in much more of the page than a normal window would, for the
            // layout check as well as the picture. Only the width varies.
            InsightsScreen* screen = open(QSize(width, 2600));
            const QStringList problems = drawnLayoutProblems(host.get());
            EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
            const QImage picture = savePicture(*host, QStringLiteral("insights_%1_%2").arg(content.name).arg(width));
            // The selected chip is filled with the brand colour, the others are not.
            const QRect all = rectIn(screen->filterChip(SignalFilter::all), host.get());
            const QRect watch = rectIn(screen->filterChip(SignalFilter::watch), host.get());
            // The pixel is taken 8 from the chip's left edge at mid height, to read the fill
            // beside the caption. The limits of 20 and 60 leave a gap, so a half-tinted chip
            // passes neither check.
            EXPECT_LT(colourDistance(picture.pixelColor(all.left() + 8, all.center().y()), WalletUiColors::primary()), 20);
            EXPECT_GT(colourDistance(picture.pixelColor(watch.left() + 8, watch.center().y()), WalletUiColors::primary()), 60);
            host.reset();
            spinFor(5ms);
        }
    }
}

/// The registry and the provider graph as the program fills them; the shell as its root page.
class InsightsShellTest : public HomeShellTest {};

TEST_F(InsightsShellTest, TheBottomBarShowsTheDashboardAndItsHeroOpensTheBrain)
{
    // The registry is a single shared instance, so entries left by an earlier test are cleared
    // before the program's own registration fills it.
    ScreenRegistry::resetForTesting();
    registerLandedScreens(ScreenRegistry::instance(), *graph);
    ScreenRegistry& registry = ScreenRegistry::instance();
    for (const ScreenEntry<>* entry : {&registry.insightsScreen, &registry.taxReportsScreen, &registry.portfolioBrainScreen,
                                       &registry.smartAlertsScreen, &registry.whaleTrackerScreen})
        EXPECT_TRUE(entry->isRegistered()) << entry->name().toStdString();
    // The dashboard and the tax reports load as modules of their own before they are built.
    EXPECT_FALSE(registry.insightsScreen.isReady());
    EXPECT_TRUE(registry.portfolioBrainScreen.isReady());

    CorvaneRedesignShell& home = makeShell({}, {900, 1000});
    auto* bar = home.findChild<ShellBottomBar*>();
    ASSERT_NE(bar, nullptr);
    BottomBarTabItem* insights = bar->item(QStringLiteral("insights"));
    ASSERT_NE(insights, nullptr);
    QTest::mouseClick(insights, Qt::LeftButton, {}, insights->rect().center());
    InsightsScreen* screen = nullptr;
    // The screen appears only after its module has loaded, so the search is repeated until it
    // exists and is shown. The assignment inside the condition keeps the found pointer for the
    // rest of the test.
    ASSERT_TRUE(spinUntil([&] { return (screen = home.findChild<InsightsScreen*>()) && screen->isVisible(); }));
    // The loaded screen sits inside the wrapper that stood in for it during loading.
    EXPECT_NE(qobject_cast<DeferredInsightsScreen*>(screen->parentWidget()), nullptr);
    EXPECT_TRUE(draws(screen, QStringLiteral("Insights")));

    // It reads the graph's insights state.
    PremiumProvider* premium = graph->readAs<PremiumProvider>(ProviderGraph::Slot::premium);
    ASSERT_NE(premium, nullptr);
    // The alert is seeded only after the first sync has finished and the network is quiet. A sync
    // ending later could replace the seeded list and make the counts below unreliable.
    ASSERT_TRUE(spinUntil([&] { return !premium->isBootstrapping() && premium->syncGeneration() >= 1; }));
    ASSERT_TRUE(settleNetwork());
    PremiumProviderTestAccess{*premium}.setAlerts({SmartAlertItem{QStringLiteral("Graph alert"), QStringLiteral("Body"), QStringLiteral("Risk"),
                                                                  SmartAlertSeverity::warning, QDateTime::fromMSecsSinceEpoch(clock->nowMs()),
                                                                  QStringLiteral("ETH")}});
    // The screen is already built at this point, so the tile can reach 1 only by following the
    // provider's notification.
    EXPECT_TRUE(spinUntil([&] { return screen->signalsCount()->text() == QLatin1String("1"); }));

    QTest::mouseClick(screen->hero(), Qt::LeftButton, {}, screen->hero()->rect().center());
    ASSERT_TRUE(spinUntil([&] { return host->navigator()->currentRoute()->name() == QLatin1String("PortfolioBrainScreen"); }));
    EXPECT_TRUE(spinUntil([&] { return host->findChild<PortfolioBrainScreen*>() != nullptr; }));
    host->navigator()->pop();
    // The shell is the root page, so a depth of one means the pushed page is gone and the
    // dashboard can be clicked again.
    ASSERT_TRUE(spinUntil([&] { return host->navigator()->depth() == 1; }));
    QTest::mouseClick(screen->seeAllLink(), Qt::LeftButton, {}, screen->seeAllLink()->rect().center());
    ASSERT_TRUE(spinUntil([&] { return host->findChild<SmartAlertsScreen*>() != nullptr; }));
    SmartAlertsScreen* alerts = host->findChild<SmartAlertsScreen*>();
    // The alerts page shows the one record seeded through the graph's provider, so it reads the
    // same state as the dashboard.
    EXPECT_TRUE(spinUntil([&] { return alerts->alertList()->count() == 1; }));
}

} // namespace
} // namespace corvane::test
