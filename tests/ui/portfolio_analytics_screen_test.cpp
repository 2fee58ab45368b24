// The portfolio analytics screen and its P&L chart over real wallet state and the stored
// daily history, on the fake clock: figures, points, header, ranges, hover, the wallet's
// currency, the export and the pictures, opened through the program's registry.
#include "features/analytics/portfolio_analytics_screen.h"
#include "features/portfolio/portfolio_pnl_chart.h"
#include "platform/share_service.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"
#include "utils/currency_formatter.h"

#include "support/drawn_layout_check.h"
#include "support/wallet_provider_assets_test_access.h"
#include "support/wallet_provider_prices_test_access.h"
#include "ui/home_shell_fixture.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <limits>

namespace corvane::test {
namespace {

using Chart = PortfolioPnlChart;

// Opens the analytics page through the screen registry's own page builder inside an overlay host,
// then compares the labels, the chart's points and the drawn pixels with figures worked out by
// hand. A test first seeds the stored history and the wallet, then calls open(), which pushes the
// page, waits for the history and lets the chart's change finish; only then does it hover, tap a
// range or change the wallet again. Ages are counted back from the fixture's clock, so the range
// windows do not depend on the real date. Exports land in a recorder installed as the share
// service, and snack bar messages in a list that open() connects. The first two tests need no page
// and call the chart's static functions directly.
class RecordingShareSheet : public ShareService {
public:
    // What copiesTextInstead() answers. Set to true while the page is open, it makes the next
    // export end with the clipboard notice, where an export before it showed none.
    bool copies = false;
    // Each entry holds the text first and the subject second, so the export test reads the CSV
    // from `first` and the title from `second`.
    QList<QPair<QString, QString>> shared;
    // The strings come in by value because a coroutine must own what it uses after a suspension.
    // The call is recorded before success is reported, so a test can wait on the length of
    // `shared`.
    QCoro::Task<bool> shareText(QString text, QString subject) override
    {
        shared.append({text, subject});
        co_return true;
    }
    // Refuses and records nothing: an export that went out as files would leave `shared` empty and
    // fail the test's wait.
    QCoro::Task<bool> shareFiles(QStringList, QString, QString) override { co_return false; }
    bool copiesTextInstead() const override { return copies; }
};

// A raw balance of 10^18 at 18 decimals is exactly one token, so the price is also the row's
// worth: valued("ETH", 1200) counts as 1200. The address is the symbol's hash padded to 40 hex
// digits, which gives different symbols their own address unless their hashes collide.
TokenModel valued(const QString& symbol, double value, std::optional<double> change = std::nullopt)
{
    return TokenModel{.address = QStringLiteral("0x") + QString::number(qHash(symbol), 16).rightJustified(40, u'0'),
                      .symbol = symbol, .name = symbol, .decimals = 18, .balance = BigInt(1'000'000'000'000'000'000LL),
                      .priceUsd = value, .priceChange24h = change};
}

class PortfolioAnalyticsTest : public HomeShellTest {
protected:
    // The base fixture runs first because registration needs its graph. The registry is one shared
    // instance, so it is reset before this test's graph is registered; otherwise entries of an
    // earlier test could remain.
    void SetUp() override
    {
        HomeShellTest::SetUp();
        share = std::make_shared<RecordingShareSheet>();
        ShareService::install(share);
        ScreenRegistry::resetForTesting();
        registerLandedScreens(ScreenRegistry::instance(), *graph);
    }
    // The page goes first, while the wallet and graph it was built on still exist. The share
    // service is process-wide and is cleared so that the recorder does not reach the next test.
    void TearDown() override
    {
        host.reset();
        ShareService::install(nullptr);
        HomeShellTest::TearDown();
    }

