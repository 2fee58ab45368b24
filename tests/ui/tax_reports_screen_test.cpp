// The tax reports page over real wallet state and the insights state with its stored reports:
// the empty and the filled reports card, a second quick press, a year change that shows once
// the sync commits, the layout switch at 420, leaving during generation, the card export and
// its failure, the summary text and where it went, the money texts, the pictures, and the
// openers of the running program.
#include "features/premium/screens/tax_reports_screen.h"

#include "core/premium/tax_pdf_service.h"
#include "features/premium/insights_screens_registration.h"
#include "features/premium/widgets/insight_blocks.h"
#include "features/redesign/settings_tab.h"
#include "platform/share_service.h"
#include "state/premium_provider.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"

#include "support/drawn_layout_check.h"
#include "support/premium_provider_test_access.h"
#include "ui/home_shell_fixture.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace corvane::test {
namespace {

/// Records every share; fails file shares when told, as a share sheet that cannot open does.
class RecordingShareSheet : public ShareService {
public:
    // Returned by copiesTextInstead(); the summary export test flips it to get the clipboard
    // notice instead of the shared one.
    bool copies = false;
    // Read after the gate wait, so a failing share can first be watched while it is busy. A failed
    // share throws before its paths are recorded in files.
    bool failFiles = false;
    // Text first, subject second, one pair for each call.
    QList<QPair<QString, QString>> texts;
    QStringList files;
    QCoro::Task<bool> shareText(QString text, QString subject) override
    {
        texts.append({text, subject});
        co_return true;
    }
    // Holds the next file share until the test opens it. The test keeps its own copy and opens
    // that one, so copies of a Gate have to share one state.
    std::optional<Gate> gate;
    QCoro::Task<bool> shareFiles(QStringList paths, QString, QString) override
    {
        if (gate) {
            // Taken out of the member before suspending: the gate serves one share only, and a
            // test may set a new one while this coroutine still waits.
            Gate held = *gate;
            gate.reset();
            co_await held.wait();
        }
        // Thrown inside a coroutine, so it reaches whoever awaits the task, not the plain call
        // that made it.
        if (failFiles) throw std::runtime_error("no share sheet");
        files.append(paths);
        co_return true;
    }
    bool copiesTextInstead() const override { return copies; }
};

// Owns its own PremiumProvider beside the wallet of the base fixture, and swaps the process-wide
// ShareService for the recording one. TearDown has to put the service back, or the next test would
// share into this one's recorder.
class TaxReportsTest : public HomeShellTest {
protected:
    void SetUp() override
    {
        HomeShellTest::SetUp();
        share = std::make_shared<RecordingShareSheet>();
        ShareService::install(share);
        ScreenRegistry::resetForTesting();
        premium = std::make_unique<PremiumProvider>();
        // Long enough for a test to see the busy state between a click and the settled signal, and
        // short enough to keep the run quick. The leaving test raises it.
        premium->taxService().generationDelay = std::chrono::milliseconds(30);
        // Waits out the provider's first start, so that a later change of the bootstrap flag or of
        // the sync count belongs to what the test itself did.
        ASSERT_TRUE(spinUntil([&] { return !premium->isBootstrapping(); }));
    }
    void TearDown() override
    {
        // The screens in the host hold a bare pointer to premium, so the host goes first, pending
        // work gets a moment to run, and only then is the provider freed. The base's teardown
        // comes last.
        host.reset();
        spinFor(5ms);
        premium.reset();
        ShareService::install(nullptr);
        HomeShellTest::TearDown();
    }
    // Builds a new host each time and drops the one from an earlier call, so a screen pointer from
    // that call must not be used again. The returned screen belongs to the host.
    TaxReportsScreen* open(QSize size = {900, 1100})
    {
        host = std::make_unique<OverlayHost>();
        // Without animations the geometry and visibility read after a push or pop are final, not
        // those of a transition.
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        // Connected before the first push, so no notice is missed. The lambda captures the
        // fixture, which outlives the host; texts pile up over several open() calls until a test
        // clears them.
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        // Plain pointers for the route's builder to capture by value, as both objects outlive the
        // host.
        WalletProvider* w = wallet;
        PremiumProvider* p = premium.get();
        // A page below it, so that leaving it is possible.
        host->navigator()->push(new Route([] { return new QWidget; }, QStringLiteral("below")));
        host->navigator()->push(new WalletPageRoute([w, p] { return new TaxReportsScreen(w, p); }, QStringLiteral("TaxReportsScreen")));
        // EXPECT, not ASSERT, because ASSERT needs a function returning void. If the wait fails,
        // the caller gets null.
        EXPECT_TRUE(spinUntil([&] { return host->findChild<TaxReportsScreen*>() != nullptr; }));
        layOut();
        return host->findChild<TaxReportsScreen*>();
    }
    void layOut()
    {
        // Handling a layout request can make a widget ask its parent for another, so delivery is
        // repeated. The null receiver means requests for any widget; the short spin afterwards
        // lets timers and other events run.
        for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        spinFor(10ms);
    }
    // Checks visibility but not the enabled state, since one test presses a disabled button on
    // purpose. A failed ASSERT leaves only this helper: the calling test goes on, marked as
    // failed.
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // A report without cost basis data and with a fixed date, so that the card's date text can be
    // foretold. The id is the caller's, to keep reports apart.
    TaxReport report(const QString& id, int year) const
    {
        TaxReport r;
        r.id = id;
        r.year = year;
        r.countryCode = QStringLiteral("US");
        r.title = QStringLiteral("US Tax Summary %1").arg(year);
        r.generatedAt = QDateTime(QDate(2025, 12, 3), QTime(9, 30));
        r.summaryText = QStringLiteral("12 confirmed on-chain events in %1.").arg(year);
        return r;
    }

