// The portfolio brain and smart alerts pages over an insights state seeded with records: the
// placeholder before the first insight, the insight of an unfunded portfolio, concentration
// rows, the score bands on every part, the alert order and counts, the empty alerts card,
// following the state, and the pictures.
#include "features/premium/screens/portfolio_brain_screen.h"
#include "features/premium/screens/smart_alerts_screen.h"

#include "core/premium/premium_insights_service.h"
#include "features/premium/widgets/insight_blocks.h"
#include "features/premium/widgets/insight_visuals.h"
#include "state/premium_provider.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"

#include "support/drawn_layout_check.h"
#include "support/premium_provider_test_access.h"
#include "ui/ui_test_support.h"

#include <QLabel>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using insight_blocks::StatBox;

// Tells whether a descendant of `root` shows exactly this text; the root itself is not examined.
// Labels are matched by their text, the painted blocks by their accessible name.
bool draws(const QWidget* root, const QString& text)
{
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        // isVisible() is also false below a hidden ancestor, so text in a collapsed section does
        // not count. A widget of zero width or height passes for visible yet shows nothing, hence
        // the size test.
        if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
        // A label that does not match ends its own check here; its accessible name is not tried.
        if (auto* l = qobject_cast<const QLabel*>(w)) {
            if (l->text() == text) return true;
        } else if (w->accessibleName() == text && (dynamic_cast<const insight_blocks::ClampedText*>(w) ||
                                                   dynamic_cast<const insight_blocks::Tag*>(w))) {
            return true;
        }
    }
    return false;
}

// Holds one provider and one overlay host per test. Tests put records straight into the provider
// and read the result from the screen that open() returns.
class InsightDetailTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        premium = std::make_unique<PremiumProvider>();
        // The provider's own start has to be over before a test seeds it, or the two could
        // overlap. A failed assertion here keeps the test body from running.
        ASSERT_TRUE(spinUntil([&] { return !premium->isBootstrapping(); }));
    }
    void TearDown() override
    {
        // The screens hold a plain pointer to the provider, so the host goes first. The short spin
        // lets deletions that were posted finish while the provider still exists.
        host.reset();
        spinFor(5ms);
        premium.reset();
        UiTest::TearDown();
    }
    // Builds a fresh host, pushes the screen as a page and waits until it exists. Calling it again
    // replaces the host, so screen pointers from an earlier call must not be used afterwards.
    template <typename Screen>
    Screen* open(QSize size = {900, 1100})
    {
        host = std::make_unique<OverlayHost>();
        // With the host's and the navigator's animations both off, the page is checked and
        // pictured in its final place and not part-way through a transition.
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        // Copied to a local so that the route's builder captures the provider itself and not the
        // fixture.
        PremiumProvider* p = premium.get();
        host->navigator()->push(new WalletPageRoute([p] { return new Screen(p); }, QStringLiteral("detail")));
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a pointer. If the wait fails, that pointer is null.
        EXPECT_TRUE(spinUntil([&] { return host->findChild<Screen*>() != nullptr; }));
        layOut();
        return host->findChild<Screen*>();
    }
    void layOut()
    {
        // Laying out one level can post a new request for the level around it, so a single pass
        // may leave nested layouts unfinished.
        for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        spinFor(10ms);
    }
    // A local time on the test clock's current day. All alerts made with it share that date, so
    // hour and minute alone decide their order.
    QDateTime at(int hour, int minute) const
    {
        return QDateTime(QDate::fromJulianDay(QDateTime::fromMSecsSinceEpoch(clock->nowMs()).date().toJulianDay()), QTime(hour, minute));
    }
    static QString statValue(StatBox* box) { return box->valueLabel()->text(); }
    static QColor statColour(StatBox* box) { return box->valueLabel()->textStyle().color; }

    std::unique_ptr<PremiumProvider> premium;
    std::unique_ptr<OverlayHost> host;
};