    // The fixture clock's time as local time, the form in which the header's date is compared.
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(clock->nowMs()).toLocalTime(); }
    // A larger secondsAgo is further in the past. Passing std::nullopt makes a snapshot that names
    // no currency, which is different from leaving the argument out (USD).
    PortfolioSnapshot at(qint64 secondsAgo, double value, std::optional<QString> currency = QStringLiteral("USD")) const
    {
        return PortfolioSnapshot{now().addSecs(-secondsAgo), value, std::move(currency)};
    }
    // Writes the snapshots in their own stored text form under the service's key, so the page
    // reads them by its normal path. The tests call it before open(), which waits for that read.
    void store(const QList<PortfolioSnapshot>& history)
    {
        QStringList texts;
        for (const PortfolioSnapshot& s : history) texts.append(s.toStoredText());
        prefs->setStringList(PortfolioHistoryService::kStorageKey, texts);
    }
    // Puts total, currency, prices and tokens in place, then notifies and runs the event loop for
    // 5 ms so that an open page can rebuild. The total is not derived from the rows: the export
    // test passes 0 together with 25 priced tokens. `daily` is the native coin's change in
    // percent.
    void setWallet(double total, QList<TokenModel> rows = {}, const QString& currency = QStringLiteral("USD"), double daily = 2.5)
    {
        WalletProviderPricesTestAccess prices{*wallet};
        prices.setPortfolio(total, 0);
        prices.setFiatCurrency(currency);
        prices.setNativePrice(100, daily);
        WalletProviderAssetsTestAccess{*wallet}.setTokens(std::move(rows));
        WalletProviderTestAccess{*wallet}.notifyNow();
        spinFor(5ms);
    }
    // Replaces the host of an earlier call, and with it that call's page. Returns null, after a
    // failed expectation, if the page never appears.
    PortfolioAnalyticsScreen* open(QSize size = {900, 1100})
    {
        host = std::make_unique<OverlayHost>();
        // Host and navigator animations are off so that the page stands in its final place at
        // once. The chart's own change still runs, which is why settle() follows.
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        // Connected before the page is pushed, so a notice shown during opening is caught too. The
        // connection ends with the host's snack bars.
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        const ScreenEntry<>& entry = ScreenRegistry::instance().portfolioAnalyticsScreen;
        host->navigator()->push(new WalletPageRoute(entry.pageBuilder(), entry.name()));
        // The history arrives after the page is built; until then the points would be incomplete.
        EXPECT_TRUE(spinUntil([&] { return screen() && !screen()->isHistoryPending(); }));
        settle();
        return screen();
    }
    /// Waits until the chart's change has run out (at once without a chart).
    void settle()
    {
        // The chart is looked up again on each pass, so one that is created or removed during the
        // wait is handled.
        EXPECT_TRUE(spinUntil([&] { return !chart() || !chart()->isAnimating(); }));
    }
    // Searched for on each call rather than kept, so it is null before open() and follows the host
    // when a test opens the page again. chart() is also null while the page shows no chart.
    PortfolioAnalyticsScreen* screen() const { return host ? host->findChild<PortfolioAnalyticsScreen*>() : nullptr; }
    Chart* chart() const { return screen() ? screen()->chart() : nullptr; }
    // A missing or hidden label reads as an empty text, so a comparison fails instead of crashing.
    // The host must exist.
    QString text(const char* name) const
    {
        auto* label = host->findChild<QLabel*>(QLatin1String(name));
        return label && label->isVisible() ? label->text() : QString();
    }
    // Texts of labels that are shown and have an area. Rows scrolled out of sight still count,
    // since isVisible() does not look at clipping.
    QStringList drawnTexts() const
    {
        // Rows added by a rebuild get their size at the layout pass that comes before the next
        // paint; run those passes (nested layouts take one each) as the window would.
        for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QStringList texts;
        for (QLabel* label : host->findChildren<QLabel*>())
            if (label->isVisible() && label->width() > 0 && label->height() > 0) texts.append(label->text());
        return texts;
    }
    // Needs a chart; tests assert that chart() is not null before they hover.
    QWidget* canvas() const { return chart()->findChild<QWidget*>(QStringLiteral("pnlCanvas")); }
    /// Where point `index` of `count` sits across the canvas.
    qreal pointX(int index, int count) const
    {
        // The points are spread evenly between two margins of 7, which must match the chart's own
        // drawing. On a canvas 614 wide, point 2 of 4 sits at 7 + 600 * 2 / 3 = 407. A single
        // point goes to the middle, which also avoids dividing by zero.
        const qreal inset = 7;
        return count <= 1 ? canvas()->width() / 2.0 : inset + (canvas()->width() - 2 * inset) * index / (count - 1);
    }
    // Sends the event straight to the canvas, so the real cursor plays no part. The height is
    // fixed at 60: the chart is expected to pick the point by x alone.
    void hover(qreal x)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 60), canvas()->mapToGlobal(QPointF(x, 60)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(canvas(), &move);
    }
    void leave()
    {
        QEvent leaving(QEvent::Leave);
        QCoreApplication::sendEvent(canvas(), &leaving);
    }
    // The tab strip is taken as five equal parts and clicked in the middle of one: with a width of
    // 500, index 0 clicks at x = 50.
    void tapRange(int index)
    {
        QWidget* tabs = chart()->findChild<QWidget*>(QStringLiteral("pnlRangeTabs"));
        QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(int(tabs->width() / 5.0 * (index + 0.5)), tabs->height() / 2));
        settle();
    }

    // The share service holds the same object, so a test can change its answers and read its
    // records while the page uses it.
    std::shared_ptr<RecordingShareSheet> share;
    // Grows over the whole test; open() does not clear it.
    QStringList notices;
};