    // The same object that is installed as the service, kept under its concrete type so tests can
    // script it and read what was shared.
    std::shared_ptr<RecordingShareSheet> share;
    std::unique_ptr<PremiumProvider> premium;
    QStringList notices;
};

TEST_F(TaxReportsTest, GenerationListsTheNewReportFirstAndASecondQuickPressFindsTheButtonDisabled)
{
    // A low window, so that the page is taller than its view and the scroll to the reports card
    // has some way to go; the check for a bar value above zero relies on it.
    TaxReportsScreen* screen = open({900, 720});
    EXPECT_TRUE(screen->reportsEmpty()->isVisible());
    EXPECT_FALSE(screen->reportsCount()->isVisible());
    EXPECT_EQ(screen->reportList()->count(), 0);

    // The checks right after this press run without an event loop turn in between, so the busy
    // state has to be set within the click itself.
    click(screen->generateButton());
    EXPECT_TRUE(premium->isGeneratingTaxReport());
    EXPECT_FALSE(screen->generateButton()->isEnabled());
    EXPECT_EQ(screen->generateButton()->text(), QStringLiteral("Generating..."));
    // The second press lands on a disabled button.
    click(screen->generateButton());
    // Made after both presses but before wait() turns the event loop; the generation delay keeps
    // the signal from coming earlier.
    QSignalSpy settled(screen, &TaxReportsScreen::generationSettled);
    ASSERT_TRUE(settled.wait(5000));
    layOut();
    // Exactly one report proves that the second press started nothing.
    ASSERT_EQ(premium->reports().size(), 1);
    // A copy, because the provider's list changes when the second report is made and this id is
    // compared again then.
    const TaxReport made = premium->reports().first();
    EXPECT_EQ(screen->reportList()->count(), 1);
    EXPECT_TRUE(screen->reportsCount()->isVisible());
    EXPECT_EQ(screen->reportsCount()->text(), QStringLiteral("1 saved"));
    EXPECT_FALSE(screen->reportsEmpty()->isVisible());
    EXPECT_TRUE(notices.contains(QStringLiteral("Generated ") + made.title + QStringLiteral(" and saved it below.")));
    EXPECT_TRUE(screen->generateButton()->isEnabled());
    EXPECT_EQ(screen->generateButton()->text(), QStringLiteral("Generate report"));
    // The reports card is brought to 8 % of the view's height.
    ASSERT_TRUE(spinUntil([&] { return !screen->isScrolling(); }));
    QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
    // Measured in the content widget's coordinates, so the result does not depend on how far the
    // page is scrolled.
    const int cardTop = screen->reportsCard()->mapTo(screen->scrollArea()->widget(), QPoint(0, 0)).y();
    // With a card top of 500 and a view 700 high, 8 % is 56 and the target is 444. The clamp
    // covers a card so near the end that the bar's maximum stops it short.
    const int wanted = std::clamp(cardTop - int(std::lround(screen->scrollArea()->viewport()->height() * 0.08)), 0, bar->maximum());
    // One pixel of leeway for rounding.
    EXPECT_NEAR(bar->value(), wanted, 1);
    EXPECT_GT(bar->value(), 0);

    // A second report, made a moment later, stands first.
    clock->advance(1000);
    QSignalSpy again(screen, &TaxReportsScreen::generationSettled);
    click(screen->generateButton());
    ASSERT_TRUE(again.wait(5000));
    layOut();
    ASSERT_EQ(screen->reportList()->count(), 2);
    // An unchecked cast: it relies on the list's rows being TaxReportEntryCards, and on the count
    // asserted above for row 0 to exist.
    auto* first = static_cast<TaxReportEntryCard*>(screen->reportList()->rowAt(0));
    // Both checks are needed. The first alone would also pass if provider and screen agreed on
    // oldest first; the second rules that out.
    EXPECT_EQ(first->report().id, premium->reports().first().id);
    EXPECT_NE(first->report().id, made.id);
    EXPECT_EQ(screen->reportsCount()->text(), QStringLiteral("2 saved"));
}

TEST_F(TaxReportsTest, AYearChangeShowsOnceTheSyncCommits)
{
    TaxReportsScreen* screen = open();
    // Asked from the service, not written as a literal, so the test holds in any year. The picker
    // runs from the newest year down: if this is 2025, index 1 is 2024.
    const int year = PremiumTaxReportsService::currentYear();
    EXPECT_EQ(screen->summaryYear()->text(), QString::number(year));
    EXPECT_EQ(screen->countryPicker()->count(), 8);
    EXPECT_EQ(screen->yearPicker()->count(), 5);
    EXPECT_EQ(screen->yearPicker()->itemText(0), QString::number(year));
    // Taken before the change. The flag alone could still be false because the sync has not begun,
    // so the wait also asks for a higher generation.
    const int before = premium->syncGeneration();
    screen->yearPicker()->setCurrentIndex(1);
    // QComboBox emits activated only when a user picks an item, not on setCurrentIndex, so the
    // test sends it by hand.
    Q_EMIT screen->yearPicker()->activated(1);
    ASSERT_TRUE(spinUntil([&] { return premium->syncGeneration() > before && !premium->isBootstrapping(); }));
    // The provider's commit and the label's update are two steps, hence a second wait.
    ASSERT_TRUE(spinUntil([&] { return screen->summaryYear()->text() == QString::number(year - 1); }));
    EXPECT_EQ(premium->taxYear(), year - 1);
    // A missing preference reads as 0 and fails the comparison.
    EXPECT_EQ(prefs->getInt(QString::fromLatin1(PremiumTaxReportsService::yearKey)).value_or(0), year - 1);
    // Looked up by the item's data, not by position or shown text; findData gives -1 when there is
    // no match. The current index is left alone, so only the signal's argument carries the choice.
    const int de = screen->countryPicker()->findData(QStringLiteral("DE"));
    ASSERT_GE(de, 0);
    Q_EMIT screen->countryPicker()->activated(de);
    ASSERT_TRUE(spinUntil([&] { return screen->summaryCountry()->text() == QLatin1String("DE"); }));
}

TEST_F(TaxReportsTest, PickersAndButtonsStandSideBySideFrom420)
{
    TaxReportsScreen* screen = open({900, 1100});
    QWidget* block = screen->controlsBlock();
    EXPECT_TRUE(screen->isSideBySide());
    struct Case {
        int width;
        bool sideBySide;
    };
    // The window's minimum width keeps the block wider than 420, so the block is given each
    // width itself; its layout follows at once.
    for (const Case& c : {Case{419, false}, Case{420, true}, Case{300, false}, Case{640, true}}) {
        // 419 and 420 pin the limit, which belongs to the wide layout. 300 and 640 follow to cross
        // it again in both directions.
        SCOPED_TRACE(c.width);
        // The 200 extra pixels leave room for the stacked layout, which needs more height than the
        // wide one.
        block->resize(c.width, block->sizeHint().height() + 200);
        EXPECT_EQ(screen->isSideBySide(), c.sideBySide);
        // Brings widgets that may have different parents into the block's coordinates, so their
        // edges can be compared.
        const auto in = [block](QWidget* w) { return QRect(w->mapTo(block, QPoint(0, 0)), w->size()); };
        const QRect generate = in(screen->generateButton());
        const QRect exporting = in(screen->exportSummaryButton());
        const QRect country = in(screen->countryPicker());
        const QRect year = in(screen->yearPicker());
        if (c.sideBySide) {
            EXPECT_EQ(generate.top(), exporting.top());
            // QRect::right() is the last pixel inside, one less than left plus width. A button at
            // 0 with width 204 ends at 203; the next at 216 leaves 216 - 203 - 1 = 12.
            EXPECT_EQ(exporting.left() - generate.right() - 1, 12);
            EXPECT_EQ(country.top(), year.top());
        } else {
            EXPECT_GT(exporting.top(), generate.bottom());
            EXPECT_GT(year.top(), country.bottom());
            EXPECT_EQ(generate.width(), exporting.width());
        }
    }
}

TEST_F(TaxReportsTest, LeavingDuringGenerationKeepsTheReportAndShowsNoNotice)
{
    // Longer than the fixture's delay, so that the pop surely falls within the generation.
    premium->taxService().generationDelay = std::chrono::milliseconds(150);
    TaxReportsScreen* screen = open();
    click(screen->generateButton());
    ASSERT_TRUE(premium->isGeneratingTaxReport());
    // The screen pointer is not used after this; the checks go through the provider, which carries
    // on without the page.
    host->navigator()->pop();
    ASSERT_TRUE(spinUntil([&] { return !premium->isGeneratingTaxReport(); }));
    // A notice shown by mistake could come just after the flag falls, so the check for its absence
    // allows it some time.
    spinFor(20ms);
    EXPECT_EQ(premium->reports().size(), 1);
    for (const QString& notice : notices) EXPECT_FALSE(notice.startsWith(QStringLiteral("Generated "))) << notice.toStdString();
    // Listed the next time, from the stored list too.
    TaxReportsScreen* again = open();
    EXPECT_EQ(again->reportList()->count(), 1);
    // Reads through the service's own load, so the report is shown to be stored and not merely
    // held in the provider's memory. waitFor turns the event loop until the task is done.
    auto reading = premium->taxService().loadReports();
    EXPECT_EQ(QCoro::waitFor(std::move(reading)).size(), 1);
}

TEST_F(TaxReportsTest, ACardExportReportsItsOutcomeAndEnablesTheCardAgain)
{
    // Set before the page opens, so the card stands in the list from the start.
    PremiumProviderTestAccess{*premium}.setReports({report(QStringLiteral("tax-2025-1"), 2025)});
    TaxReportsScreen* screen = open();
    auto* card = static_cast<TaxReportEntryCard*>(screen->reportList()->rowAt(0));
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->findChild<StyledLabel*>(QStringLiteral("taxReportMeta"))->text().startsWith(QStringLiteral("US · ")));
    // The month's name depends on the locale, so the expected date is formatted the same way; in
    // English it reads "Dec 3, 2025".
    EXPECT_EQ(card->findChild<StyledLabel*>(QStringLiteral("taxReportMeta"))->text(),
              QStringLiteral("US · ") + QLocale().toString(QDate(2025, 12, 3), QStringLiteral("MMM d, yyyy")));
    struct Case {
        bool fail;
        QString notice;
        bool throughShare;
    };
    // The failure comes first, so the two runs after it also prove that the same card recovers.
    // Those two differ only in the button pressed.
    for (const Case& c : {Case{true, QStringLiteral("Export failed. Please try again."), false},
                          Case{false, QStringLiteral("Tax report exported successfully."), true},
                          Case{false, QStringLiteral("Tax report exported successfully."), false}}) {
        SCOPED_TRACE(c.notice.toStdString());
        share->failFiles = c.fail;
        notices.clear();
        QSignalSpy settled(card, &TaxReportEntryCard::exportSettled);
        // Keeps the share from finishing, so the busy state can be checked for as long as needed.
        // Without it the export might be over before the first check.
        Gate held;
        share->gate = held;
        click(c.throughShare ? card->shareButton() : card->exportButton());
        EXPECT_TRUE(card->isExporting());
        // Either button starts the same export, so both have to be disabled whichever was pressed.
        EXPECT_FALSE(card->exportButton()->isEnabled());
        EXPECT_FALSE(card->shareButton()->isEnabled());
        EXPECT_EQ(card->exportButton()->text(), QStringLiteral("Exporting..."));
        // Lets the waiting share go on; only now does it read failFiles and either throw or record
        // the path.
        held.open();
        ASSERT_TRUE(settled.wait(5000));
        EXPECT_TRUE(notices.contains(c.notice));
        EXPECT_FALSE(card->isExporting());
        EXPECT_TRUE(card->exportButton()->isEnabled());
        EXPECT_TRUE(card->shareButton()->isEnabled());
        EXPECT_EQ(card->exportButton()->text(), QStringLiteral("Export Report"));
    }
    // Three exports, two files: the failing run threw before recording anything.
    ASSERT_EQ(share->files.size(), 2);
    // Only the end of the path is compared, as the folder is not part of what the page promises.
    EXPECT_TRUE(share->files.first().endsWith(TaxPdfService::fileNameFor(card->report())));
}