// Separates having no insight from having the insight of an empty portfolio: the first shows the
// placeholder, the second a real score with its sections, even though no asset is held.
TEST_F(InsightDetailTest, TheBrainWaitsForTheFirstInsightThenShowsThatOfAnUnfundedPortfolio)
{
    PortfolioBrainScreen* screen = open<PortfolioBrainScreen>();
    EXPECT_TRUE(screen->placeholder()->isVisible());
    EXPECT_FALSE(screen->details()->isVisible());
    EXPECT_TRUE(draws(screen, QStringLiteral("Awaiting data")));
    EXPECT_TRUE(draws(screen, QStringLiteral("Add assets to activate live portfolio analysis")));

    const PremiumInsightsService service;
    // Built by the real service from empty inputs, so the figures expected below are the service's
    // own results and not values written by the test.
    const PortfolioInsight insight = service.buildInsight({}, QStringLiteral("ETH"), {}, 0);
    PremiumProviderTestAccess{*premium}.setInsight(insight);
    layOut();
    EXPECT_FALSE(screen->placeholder()->isVisible());
    EXPECT_EQ(screen->ring()->scoreLabel()->text(), QStringLiteral("62"));
    // 62 lies in the amber band, which runs from 50 to 74.
    EXPECT_EQ(screen->ring()->color(), QColor::fromRgba(insight_visuals::kAmber));
    EXPECT_TRUE(draws(screen, QStringLiteral("Low")));
    const QList<StatBox*> stats = screen->statBoxes();
    EXPECT_EQ(statValue(stats[0]), QStringLiteral("0%"));
    EXPECT_EQ(statValue(stats[1]), QStringLiteral("0"));
    // Green goes with a count of zero here; the next test has one watch point and expects amber in
    // the same box.
    EXPECT_EQ(statColour(stats[1]), QColor::fromRgba(insight_visuals::kGreen));
    EXPECT_EQ(statValue(stats[2]), QStringLiteral("0"));
    // Fixes the number first: the loop below would pass without checking anything if the service
    // returned no recommendations.
    ASSERT_EQ(insight.recommendations.size(), 2);
    EXPECT_EQ(screen->recommendationList()->count(), 2);
    for (const QString& text : insight.recommendations) EXPECT_TRUE(draws(screen, text)) << text.toStdString();
    // Both lists are empty in this insight, so their sections must disappear and not stand there
    // with only a heading.
    EXPECT_FALSE(screen->watchPointsSection()->isVisible());
    EXPECT_FALSE(screen->concentrationSection()->isVisible());
}