// Runs the point selection on its own with a live value of 1200 at time t. That value must end
// every result, after the snapshots that match in currency and range, oldest first.
TEST_F(PortfolioAnalyticsTest, TheLiveValueJoinsTheRangesSnapshotsOfTheWalletsCurrencyOnly)
{
    const QDateTime t = now();
    // Counts in minutes, unlike at(), which counts in seconds.
    const auto snap = [&](qint64 minutesAgo, double v, std::optional<QString> c = QStringLiteral("USD")) {
        return PortfolioSnapshot{t.addSecs(-minutesAgo * 60), v, std::move(c)};
    };
    struct Case {
        const char* name;
        QList<PortfolioSnapshot> history;
        QString currency;
        PnlRange range;
        // Includes the live value as its last entry.
        QList<double> expected;
    };
    // A snapshot of up to five whole minutes gives way to the live value, while one of seven
    // minutes stays beside it. In the euro case all three snapshots lie within the week, so only
    // the currency decides, and "eur" matches "EUR". In the year case 364 days is inside and 366
    // is outside.
    const QList<Case> cases{
        {"none stored: the live point alone", {}, "USD", PnlRange::oneMonth, {1200}},
        {"3 minutes old is replaced", {snap(60 * 24 * 2, 1000), snap(3, 1100)}, "USD", PnlRange::oneMonth, {1000, 1200}},
        {"5 whole minutes is still replaced", {snap(5, 1100)}, "USD", PnlRange::oneMonth, {1200}},
        {"7 minutes old stays", {snap(7, 1100)}, "USD", PnlRange::oneMonth, {1100, 1200}},
        {"sorted oldest first", {snap(60, 3), snap(600, 1)}, "USD", PnlRange::oneDay, {1, 3, 1200}},
        {"outside the window", {snap(60 * 25, 900), snap(60, 1000)}, "USD", PnlRange::oneDay, {1000, 1200}},
        {"another currency and none are left out",
         {snap(60 * 48, 5000, QStringLiteral("USD")), snap(60 * 30, 7000, std::nullopt), snap(60 * 24 * 5, 1000, QStringLiteral("eur"))},
         "EUR", PnlRange::oneWeek, {1000, 1200}},
        {"a year", {snap(60 * 24 * 364, 10), snap(60 * 24 * 366, 9)}, "USD", PnlRange::oneYear, {10, 1200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<PortfolioSnapshot> points = Chart::filtered(c.history, 1200, c.currency, c.range, t);
        QList<double> values;
        for (const PortfolioSnapshot& p : points) values.append(p.v);
        EXPECT_EQ(values, c.expected);
        // The last point carries the present time, even where it took the place of a recent
        // snapshot.
        EXPECT_EQ(points.last().ts, t);
    }
    // Gain is last minus first, and points between do not matter: 1200 - 1000 = 200, which is 20%
    // of 1000.
    EXPECT_EQ(Chart::pnl({snap(10, 1000), snap(5, 1100), snap(0, 1200)}).change, 200);
    EXPECT_EQ(Chart::pnl({snap(10, 1000), snap(5, 1100), snap(0, 1200)}).percent, 20);
    EXPECT_EQ(Chart::pnl({snap(0, 1200)}).change, 0);
    // A start value of zero has no percentage, so 0 is given rather than a division by zero.
    EXPECT_EQ(Chart::pnl({snap(10, 0), snap(0, 5)}).percent, 0);
}

// Covers the formatting functions on their own, above all values that rounding carries over a
// limit and values that are not finite.
TEST_F(PortfolioAnalyticsTest, ValuesLabelsAndTheGainLine)
{
    struct Case {
        double value;
        const char* text;
    };
    // The form is chosen from the unrounded value. 999.999 is below a thousand, so it gets no
    // comma although it rounds to 1000.00; 999999.999 is below a million, so it is written out and
    // not shortened to M. A minus follows the symbol, and values that are not finite read as zero.
    for (const Case& c : {Case{999.999, "$1000.00"}, Case{1000, "$1,000.00"}, Case{999999.999, "$1,000,000.00"},
                          Case{1000000, "$1.00M"}, Case{1250000, "$1.25M"}, Case{12345.678, "$12,345.68"},
                          Case{-5, "$-5.00"}, Case{0, "$0.00"}, Case{std::nan(""), "$0.00"}, Case{std::numeric_limits<double>::infinity(), "$0.00"}}) {
        EXPECT_EQ(Chart::formatValue(QStringLiteral("$"), c.value), QLatin1String(c.text)) << c.value;
    }
    EXPECT_EQ(Chart::formatValue(QStringLiteral("€"), 1234.5), QStringLiteral("€1,234.50"));
    EXPECT_EQ(Chart::groupDigits(QStringLiteral("1234567")), QStringLiteral("1,234,567"));
    EXPECT_EQ(Chart::groupDigits(QStringLiteral("123")), QStringLiteral("123"));
    // A gain has a plus on both figures, while a loss has no sign and relies on its colour.
    // Figures that are not numbers read as zero without the plus that a true zero gets.
    EXPECT_EQ(Chart::pnlText(QStringLiteral("$"), {12.3, 1.5}), QStringLiteral("+$12.30  (+1.50%)"));
    EXPECT_EQ(Chart::pnlText(QStringLiteral("$"), {-12.3, -1.5}), QStringLiteral("$12.30  (1.50%)"));
    EXPECT_EQ(Chart::pnlText(QStringLiteral("$"), {std::nan(""), std::nan("")}), QStringLiteral("$0.00  (0.00%)"));
    // The step must change between 4 points, where it is 1, and 5 points, where it is 2.
    for (const auto& [points, step] : {std::pair{12, 3}, {7, 2}, {4, 1}, {1, 1}, {5, 2}, {10, 3}, {11, 3}, {30, 6}})
        EXPECT_EQ(Chart::labelStep(points), step) << points;
}

// One page lives through both states: the second wallet arrives as a notification, without opening
// the page again, and the chart has to appear from that.
TEST_F(PortfolioAnalyticsTest, AFreshWalletShowsNoChartUntilItHoldsValue)
{
    setWallet(0);
    open();
    EXPECT_EQ(chart(), nullptr);
    EXPECT_TRUE(drawnTexts().contains(QStringLiteral("No token allocations yet")));
    EXPECT_TRUE(drawnTexts().contains(QStringLiteral("100.00%")));
    EXPECT_TRUE(drawnTexts().contains(wallet->currentChain().name));
    EXPECT_EQ(text("analyticsTotal"), formatFiat(QStringLiteral("USD"), 0));
    // The 2.5 that setWallet() gives the native price by default.
    EXPECT_TRUE(drawnTexts().contains(QStringLiteral("2.50%")));

    // A value but no stored day: the live point alone, no gain.
    setWallet(1500, {valued(QStringLiteral("ETH"), 1200, 5), valued(QStringLiteral("USDC"), 300, -3)});
    settle();
    ASSERT_NE(chart(), nullptr);
    EXPECT_EQ(chart()->points().size(), 1);
    EXPECT_EQ(text("pnlValue"), QStringLiteral("$1,500.00"));
    EXPECT_EQ(text("pnlDetail"), QStringLiteral("+$0.00  (+0.00%)"));
    // 1200 of 1500 is 80%, and 300 of 1500 is 20%.
    EXPECT_TRUE(drawnTexts().contains(QStringLiteral("80.00%")));
    EXPECT_TRUE(drawnTexts().contains(QStringLiteral("20.00%")));
    EXPECT_FALSE(drawnTexts().contains(QStringLiteral("No token allocations yet")));
    EXPECT_EQ(screen()->snapshot().topGainer, QStringLiteral("ETH"));
    EXPECT_EQ(screen()->snapshot().topLoser, QStringLiteral("USDC"));
}

TEST_F(PortfolioAnalyticsTest, TheHeaderFollowsTheRangeAndTheHoveredPoint)
{
    // All three lie within the month that opens by default, but only the one from three hours ago
    // lies within a day. With the live value that makes four points, then two.
    store({at(86400 * 10, 1000), at(86400 * 2, 1100), at(3600 * 3, 1150)});
    setWallet(1200, {valued(QStringLiteral("ETH"), 1200)});
    open();
    ASSERT_NE(chart(), nullptr);
    EXPECT_EQ(chart()->range(), PnlRange::oneMonth);
    ASSERT_EQ(chart()->points().size(), 4);
    EXPECT_EQ(text("pnlValue"), QStringLiteral("$1,200.00"));
    EXPECT_EQ(text("pnlDetail"), QStringLiteral("+$200.00  (+20.00%)"));
    EXPECT_EQ(host->findChild<StyledLabel*>(QStringLiteral("pnlDetail"))->textStyle().color, QColor::fromRgba(Chart::gainColor));

    // Hovering the oldest point shows its value and date; its dot is drawn in the gain colour.
    hover(pointX(0, 4));
    EXPECT_EQ(chart()->touchedIndex(), 0);
    EXPECT_EQ(text("pnlValue"), QStringLiteral("$1,000.00"));
    const QDateTime oldest = now().addSecs(-86400 * 10);
    // The C locale keeps the month's name the same on every machine.
    EXPECT_EQ(text("pnlDetail"), QLocale::c().toString(oldest, QStringLiteral("MMM d, yyyy  HH:mm")));
    const QImage drawn = canvas()->grab().toImage();
    // The grabbed picture is in device pixels while the widget's coordinates are not, so positions
    // and lengths are multiplied by this ratio.
    const qreal dpr = drawn.devicePixelRatio();
    // The line is 2.5 wide; only the dot fills a run of 6 or more in the point's column.
    int run = 0;
    int longest = 0;
    for (int y = 0; y < int(canvas()->height() * dpr); ++y) {
        const QColor c = drawn.pixelColor(int(pointX(0, 4) * dpr), y);
        // A pixel far from the gain colour sets the run back to zero, so `longest` ends as the
        // tallest unbroken stretch in that column.
        run = colourDistance(c, QColor::fromRgba(Chart::gainColor)) < 60 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_GE(longest, int(6 * dpr));
    savePicture(*host, QStringLiteral("portfolio_analytics_touched"));
    leave();
    EXPECT_EQ(chart()->touchedIndex(), -1);
    EXPECT_EQ(text("pnlDetail"), QStringLiteral("+$200.00  (+20.00%)"));

    // 1D keeps the last 24 hours and the live point, and clears what was touched.
    hover(pointX(2, 4));
    EXPECT_EQ(chart()->touchedIndex(), 2);
    // No leave() comes first, so the touched point has to be cleared by the range change itself.
    tapRange(0);
    EXPECT_EQ(chart()->range(), PnlRange::oneDay);
    EXPECT_EQ(chart()->touchedIndex(), -1);
    ASSERT_EQ(chart()->points().size(), 2);
    EXPECT_EQ(chart()->points().first().v, 1150);
    // 1200 - 1150 = 50, and 50 / 1150 is 4.35%.
    EXPECT_EQ(text("pnlDetail"), QStringLiteral("+$50.00  (+4.35%)"));

    // A loss reads without a sign, in the loss colour.
    setWallet(1000, {valued(QStringLiteral("ETH"), 1000)});
    settle();
    // The day range stays selected when the wallet changes, so the start is still 1150: the loss
    // is 150, or 13.04%.
    EXPECT_EQ(text("pnlDetail"), QStringLiteral("$150.00  (13.04%)"));
    EXPECT_EQ(host->findChild<StyledLabel*>(QStringLiteral("pnlDetail"))->textStyle().color, QColor::fromRgba(Chart::lossColor));
}

// All three snapshots are recent enough for the default month, so the two that go missing are
// dropped for their currency. What is left runs from 1000 to 1100.
TEST_F(PortfolioAnalyticsTest, AEuroWalletWritesEuroAndJoinsNoDollarSnapshot)
{
    store({at(86400 * 5, 1000, QStringLiteral("EUR")), at(86400 * 3, 5000, QStringLiteral("USD")), at(86400 * 2, 7000, std::nullopt)});
    setWallet(1100, {valued(QStringLiteral("ETH"), 1100)}, QStringLiteral("EUR"));
    open();
    ASSERT_NE(chart(), nullptr);
    ASSERT_EQ(chart()->points().size(), 2);
    EXPECT_EQ(text("pnlValue"), QStringLiteral("€1,100.00"));
    EXPECT_EQ(text("pnlDetail"), QStringLiteral("+€100.00  (+10.00%)"));
    EXPECT_EQ(text("analyticsTotal"), formatFiat(QStringLiteral("EUR"), 1100));
    EXPECT_TRUE(text("analyticsTotal").contains(QStringLiteral("€")));
    hover(pointX(0, 2));
    EXPECT_EQ(text("pnlValue"), QStringLiteral("€1,000.00"));
}

TEST_F(PortfolioAnalyticsTest, TheTokenCardShowsTwentyRowsAndTheExportHasThemAll)
{
    QList<TokenModel> rows;
    // Worth rises with the number, from T00 at 100 to T24 at 124. The twenty largest are therefore
    // T24 down to T05, and T04 is the first one left out.
    for (int i = 0; i < 25; ++i) rows.append(valued(QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0')), 100 + i));
    setWallet(0, rows);
    open();
    int tokenRows = 0;
    // Other cards use the same label name, so only three-letter texts starting with T are counted
    // as tokens.
    for (QLabel* label : host->findChildren<QLabel*>(QStringLiteral("metricLabel")))
        if (label->isVisible() && label->text().startsWith(u'T') && label->text().size() == 3) ++tokenRows;
    EXPECT_EQ(tokenRows, PortfolioAnalyticsScreen::maxTokenRows);
    EXPECT_TRUE(drawnTexts().contains(QStringLiteral("T24")));  // largest first
    EXPECT_FALSE(drawnTexts().contains(QStringLiteral("T04")));

    QTest::mouseClick(host->findChild<QWidget*>(QStringLiteral("analyticsExport")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return share->shared.size() == 1; }));
    EXPECT_EQ(share->shared.first().second, QStringLiteral("Portfolio analytics export"));
    const QString csv = share->shared.first().first;
    EXPECT_TRUE(csv.startsWith(QStringLiteral("section,key,value\n")));
    // The leading line break counts only rows that begin with the section's name, and all 25 must
    // be there although the card stops earlier.
    EXPECT_EQ(csv.count(QStringLiteral("\ntoken_allocation,")), 25);
    EXPECT_TRUE(notices.isEmpty());

    // The page asks again at each export, so the open page follows this change.
    share->copies = true;
    QTest::mouseClick(host->findChild<QWidget*>(QStringLiteral("analyticsExport")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.last(), QStringLiteral("There is no share sheet here: the CSV was copied to the clipboard."));
}

TEST_F(PortfolioAnalyticsTest, DrawsWholeAtEachWidthTouchedAndUntouched)
{
    QList<PortfolioSnapshot> history;
    const double values[] = {900, 950, 1020, 980, 1100, 1060, 1180, 1150, 1210, 1190, 1250, 1240};
    // Every second day from 28 to 6 days ago, all within the default month. With the live value
    // that makes 13 points, and index 6 is the middle one.
    for (int i = 0; i < 12; ++i) history.append(at(86400 * (28 - 2 * i), values[i]));
    store(history);
    setWallet(1300, {valued(QStringLiteral("ETH"), 900, 4.2), valued(QStringLiteral("USDC"), 400, 0.1)});
    for (const int width : {720, 900, 1280}) {
        SCOPED_TRACE(width);
        open(QSize(width, 1100));
        ASSERT_NE(chart(), nullptr);
        const QStringList problems = drawnLayoutProblems(host.get());
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
        savePicture(*host, QStringLiteral("portfolio_analytics_%1").arg(width));
        hover(pointX(6, int(chart()->points().size())));
        EXPECT_EQ(chart()->touchedIndex(), 6);
        savePicture(*host, QStringLiteral("portfolio_analytics_touched_%1").arg(width));
        // Closes this width's page and lets pending events run before the next one opens.
        host.reset();
        spinFor(5ms);
    }
}

} // namespace
} // namespace corvane::test