TEST_F(TaxReportsTest, TheSummaryExportSharesFiveLinesAndSaysWhereTheyWent)
{
    // Nothing is set about cost basis, which is why the shared text says that detailed gains are
    // unavailable.
    TaxSummary summary{.year = 2025, .countryCode = QStringLiteral("DE"), .eventCount = 7,
                       .summaryText = QStringLiteral("7 confirmed on-chain events in 2025.")};
    PremiumProviderTestAccess{*premium}.setTaxSummary(summary);
    TaxReportsScreen* screen = open();
    EXPECT_EQ(screen->summaryEvents()->text(), QStringLiteral("7"));
    EXPECT_EQ(screen->summaryCountry()->text(), QStringLiteral("DE"));
    struct Case {
        bool copies;
        QString notice;
    };
    for (const Case& c : {Case{false, QStringLiteral("Tax summary shared.")}, Case{true, QStringLiteral("Tax summary copied to clipboard.")}}) {
        SCOPED_TRACE(c.notice.toStdString());
        share->copies = c.copies;
        share->texts.clear();
        notices.clear();
        QSignalSpy settled(screen, &TaxReportsScreen::summaryExportSettled);
        click(screen->exportSummaryButton());
        // Sharing text never waits here, so the signal may already have come during the click.
        // wait() looks only for a further emission and would then time out, hence the count first.
        ASSERT_TRUE(settled.count() > 0 || settled.wait(5000));
        ASSERT_EQ(share->texts.size(), 1);
        // The whole text is compared: five lines joined by line breaks, with none at the end, and
        // the country as its code.
        EXPECT_EQ(share->texts[0].first, QStringLiteral("Tax Summary 2025\nCountry: DE\nDetailed gains: unavailable until cost basis "
                                                        "data is connected\nTaxable events: 7\n7 confirmed on-chain events in 2025."));
        EXPECT_EQ(share->texts[0].second, QStringLiteral("Tax Summary 2025"));
        // Compared as a whole list, so a second or a different notice fails too; it was cleared at
        // the start of this round.
        EXPECT_EQ(notices, QStringList{c.notice});
    }
}