// First checks one seeded insight in detail, then changes only its score and expects the open page
// to follow.
TEST_F(InsightDetailTest, ConcentrationRowsSortByShareAndScoreBandsHoldOnEveryPart)
{
    PortfolioInsight insight;
    insight.healthScore = PortfolioHealthScore{74, QStringLiteral("Balanced"), QString()};
    insight.riskLevel = PortfolioRiskLevel::medium;
    insight.watchPoints = {QStringLiteral("Most of the value sits in one asset.")};
    // Given smallest first on purpose: the page has to put BTC with 61.3 above ETH with 22.0.
    insight.concentration = {{QStringLiteral("ETH"), 22.0}, {QStringLiteral("BTC"), 61.3}};
    // The stat box rounds to a whole percent, so 16.7 must read "17%", while the concentration
    // rows keep one decimal.
    insight.stableSharePercent = 16.7;
    // 5 × 60,000 ms before the test clock's present, which the page words as "Updated 5m ago".
    insight.generatedAt = QDateTime::fromMSecsSinceEpoch(clock->nowMs() - 5 * 60'000).toLocalTime();
    // Seeded before the page opens, so the first build has to read a state already there. The loop
    // further down covers changes that come while it is open.
    PremiumProviderTestAccess{*premium}.setInsight(insight);
    PortfolioBrainScreen* screen = open<PortfolioBrainScreen>();
    ASSERT_EQ(screen->concentrationList()->count(), 2);
    QWidget* first = screen->concentrationList()->rowAt(0);
    QWidget* second = screen->concentrationList()->rowAt(1);
    EXPECT_TRUE(draws(first, QStringLiteral("BTC")));
    EXPECT_TRUE(draws(first, QStringLiteral("61.3%")));
    EXPECT_TRUE(draws(second, QStringLiteral("22.0%")));
    // The list's row order alone would not show where the rows stand, so their positions are
    // compared as well.
    EXPECT_LT(first->y(), second->y());
    // The blocks carry no meta-object of their own: found by name.
    const auto barOf = [](QWidget* row) { return static_cast<insight_blocks::FillBar*>(row->findChild<QWidget*>(QStringLiteral("concentrationBar"))); };
    // The bar takes a fraction of one: 61.3 percent becomes 0.613.
    EXPECT_DOUBLE_EQ(barOf(first)->fraction(), 0.613);
    EXPECT_DOUBLE_EQ(barOf(second)->fraction(), 0.22);
    EXPECT_TRUE(draws(screen, QStringLiteral("2 assets")));
    EXPECT_EQ(statValue(screen->statBoxes()[2]), QStringLiteral("2"));
    EXPECT_EQ(statValue(screen->statBoxes()[0]), QStringLiteral("17%"));
    EXPECT_EQ(statColour(screen->statBoxes()[1]), QColor::fromRgba(insight_visuals::kAmber));
    EXPECT_TRUE(draws(screen, QStringLiteral("Health score")));
    EXPECT_TRUE(draws(screen, QStringLiteral("Updated 5m ago")));
    EXPECT_TRUE(screen->watchPointsSection()->isVisible());

    struct Band {
        int score;
        QRgb colour;
    };
    // The scores sit on the band edges: 74 is the last amber, 75 the first green and 49 the last
    // red.
    for (const Band& band : {Band{74, insight_visuals::kAmber}, Band{75, insight_visuals::kGreen}, Band{49, insight_visuals::kRed}}) {
        SCOPED_TRACE(band.score);
        insight.healthScore.value = band.score;
        // No event loop runs between this call and the checks, so the parts must take their new
        // colours within the call itself.
        PremiumProviderTestAccess{*premium}.setInsight(insight);
        const QColor colour = QColor::fromRgba(band.colour);
        EXPECT_EQ(screen->ring()->color(), colour);
        EXPECT_EQ(screen->ring()->scoreLabel()->textStyle().color, colour);
        // The risk level stays medium in all three rounds, so the chip's colour has to come from
        // the score.
        EXPECT_EQ(screen->riskChip()->color(), colour);
        EXPECT_EQ(screen->scoreBar()->fill(), colour);
        EXPECT_DOUBLE_EQ(screen->scoreBar()->fraction(), band.score / 100.0);
    }
}

// Alerts run from critical through warning to info, and within one severity the newest comes
// first. The three stat boxes count them in that same order.
TEST_F(InsightDetailTest, AlertsRunBySeverityThenTimeAndCountBySeverity)
{
    struct Case {
        QString name;
        QList<SmartAlertItem> alerts;
        QStringList order;
        QStringList counts;
    };
    // Body, category and symbol are the same for each alert, leaving title, severity and time as
    // the only differences.
    const auto item = [this](const QString& title, SmartAlertSeverity severity, int hour, int minute) {
        return SmartAlertItem{title, QStringLiteral("Body"), QStringLiteral("Market"), severity, at(hour, minute), QStringLiteral("ETH")};
    };
    // In the first case the info alert is the newest and still comes last, as severity outranks
    // time. In the second, 9:30 goes above 9:00, and the two alerts of 8:00 keep the order they
    // were given in. The empty case runs last, so the list must also drop rows it had.
    const QList<Case> cases{
        {QStringLiteral("severities"),
         {item(QStringLiteral("critical 10:00"), SmartAlertSeverity::critical, 10, 0), item(QStringLiteral("info 10:30"), SmartAlertSeverity::info, 10, 30),
          item(QStringLiteral("warning 9:00"), SmartAlertSeverity::warning, 9, 0)},
         {QStringLiteral("critical 10:00"), QStringLiteral("warning 9:00"), QStringLiteral("info 10:30")},
         {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")}},
        {QStringLiteral("two warnings"),
         {item(QStringLiteral("warning 9:00"), SmartAlertSeverity::warning, 9, 0), item(QStringLiteral("warning 9:30"), SmartAlertSeverity::warning, 9, 30),
          item(QStringLiteral("same a"), SmartAlertSeverity::info, 8, 0), item(QStringLiteral("same b"), SmartAlertSeverity::info, 8, 0)},
         {QStringLiteral("warning 9:30"), QStringLiteral("warning 9:00"), QStringLiteral("same a"), QStringLiteral("same b")},
         {QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("2")}},
        {QStringLiteral("none"), {}, {}, {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}},
    };
    // One page serves all cases, so each round also tests the change from the previous list to the
    // next.
    SmartAlertsScreen* screen = open<SmartAlertsScreen>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        PremiumProviderTestAccess{*premium}.setAlerts(c.alerts);
        layOut();
        QStringList shown;
        for (int i = 0; i < screen->alertList()->count(); ++i) {
            auto* title = screen->alertList()->rowAt(i)->findChild<insight_blocks::ClampedText*>(QStringLiteral("alertTitle"));
            shown.append(title->text());
        }
        // Comparing whole lists catches a missing or left-over row as well as a wrong order.
        EXPECT_EQ(shown, c.order);
        QStringList counts;
        for (StatBox* box : screen->statBoxes()) counts.append(statValue(box));
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(screen->emptyState()->isVisible(), c.alerts.isEmpty());
        if (c.alerts.isEmpty()) {
            EXPECT_TRUE(draws(screen, QStringLiteral("No active signals")));
        }
    }
    // The last case left every count at 0, so these colours belong to the boxes and do not depend
    // on there being alerts.
    EXPECT_EQ(statColour(screen->statBoxes()[0]), QColor::fromRgba(insight_visuals::kRed));
    EXPECT_EQ(statColour(screen->statBoxes()[1]), QColor::fromRgba(insight_visuals::kAmber));
    EXPECT_EQ(statColour(screen->statBoxes()[2]), QColor::fromRgba(insight_visuals::kBlue));
}

// Fills both pages with long texts and several rows, then looks for drawing problems at three
// widths, and finally repeats the check with no data at the narrowest.
TEST_F(InsightDetailTest, BothPagesDrawWholeAtEachWidth)
{
    PortfolioInsight insight;
    insight.healthScore = PortfolioHealthScore{81, QStringLiteral("Strong"), QStringLiteral("Diversified across four assets with a stable cushion.")};
    insight.riskLevel = PortfolioRiskLevel::low;
    insight.summary = QStringLiteral("Diversified.");
    insight.recommendations = {QStringLiteral("Keep a stable reserve of at least ten percent for fees and dips.")};
    insight.watchPoints = {QStringLiteral("SOL moved more than 8% in a day.")};
    insight.concentration = {{QStringLiteral("ETH"), 45.2}, {QStringLiteral("SOL"), 30.1}, {QStringLiteral("USDC"), 14.7}, {QStringLiteral("LINK"), 10.0}};
    insight.stableSharePercent = 14.7;
    insight.generatedAt = QDateTime::fromMSecsSinceEpoch(clock->nowMs()).toLocalTime();
    // The alerts below are dated back from here by 600, 7,200 and 90,000 seconds, which is 10
    // minutes, 2 hours and 25 hours, so their ages fall in minutes, hours and days.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock->nowMs()).toLocalTime();
    PremiumProviderTestAccess{*premium}.commit(
        insight,
        {SmartAlertItem{QStringLiteral("ETH fell 6% in 24h"), QStringLiteral("The lead holding dropped sharply on its deepest market."),
                        QStringLiteral("Volatility"), SmartAlertSeverity::critical, now.addSecs(-600), QStringLiteral("ETH")},
         SmartAlertItem{QStringLiteral("Concentration above 45%"), QStringLiteral("One asset carries most of the value."), QStringLiteral("Risk"),
                        SmartAlertSeverity::warning, now.addSecs(-7200), QString()},
         SmartAlertItem{QStringLiteral("Fresh liquidity"), QStringLiteral("Liquidity rose on SOL's main pair."), QStringLiteral("Market"),
                        SmartAlertSeverity::info, now.addSecs(-90000), QStringLiteral("SOL")}},
        {});
    for (const int width : {720, 900, 1280}) {
        SCOPED_TRACE(width);
        open<PortfolioBrainScreen>(QSize(width, 1300));
        // Read through `host` each time, because every open() puts a new host in its place.
        QStringList problems = drawnLayoutProblems(host.get());
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
        savePicture(*host, QStringLiteral("portfolio_brain_%1").arg(width));
        open<SmartAlertsScreen>(QSize(width, 1100));
        problems = drawnLayoutProblems(host.get());
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
        savePicture(*host, QStringLiteral("smart_alerts_%1").arg(width));
    }
    // Takes the insight and the alerts away again, so the pages opened next show the placeholder
    // and the empty alerts card.
    PremiumProviderTestAccess{*premium}.commit(std::nullopt, {}, {});
    open<PortfolioBrainScreen>(QSize(720, 900));
    EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty());
    savePicture(*host, QStringLiteral("portfolio_brain_awaiting_720"));
    open<SmartAlertsScreen>(QSize(720, 900));
    EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty());
    savePicture(*host, QStringLiteral("smart_alerts_empty_720"));
}

} // namespace
} // namespace corvane::test