TEST_F(TaxReportsTest, MoneyTexts)
{
    // Cents are shown below 1000 and dropped from there on. The size without its sign decides, as
    // -2500 becomes "$-2500" while -5 keeps its cents; the minus stands after the dollar sign.
    const QList<std::pair<double, QString>> cases{{12.5, QStringLiteral("$12.50")}, {999.99, QStringLiteral("$999.99")},
                                                  {1000, QStringLiteral("$1000")},  {-5, QStringLiteral("$-5.00")},
                                                  {-2500, QStringLiteral("$-2500")}, {0, QStringLiteral("$0.00")}};
    for (const auto& [amount, text] : cases) EXPECT_EQ(tax_reports_view::money(amount), text) << amount;
    // A report with a cost basis shows its gains.
    TaxReport detailed = report(QStringLiteral("tax-2024-9"), 2024);
    // The gains appear as chips for a report with this flag set; the two amounts fall on either
    // side of the 1000 limit.
    detailed.hasDetailedCostBasis = true;
    detailed.realizedGains = 1250.4;
    detailed.unrealizedGains = -12.5;
    PremiumProviderTestAccess{*premium}.setReports({detailed});
    TaxReportsScreen* screen = open();
    QStringList chips;
    // findChildren returns siblings in child order, so the list also checks that the realized gain
    // comes before the unrealized one.
    for (auto* tag : screen->reportList()->rowAt(0)->findChildren<insight_blocks::Tag*>(QStringLiteral("taxReportChip")))
        chips.append(tag->text());
    EXPECT_EQ(chips, (QStringList{QStringLiteral("Realized $1250"), QStringLiteral("Unrealized $-12.50")}));
}

TEST_F(TaxReportsTest, DrawsWholeAtEachWidth)
{
    PremiumProviderTestAccess{*premium}.setReports({report(QStringLiteral("tax-2025-2"), 2025), report(QStringLiteral("tax-2024-1"), 2024)});
    for (const bool filled : {true, false}) {
        // Runs while no host exists, since the round before dropped it, so each page is built from
        // the empty list and does not merely react to a change.
        if (!filled) PremiumProviderTestAccess{*premium}.setReports({});
        for (const int width : {720, 900, 1280}) {
            SCOPED_TRACE(width);
            TaxReportsScreen* screen = open(QSize(width, 1700));
            EXPECT_TRUE(screen->isSideBySide());
            const QStringList problems = drawnLayoutProblems(host.get());
            EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
            // Gives names such as tax_reports_saved_720, so no picture overwrites another.
            savePicture(*host, QStringLiteral("tax_reports_%1_%2").arg(filled ? QStringLiteral("saved") : QStringLiteral("empty")).arg(width));
            host.reset();
            spinFor(5ms);
        }
    }
}

/// The openers of the running program: the settings tab's row and its command center.
class TaxReportsShellTest : public HomeShellTest {};

// Uses the provider of the program's own graph and the registration the program runs, so it tests
// that the openers are wired up, not only that the page works when built by hand.
TEST_F(TaxReportsShellTest, TheSettingsTabsRowAndCommandCenterOpenTheTaxReports)
{
    ScreenRegistry::resetForTesting();
    registerLandedScreens(ScreenRegistry::instance(), *graph);
    CorvaneRedesignShell& home = makeShell({}, {900, 1000});
    // The command center's figures have settled, so the rows stay where they are.
    PremiumProvider* premium = graph->readAs<PremiumProvider>(ProviderGraph::Slot::premium);
    ASSERT_NE(premium, nullptr);
    // The flag alone could be false before the first sync has started, so one finished sync is
    // asked for as well.
    ASSERT_TRUE(spinUntil([&] { return !premium->isBootstrapping() && premium->syncGeneration() >= 1; }));
    ASSERT_TRUE(settleNetwork());
    home.changeTab(QStringLiteral("settings"));
    auto* tab = home.findChild<SettingsTab*>();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(spinUntil([&] { return tab->isVisible(); }));
    // Holds a way to find the control, not the control, because the tab may replace its rows
    // between building this list and using it.
    struct Opener {
        QString name;
        std::function<QWidget*()> find;
    };
    const QList<Opener> openers{
        {QStringLiteral("row"),
         [&]() -> QWidget* {
             // Rows share one object name, so the accessible name tells them apart; hidden ones
             // are passed over because a click needs a visible target.
             for (QWidget* row : tab->findChildren<QWidget*>(QStringLiteral("settingsRow")))
                 if (row->isVisible() && row->accessibleName() == QLatin1String("Tax Reports")) return row;
             return nullptr;
         }},
        {QStringLiteral("command center"), [&]() -> QWidget* { return tab->findChild<QWidget*>(QStringLiteral("viewTaxReports")); }},
    };
    for (const Opener& o : openers) {
        SCOPED_TRACE(o.name.toStdString());
        // The tab rebuilds its rows when its sources change: the row is looked up once they are quiet.
        spinFor(50ms);
        auto* scroll = tab->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
        ASSERT_NE(scroll, nullptr);
        // Becomes null if the tab rebuilds its rows while the layout settles, which the second
        // check below catches before the click.
        QPointer<QWidget> control = o.find();
        ASSERT_NE(control, nullptr);
        // Scrolls with a margin of 80 pixels above and below, so the control does not sit right at
        // the view's edge.
        scroll->ensureWidgetVisible(control, 0, 80);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ASSERT_TRUE(control);
        // The click lands where the control is drawn, as a pointer's does.
        ASSERT_TRUE(rectIn(scroll->viewport(), host.get()).contains(rectIn(control, host.get()).center()));
        // Tells a missing registration apart from a click that did not land, which would otherwise
        // both show up as the same timeout.
        ASSERT_TRUE(ScreenRegistry::instance().taxReportsScreen.isRegistered());
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        // Visibility counts, not mere existence: the page popped in the first round may still be a
        // child of the host when the second begins.
        const auto shownScreen = [&]() -> TaxReportsScreen* {
            for (TaxReportsScreen* screen : host->findChildren<TaxReportsScreen*>())
                if (screen->isVisible()) return screen;
            return nullptr;
        };
        ASSERT_TRUE(spinUntil([&] { return shownScreen() != nullptr; }))
            << "top route: " << host->navigator()->currentRoute()->name().toStdString();
        EXPECT_EQ(host->navigator()->currentRoute()->name(), QStringLiteral("TaxReportsScreen"));
        host->navigator()->pop();
        // Back to the shell's own route with no page showing, so the second opener starts from the
        // same state as the first.
        ASSERT_TRUE(spinUntil([&] { return host->navigator()->depth() == 1 && !shownScreen(); }));
    }
}

} // namespace
} // namespace corvane::test
