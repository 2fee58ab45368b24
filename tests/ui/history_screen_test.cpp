/*
 * Drives the wallet's history screen through a real widget tree and checks its reload limit,
 * paging, filters, empty and error states, painted rows, off-chain sections and CSV export. The
 * fixture pins the clock and pushes records into the wallet through a test access object. The
 * wallet then notifies the screen, which rebuilds its feed model, and the tests read that model or
 * click where the row delegate says a button is painted. The reload limit, the screen registry and
 * the installed backends outlive a single test, so the code resets them around the tests that
 * touch them. Data has to be seeded before the model is read, and a popped screen's pointer is not
 * used again.
 */
#include "core/export/transaction_csv_exporter.h"
#include "core/firebase/default_firebase_options.h"
#include "core/firebase/firebase_analytics_service.h"
#include "core/firebase/firebase_service.h"
#include "core/observability/telemetry_service.h"
#include "features/history/activity_feed_model.h"
#include "features/history/activity_feed_view.h"
#include "features/history/activity_row_delegate.h"
#include "features/history/explorer_link_opener.h"
#include "features/history/history_screen.h"
#include "features/history/history_screens_registration.h"
#include "screens/screen_registry.h"
#include "state/activity_feed_sources.h"
#include "state/provider_graph.h"
#include "support/backend_fakes.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "wallet_screen_fixture.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kMe = QStringLiteral("0x1111111111111111111111111111111111111111");
const QString kThem = QStringLiteral("0xd8da6bf26964af9d7eed9e03e53415d37aa96045");

// Pads the hexadecimal form of n with zeros to 64 digits, so each small n gives a distinct,
// well-formed hash: hashOf(10) is "0x", 63 zeros and "a". Tests use it to recognise a row by its
// record number.
QString hashOf(int n) { return QStringLiteral("0x") + QString::number(n, 16).rightJustified(64, u'0'); }

// Builds a confirmed outgoing transfer on chain 1. The amount is (n + 1) times 10^15 wei, so
// record(0) carries 0.001 ETH and no record has a zero value. The timestamp is in seconds, and a
// test overrides single fields when it needs another chain or status.
TransactionModel record(int n, qint64 timestamp)
{
    return TransactionModel{.hash = hashOf(n), .from = kMe, .to = kThem, .valueWei = BigInt(1'000'000'000'000'000ULL) * (n + 1),
                            .timestamp = timestamp, .chainId = 1, .symbol = "ETH", .status = "confirmed"};
}

/// Bridge and on-ramp lists as their states would hand them over.
class FixedBridge : public BridgeTransferSource {
public:
    // Tests fill this directly, and the screen reads it through history(). The screen gets a plain
    // pointer to the source, so the source has to outlive the screen.
    QList<BridgeTransferModel> transfers;
    QList<BridgeTransferModel> history() const override { return transfers; }
};
class FixedOrders : public OnRampOrderSource {
public:
    QList<OnRampOrderModel> list;
    QList<OnRampOrderModel> orders() const override { return list; }
};

/// The share sheet of a desktop that hands files to a save dialog: records the paths, or
/// fails the way a closed dialog's error does.
class FileShare : public ShareService {
public:
    QStringList paths;
    QString subject;
    QByteArray content;
    // Set to true to make the next shareFiles call throw before it records anything.
    bool fail = false;
    QCoro::Task<bool> shareText(QString, QString) override { co_return false; }
    // Has no suspension point, so the paths, subject and content are all set by the time a test
    // spinning the event loop sees a non-empty path list. A thrown error travels through the task
    // to whoever awaits it.
    QCoro::Task<bool> shareFiles(QStringList files, QString, QString s) override
    {
        if (fail) throw std::runtime_error("the save dialog could not be shown");
        paths = files;
        subject = s;
        // value(0) yields an empty string for an empty list, in which case the open fails and the
        // content keeps its earlier value.
        QFile f(files.value(0));
        if (f.open(QIODevice::ReadOnly)) content = f.readAll();
        co_return true;
    }
};

// Adds a started wallet, a fixed wall clock and feed helpers to the common screen fixture. Both
// SetUp and TearDown clear the shared reload limit and registry, so a test neither inherits state
// from an earlier one nor leaves any behind.
class HistoryScreenTest : public WalletScreenTest {
protected:
    void SetUp() override
    {
        WalletScreenTest::SetUp();
        HistoryScreen::resetReloadLimitForTesting();
        ScreenRegistry::resetForTesting();
        startWallet();
        // Noon local time keeps records from the last few hours on the same calendar day, which
        // the day headers depend on. The export file name also takes its date from this clock.
        clock->setWall(QDateTime(QDate(2024, 6, 15), QTime(12, 0)).toMSecsSinceEpoch());
    }
    void TearDown() override
    {
        ScreenRegistry::resetForTesting();
        HistoryScreen::resetReloadLimitForTesting();
        WalletScreenTest::TearDown();
    }
    WalletProviderTestAccess access() { return {*wallet}; }
    // Replaces the wallet's whole transaction list and notifies at once instead of waiting for the
    // wallet to do so. Handling the pending events lets an open screen rebuild before the caller
    // looks at it. An error or data state set through access() beforehand reaches the screen with
    // the same notification.
    void seed(QList<TransactionModel> records)
    {
        access().setTransactions(std::move(records));
        access().notifyNow();
        QApplication::processEvents();
    }
    // Converts the clock's milliseconds to the seconds used by transaction timestamps.
    qint64 now() const { return clock->nowMs() / 1000; }
    // Records run from newest to oldest, ten minutes apart, with record 0 at the current time. A
    // large count therefore spans several days: 250 records reach back 249 * 600 = 149,400
    // seconds, about 41.5 hours, and the feed gains day headers between them.
    QList<TransactionModel> many(int count)
    {
        QList<TransactionModel> out;
        for (int i = 0; i < count; ++i) out.append(record(i, now() - 600 * i));
        return out;
    }
    // Pushes a new screen and gives the event loop 20 ms to settle. With a fresh limit this also
    // uses up the automatic reload, so a test that counts reloads afterwards starts inside the
    // sixty-second window. Null sources leave the bridge and on-ramp sections hidden.
    HistoryScreen* open(BridgeTransferSource* bridge = nullptr, OnRampOrderSource* orders = nullptr)
    {
        auto* screen = show(new HistoryScreen(*wallet, nullptr, bridge, orders));
        spinFor(std::chrono::milliseconds(20));
        return screen;
    }
    // Counts transactions only. rowCount() would also include the header row, the day headers and
    // the "Show more" row.
    static int recordRows(HistoryScreen* s) { return s->feedModel()->recordCount(); }
    static int rowsOfKind(HistoryScreen* s, ActivityFeedModel::RowKind kind)
    {
        int n = 0;
        for (int i = 0; i < s->feedModel()->rowCount(); ++i) n += s->feedModel()->row(i).kind == kind;
        return n;
    }
    // Returns an empty string when the model has no such row, which is how a test sees that all
    // records are on display.
    static QString showMoreText(HistoryScreen* s)
    {
        for (int i = 0; i < s->feedModel()->rowCount(); ++i)
            if (s->feedModel()->row(i).kind == ActivityFeedModel::RowKind::showMore)
                return s->feedModel()->data(s->feedModel()->index(i), Qt::DisplayRole).toString();
        return {};
    }
    // Returns null both when the block does not exist and when it exists but is hidden.
    // isVisibleTo asks about visibility relative to the screen, so the answer does not depend on
    // whether the window itself is showing.
    static EmptyState* emptyState(HistoryScreen* s)
    {
        QWidget* block = s->header()->findChild<QWidget*>("emptyBlock");
        if (!block || !block->isVisibleTo(s)) return nullptr;
        return block->findChild<EmptyState*>("emptyState");
    }
    /// Clicks at `point` of the list's viewport after scrolling the model row into view.
    void clickRow(HistoryScreen* s, int modelRow, const std::function<QPointF(const QRect&)>& where)
    {
        ActivityFeedView* view = s->feedView();
        view->scrollTo(s->feedModel()->index(modelRow), QAbstractItemView::PositionAtCenter);
        QApplication::processEvents();
        // The rectangle is in viewport coordinates and moves with the scroll position, so it has
        // to be read after the scroll has been processed. The callback turns it into the point to
        // click, since row buttons are painted areas and not widgets.
        const QRect rect = view->visualRect(s->feedModel()->index(modelRow));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, where(rect).toPoint());
        QApplication::processEvents();
    }
};

TEST_F(HistoryScreenTest, TheAutomaticReloadIsSharedAcrossInstancesForSixtySeconds)
{
    int loads = 0;
    // Connects before the screen is shown, because the automatic reload may start while it is
    // being shown and the signal would otherwise be missed.
    auto count = [&](HistoryScreen* s) { QObject::connect(s, &HistoryScreen::historyReloadStarted, [&] { ++loads; }); };
    auto openAndClose = [&] {
        auto* screen = new HistoryScreen(*wallet);
        count(screen);
        show(screen);
        spinFor(std::chrono::milliseconds(20));
        host->navigator()->pop();
        QApplication::processEvents();
    };
    openAndClose();
    EXPECT_EQ(loads, 1);
    // Opening at 59 seconds must neither reload nor renew the limit. If it did renew it, the third
    // opening would come only one second into a new window and the count would stay at 1 instead
    // of reaching 2.
    clock->advance(59'000);
    openAndClose();
    EXPECT_EQ(loads, 1);
    clock->advance(1'000);
    openAndClose();
    EXPECT_EQ(loads, 2);
}

TEST_F(HistoryScreenTest, PullingTheListDownReloadsEvenWithinTheAutomaticLimit)
{
    seed(many(30));
    auto* screen = open();
    int loads = 0;
    QObject::connect(screen, &HistoryScreen::historyReloadStarted, [&] { ++loads; });
    QWidget* viewport = screen->feedView()->viewport();
    // A pull counts only from the top of the list, so the scroll bar goes to zero first. The angle
    // delta of 120 is one ordinary wheel notch upwards.
    screen->feedView()->verticalScrollBar()->setValue(0);
    const QPointF at(viewport->width() / 2.0, 40);
    QWheelEvent pull(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &pull);
    EXPECT_EQ(loads, 1);
    // The records stay on display while the reload runs.
    EXPECT_EQ(recordRows(screen), 30);
}

TEST_F(HistoryScreenTest, PagingShowsTwoHundredThenAllAndAnyFilterGoesBackToTwoHundred)
{
    seed(many(250));
    auto* screen = open();
    EXPECT_EQ(recordRows(screen), 200);
    EXPECT_EQ(showMoreText(screen), "Show more (50 remaining)");

    // Row 0 is the screen header, so a valid position is above zero, and the assertion below also
    // catches the -1 left when no row was found.
    int showMoreRow = -1;
    for (int i = 0; i < screen->feedModel()->rowCount(); ++i)
        if (screen->feedModel()->row(i).kind == ActivityFeedModel::RowKind::showMore) showMoreRow = i;
    ASSERT_GT(showMoreRow, 0);
    clickRow(screen, showMoreRow, [&](const QRect& r) { return screen->rowDelegate()->showMoreButton(r).center(); });
    EXPECT_EQ(recordRows(screen), 250);
    EXPECT_EQ(showMoreText(screen), "");

    // All 250 seeded records are confirmed, so this filter removes none of them. The drop from 250
    // to 200 can therefore come only from the page limit being reset, which the next showMore()
    // confirms by bringing back 250.
    screen->setStatusFilter(HistoryStatusFilter::completed);
    EXPECT_EQ(recordRows(screen), 200);
    screen->showMore();
    EXPECT_EQ(recordRows(screen), 250);
    // Typing rebuilds once, after the pause, with the limit back at 200.
    QSignalSpy rebuilt(screen, &HistoryScreen::rebuilt);
    QTest::keyClicks(screen->header()->findChild<QLineEdit*>(), "eth");
    // Three keys have been typed by now, yet nothing may be rebuilt until the typing pause has
    // passed.
    EXPECT_EQ(rebuilt.count(), 0);
    ASSERT_TRUE(spinUntil([&] { return rebuilt.count() > 0; }));
    // Waits on after the first rebuild so that a late second one, for instance one per key, would
    // still be counted.
    spinFor(std::chrono::milliseconds(400));
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(recordRows(screen), 200);
}

TEST_F(HistoryScreenTest, NoMatchesOffersClearFiltersWhichRestoresTheList)
{
    seed(many(12));
    auto* screen = open();
    // The seeded records are all ETH on chain 1, so this choice leaves an empty result while the
    // wallet itself still has history. That difference selects "No matches" over "No transactions
    // yet".
    screen->setNetworkFilter(QStringLiteral("BTC"));
    EmptyState* state = emptyState(screen);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->titleLabel()->text(), "No matches");
    EXPECT_EQ(state->messageLabel()->text(), "Try adjusting your filters to see activity.");
    ASSERT_TRUE(state->actionButton());
    EXPECT_EQ(state->actionButton()->text(), "Clear filters");
    // The network selector shows the choice; the export stays available and says there is nothing.
    EXPECT_EQ(screen->header()->findChild<QComboBox*>("networkFilter")->currentText(), "BTC");
    savePicture(*host, "history_no_matches");
    // Drops earlier notices so that the wait below can end only on one raised by the export click.
    notices.clear();
    QTest::mouseClick(screen->header()->findChild<Pressable*>("exportCsv"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.last(), "No transactions to export.");

    QTest::mouseClick(state->actionButton(), Qt::LeftButton);
    QApplication::processEvents();
    // The same twelve records return without being seeded again, so clearing the filters only
    // rebuilds the view.
    EXPECT_EQ(recordRows(screen), 12);
    EXPECT_FALSE(screen->query().hasActiveFilters());
    EXPECT_EQ(emptyState(screen), nullptr);
}

TEST_F(HistoryScreenTest, EmptyAndErrorStates)
{
    FixedBridge bridge;
    // Each case combines the wallet's inputs with the expected result. A null title means that the
    // records must be listed with no empty state. The same rate limit error gives a full empty
    // state without records but only a banner above them, and its text decides between the API key
    // message and the general failure message.
    const struct {
        const char* name;
        bool records;
        std::optional<QString> error;
        WalletDataState state;
        bool offChain;
        const char* title;
        bool banner;
    } cases[] = {
        {"history_empty", false, std::nullopt, WalletDataState::loaded, false, "No transactions yet", false},
        {"history_bridge_only", false, std::nullopt, WalletDataState::loaded, true, "No on-chain transactions yet", false},
        {"history_api_key", false, QStringLiteral("Max rate limit reached"), WalletDataState::loaded, false,
         "Explorer API key needed", false},
        {"history_offline", false, std::nullopt, WalletDataState::networkError, false, "You are offline", false},
        {"history_error", false, QStringLiteral("Explorer unreachable"), WalletDataState::loaded, false,
         "Couldn't load activity", false},
        {"history_banner", true, QStringLiteral("Max rate limit reached"), WalletDataState::loaded, false, nullptr, true},
        {"history_partial", true, std::nullopt, WalletDataState::partialError, false, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.transfers.clear();
        if (c.offChain)
            bridge.transfers.append(BridgeTransferModel{.id = "b1", .provider = "Across", .sourceChainId = 1,
                                                        .destinationChainId = 8453, .assetSymbol = "ETH", .amountIn = 0.25});
        // The error and data state go in first because the notification inside seed() is what
        // publishes them. Both are set in every round, so nothing carries over from the case
        // before.
        access().setHistoryError(c.error);
        access().setDataState(c.state);
        seed(c.records ? many(3) : QList<TransactionModel>());
        auto* screen = open(&bridge);
        EmptyState* state = emptyState(screen);
        if (c.title) {
            ASSERT_TRUE(state);
            EXPECT_EQ(state->titleLabel()->text(), c.title);
        } else {
            EXPECT_EQ(state, nullptr);
            EXPECT_EQ(recordRows(screen), 3);
        }
        QWidget* banner = screen->header()->findChild<QWidget*>("warningBanner");
        // The banner widget exists in every case and is only hidden, so the test checks its
        // visibility. The API key help below may not exist at all, hence its extra null check.
        EXPECT_EQ(banner->isVisibleTo(screen), c.banner);
        if (c.banner) {
            // A history error chooses the text about last known activity, while a partial data
            // state without an error chooses the text about incomplete values.
            EXPECT_EQ(screen->header()->findChild<QLabel*>("bannerText")->text(),
                      c.error ? "Some transactions could not be loaded. Showing last known activity."
                              : "Some data is unavailable. Values may be incomplete.");
        }
        EXPECT_EQ(screen->header()->findChild<QWidget*>("apiKeyHelp") != nullptr &&
                      screen->header()->findChild<QWidget*>("apiKeyHelp")->isVisibleTo(screen),
                  QString(c.name) == "history_api_key");
        EXPECT_EQ(screen->header()->findChild<QWidget*>("bridgeSection")->isVisibleTo(screen), c.offChain);
        savePicture(*host, c.name);
        if (c.banner) {
            QTest::mouseClick(screen->header()->findChild<Pressable*>("bannerDismiss"), Qt::LeftButton);
            QApplication::processEvents();
            EXPECT_FALSE(banner->isVisibleTo(screen));
        }
        // Each case gets its own screen, so a banner dismissed in one round cannot stay hidden in
        // the next. The pop also comes before the bridge list is cleared.
        host->navigator()->pop();
        QApplication::processEvents();
    }
}

TEST_F(HistoryScreenTest, TheSkeletonShowsWhileTheFirstLoadRuns)
{
    // Skeleton rows need both a running load and an empty list, so the flag is set before the
    // empty seed publishes it.
    access().setLoadingHistory(true);
    seed({});
    auto* screen = open();
    EXPECT_EQ(rowsOfKind(screen, ActivityFeedModel::RowKind::skeleton), 5);
    EXPECT_TRUE(screen->feedView()->isPulsing());
    const QImage picture = savePicture(*host, "history_skeleton");
    // Row 0 is the header, so index 1 is the first skeleton. Its row height includes the gap that
    // separates it from the next one.
    const QRect rect = screen->feedView()->visualRect(screen->feedModel()->index(1));
    EXPECT_EQ(rect.height(), ActivityRowDelegate::skeletonHeight + ActivityRowDelegate::skeletonGap);
    access().setLoadingHistory(false);
    seed(many(2));
    EXPECT_EQ(rowsOfKind(screen, ActivityFeedModel::RowKind::skeleton), 0);
    EXPECT_FALSE(screen->feedView()->isPulsing());
}

TEST_F(HistoryScreenTest, PendingChipsPerFamilySimulatedRowsAndTheExplorerPill)
{
    // Gives record n a timestamp n seconds in the past, so a lower number is newer, and keeps
    // hashOf(n) as its key. Only the chain, symbol and direction differ between the pending rows,
    // and these decide which chips they get.
    auto pending = [&](int n, qint64 chainId, const char* symbol, bool incoming = false) {
        TransactionModel t = record(n, now() - n);
        t.chainId = chainId;
        t.symbol = symbol;
        t.isPending = true;
        t.status = "pending";
        t.isIncoming = incoming;
        return t;
    };
    TransactionModel simulated = record(20, now() - 3600);
    // Nothing but the hash sets this record apart from an ordinary confirmed one, so the
    // "Simulated" tag has to come from its "0xsim" prefix.
    simulated.hash = QStringLiteral("0xsim") + QString(59, u'1');
    TransactionModel failed = record(21, now() - 7200);
    failed.status = "failed";
    seed({pending(1, 1, "ETH"), pending(2, 1, "ETH", true), pending(3, PseudoChainId::bitcoin, "BTC"),
          pending(4, PseudoChainId::solana, "SOL"), pending(5, PseudoChainId::sui, "SUI"), pending(6, PseudoChainId::tron, "TRX"),
          simulated, failed});
    // Makes the window tall enough for the rows to be on screen together, since the drawing checks
    // below skip a row outside the viewport.
    host->resize(900, 2600);
    auto* screen = open();
    ActivityFeedModel* model = screen->feedModel();
    QMap<QString, QStringList> chips;
    QMap<QString, QString> accessible;
    for (int i = 0; i < model->rowCount(); ++i) {
        if (model->row(i).kind != ActivityFeedModel::RowKind::record) continue;
        const QString hash = model->data(model->index(i), ActivityFeedModel::HashRole).toString();
        QStringList labels = model->data(model->index(i), ActivityFeedModel::ChipLabelsRole).toStringList();
        // The explorer label is taken out so that the comparisons cover only the replacement
        // actions.
        labels.removeAll("View on block explorer");
        chips[hash] = labels;
        accessible[hash] = model->data(model->index(i), Qt::AccessibleTextRole).toString();
    }
    EXPECT_EQ(chips[hashOf(1)], QStringList({"Speed up", "Cancel tx"}));
    EXPECT_TRUE(accessible[hashOf(1)].contains("Buttons: Speed up, Cancel tx"));
    // An incoming transaction was signed by somebody else, so this wallet cannot replace it and
    // offers no chips even though it is pending on an EVM chain.
    EXPECT_EQ(chips[hashOf(2)], QStringList());
    EXPECT_EQ(chips[hashOf(3)], QStringList({"Speed up (RBF)", "Cancel (RBF)"}));
    // Pending Solana, Sui and Tron transactions offer neither a speed-up nor a cancel.
    for (int n : {4, 5, 6}) EXPECT_EQ(chips[hashOf(n)], QStringList()) << n;
    EXPECT_TRUE(accessible[simulated.hash].contains("Simulated"));

    // What is drawn: the simulated row has no explorer pill, the EVM one has; the failed row's
    // left edge is red; the cancel chip's ink is red.
    const QImage picture = savePicture(*host, "history_rows");
    // Counts the rows whose colours were really examined. Without it, a row skipped as off screen
    // would let the test pass unchecked; the failed row and the first pending row must make it 2.
    int checked = 0;
    for (int i = 0; i < model->rowCount(); ++i) {
        if (model->row(i).kind != ActivityFeedModel::RowKind::record) continue;
        const int rec = model->row(i).record;
        const QRect rowRect = screen->feedView()->visualRect(model->index(i));
        if (!rowRect.intersects(screen->feedView()->viewport()->rect())) continue;
        // Takes the index of the record, not of the model row, and returns rectangles in the
        // viewport's coordinates.
        const auto g = screen->rowDelegate()->recordGeometry(rowRect, rec);
        const QString hash = model->record(rec).tx.hash;
        if (hash == simulated.hash) {
            EXPECT_TRUE(g.explorer.isNull());
            EXPECT_FALSE(g.simulatedTag.isNull());
        }
        // The picture is of the whole host, so viewport positions have to be shifted by this
        // offset before a pixel is read.
        const QPoint origin = screen->feedView()->viewport()->mapTo(host.get(), QPoint(0, 0));
        if (hash == failed.hash) {
            ++checked;
            // One pixel in from the left edge at mid-height lands inside the narrow bar and not on
            // its border. The distance limit of 60 leaves room for blending at the edges.
            const QPoint bar = origin + QPoint(int(g.failedBar.left()) + 1, int(g.failedBar.center().y()));
            EXPECT_LT(colourDistance(picture.pixelColor(bar), QColor::fromRgba(0xFFFF4D6A)), 60);
        }
        if (hash == hashOf(1)) {
            ++checked;
            EXPECT_FALSE(g.explorer.isNull());
            const QRect cancel = g.cancel.toAlignedRect().translated(origin);
            EXPECT_LT(colourDistance(strongestInk(picture, cancel), QColor::fromRgba(0xFFFF4D6A)), 60);
        }
    }

    EXPECT_EQ(checked, 2);

    // One timer repaints only the pending dots on screen, nothing else.
    screen->feedView()->pulse();
    const auto& rects = screen->feedView()->lastPulseRects();
    EXPECT_GE(rects.size(), 1);
    for (const QRect& r : rects) EXPECT_LE(r.width() * r.height(), 12 * 12);
    EXPECT_TRUE(screen->feedView()->isPulsing());

    // The explorer opener refuses a link that is not http(s).
    notices.clear();
    await(openExplorerUrl(QPointer<QWidget>(screen), "ftp://scan.example/tx/1"));
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.last(), "Invalid explorer link");
}

TEST_F(HistoryScreenTest, AnEarlierDayAfterThePendingRowsGetsItsOwnHeaderAgain)
{
    // Exactly 24 hours earlier, so this is noon on the previous day.
    const qint64 yesterday = now() - 86'400;
    TransactionModel pendingYesterday = record(1, yesterday);
    pendingYesterday.isPending = true;
    pendingYesterday.status = "pending";
    seed({record(2, yesterday - 60), pendingYesterday, record(3, now() - 60)});
    auto* screen = open();
    QStringList layout;
    // Starts at 1 to skip the header row, then lists each day label or record hash in model order.
    for (int i = 1; i < screen->feedModel()->rowCount(); ++i) {
        const auto& row = screen->feedModel()->row(i);
        layout.append(row.kind == ActivityFeedModel::RowKind::dayHeader ? row.dayLabel
                                                                        : screen->feedModel()->record(row.record).tx.hash);
    }
    // Pending rows come first whatever their age, so yesterday's pending record stands above
    // today's. A day header is added whenever the day differs from the row before, not once per
    // day, which is why "Yesterday" appears twice.
    EXPECT_EQ(layout, QStringList({"Yesterday", hashOf(1), "Today", hashOf(3), "Yesterday", hashOf(2)}));
    // The gap goes before every header but the first.
    EXPECT_FALSE(screen->feedModel()->row(1).gapBefore);
    EXPECT_TRUE(screen->feedModel()->row(3).gapBefore);
}

TEST_F(HistoryScreenTest, TheDotPulsesBetweenItsOpacities)
{
    const struct {
        qint64 ms;
        double opacity;
    } cases[] = {{0, 0.4}, {450, 0.7}, {900, 1.0}, {1350, 0.7}, {1800, 0.4}, {2700, 1.0}};
    // One cycle lasts 1800 ms: up from 0.4 to 1.0 in the first 900 ms, then back down. The sample
    // at 2700 ms is 1800 + 900, so it must equal the peak and shows that the cycle repeats.
    for (const auto& c : cases) EXPECT_NEAR(ActivityRowDelegate::pendingDotOpacity(c.ms), c.opacity, 0.01) << c.ms;
}

TEST_F(HistoryScreenTest, ASpeedUpThroughARowRecordsItsTelemetry)
{
    auto analytics = std::make_shared<FakeAnalytics>(std::make_shared<QStringList>());
    BackendAnalytics::install(analytics);
    // Analytics are gated by process-wide state, so the fake backend, the initialised flag and the
    // key are put in place first, and both services are then reset to start afresh. The end of the
    // test undoes each of these.
    FirebaseService::setInitializedForTesting(true);
    DefaultFirebaseOptions::setWebApiKeyForTesting(QStringLiteral("corvane-web-key-ProductionKey-000000000"));
    FirebaseAnalyticsService::resetForTesting();
    TelemetryService::resetForTesting();

    // On a chain other than the selected one: no fee preview; without a key the speed-up is
    // refused after the confirmation, as a node-less wallet refuses it.
    TransactionModel tx = record(1, now() - 30);
    tx.chainId = 137;
    tx.symbol = "POL";
    tx.isPending = true;
    tx.status = "pending";
    seed({tx});
    auto* screen = open();
    // Record 0 is not model row 0, because the header and a day header come before it, so the
    // model translates the index.
    const int row = screen->feedModel()->rowOfRecord(0);
    clickRow(screen, row, [&](const QRect& r) { return screen->rowDelegate()->recordGeometry(r, 0).speedUp.center(); });
    ASSERT_TRUE(spinUntil([&] { return !host->overlays().empty(); }));
    // The confirmation is the topmost overlay, and its button has the same text as the chip in the
    // row. Searching only inside the overlay avoids clicking the chip again.
    for (auto* b : host->overlays().back()->findChildren<Pressable*>())
        if (b->text() == "Speed up") QTest::mouseClick(b, Qt::LeftButton);
    QSignalSpy finished(screen, &HistoryScreen::pendingActionFinished);
    ASSERT_TRUE(spinUntil([&] { return finished.count() > 0; }));
    // Telemetry may arrive after the action has finished, so it gets its own wait. The attempt has
    // to be recorded before the failure.
    ASSERT_TRUE(spinUntil([&] { return analytics->events.size() >= 2; }));
    EXPECT_EQ(analytics->events[0].name, "txReplacementAttempted");
    EXPECT_EQ(analytics->events[1].name, "txReplacementFailed");
    ASSERT_FALSE(notices.isEmpty());
    // The user must be told something, but not that the replacement went through.
    EXPECT_FALSE(notices.last().startsWith("Replacement submitted"));

    TelemetryService::resetForTesting();
    FirebaseAnalyticsService::resetForTesting();
    FirebaseService::setInitializedForTesting(false);
    DefaultFirebaseOptions::setWebApiKeyForTesting(std::nullopt);
    BackendAnalytics::install(nullptr);
}

TEST_F(HistoryScreenTest, ExportWritesTheFilteredListAndSharesIt)
{
    auto files = std::make_shared<FileShare>();
    ShareService::install(files);
    QList<TransactionModel> records = many(3);
    records[1].chainId = PseudoChainId::solana;
    records[1].symbol = "SOL";
    // Solana fees count in units of 10^-9 SOL, so 5000 becomes 0.000005 and is written with eight
    // decimals as 0.00000500. Scaling with Ethereum's 18 decimals would round it to zero.
    records[1].gasFeeWei = 5000;
    seed(records);
    auto* screen = open();
    QTest::mouseClick(screen->header()->findChild<Pressable*>("exportCsv"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !files->paths.isEmpty(); }));
    EXPECT_TRUE(files->paths.first().endsWith("/wallet_transactions_2024-06-15.csv"));
    EXPECT_EQ(files->subject, "Transaction History");
    // Compares the shared file with a fresh export of the screen's filtered list, which ties the
    // file to what the filters let through. The fee check that follows pins an actual value, as
    // both sides here use the same exporter.
    EXPECT_EQ(files->content, TransactionCsvExporter().exportToCsv(screen->filteredTransactions()).toUtf8());
    EXPECT_TRUE(files->content.contains(",0.00000500,SOL,"));

    // The second export makes the share call throw, and the error must end as a notice to the user
    // instead of escaping from the screen.
    files->fail = true;
    notices.clear();
    QTest::mouseClick(screen->header()->findChild<Pressable*>("exportCsv"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_FALSE(notices.last().isEmpty());
}

TEST_F(HistoryScreenTest, ChildWidgetsDoNotGrowWithRowsAndTheHeaderFitsEveryWidth)
{
    seed(many(10));
    auto* screen = open();
    // Rows are painted by the delegate, so the widget count taken with ten records must be the
    // same with ten thousand. A widget per row would show up here at once.
    const qsizetype few = screen->findChildren<QWidget*>().size();
    // A larger list starts again from a limited page, so the loop below keeps raising the limit
    // until no record remains hidden.
    seed(many(10'000));
    while (screen->feedModel()->remaining() > 0) screen->showMore();
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(recordRows(screen), 10'000);
    EXPECT_EQ(screen->findChildren<QWidget*>().size(), few);

    for (int width : {720, 1000, 1600}) {
        host->resize(width, 1400);
        spinFor(std::chrono::milliseconds(20));
        QWidget* header = screen->header();
        // Maps the header into host coordinates, as its own position is relative to its parent and
        // would not show it running past the window edge.
        const QRect r(header->mapTo(host.get(), QPoint(0, 0)), header->size());
        EXPECT_GE(r.left(), 0) << width;
        EXPECT_LE(r.right(), width) << width;
        EXPECT_LE(header->width(), 860) << width;
        // The first record row starts below the header, not under it.
        const QRect first = screen->feedView()->visualRect(screen->feedModel()->index(1));
        EXPECT_GE(first.top(), header->geometry().bottom()) << width;
        QLayout* column = header->layout();
        // Wrapping chips make the header taller as it gets narrower, so the needed height is asked
        // for at the current width where the layout supports that. One pixel of slack covers
        // rounding.
        const int needed = column->hasHeightForWidth() ? column->totalHeightForWidth(header->width()) : header->sizeHint().height();
        EXPECT_GE(header->height(), needed - 1) << width;
        // Every filter chip lies whole inside the header: the row wraps rather than runs off.
        for (QWidget* chip : header->findChildren<QWidget*>()) {
            if (!chip->objectName().startsWith(QStringLiteral("activityChip:"))) continue;
            // A chip may sit inside nested containers, so its corner is mapped to the header
            // before the rectangles are compared.
            const QRect inHeader(chip->mapTo(header, QPoint(0, 0)), chip->size());
            EXPECT_TRUE(header->rect().contains(inHeader)) << width << ' ' << chip->objectName().toStdString();
        }
    }
}

TEST_F(HistoryScreenTest, BridgeAndOnRampSectionsShowFiveAndCountTheRest)
{
    FixedBridge bridge;
    for (int i = 0; i < 7; ++i)
        bridge.transfers.append(BridgeTransferModel{.id = QString::number(i), .provider = "Across", .sourceChainId = 1,
                                                    .destinationChainId = PseudoChainId::solana, .assetSymbol = "USDC",
                                                    .amountIn = 12.5, .status = static_cast<BridgeTransferStatus>(i % 4),
                                                    .isSimulated = i == 0});
    FixedOrders orders;
    orders.list.append(OnRampOrderModel{.id = "o1", .provider = "MoonPay", .assetSymbol = "ETH", .estimatedCryptoAmount = 0.05});
    // Has no estimated amount, so its row is expected to show just the symbol "SOL", while the
    // first order shows "≈ 0.0500 ETH".
    orders.list.append(OnRampOrderModel{.id = "o2", .provider = "Ramp", .assetSymbol = "SOL", .status = OnRampOrderStatus::cancelled});
    seed(many(2));
    auto* screen = open(&bridge, &orders);
    QWidget* section = screen->header()->findChild<QWidget*>("bridgeSection");
    ASSERT_TRUE(section->isVisibleTo(screen));
    QStringList titles;
    for (auto* l : section->findChildren<StyledLabel*>("sectionRowTitle")) titles.append(l->text());
    // Seven transfers were added and five rows are shown, so the closing line has to report 7 - 5
    // = 2 more.
    EXPECT_EQ(titles.size(), 5);
    // The first transfer is the only one marked as simulated, so finding it on top also shows that
    // the source's order is kept. Amounts are written with four decimals, 12.5 as 12.5000.
    EXPECT_EQ(titles.first(), QStringLiteral("Bridge 12.5000 USDC via Across \u00b7 Simulated"));
    EXPECT_TRUE(visibleTexts(section).contains(QStringLiteral("ETH \u2192 SOL")));
    EXPECT_TRUE(visibleTexts(section).contains(QStringLiteral("+ 2 more \u2014 open Bridge screen to view all")));
    QWidget* ramp = screen->header()->findChild<QWidget*>("onRampSection");
    EXPECT_TRUE(visibleTexts(ramp).contains(QStringLiteral("Buy ETH via MoonPay")));
    EXPECT_TRUE(visibleTexts(ramp).contains(QStringLiteral("\u2248 0.0500 ETH")));
    EXPECT_TRUE(visibleTexts(ramp).contains(QStringLiteral("SOL")));
    EXPECT_TRUE(visibleTexts(ramp).contains(QStringLiteral("Cancelled")));
    savePicture(*host, "history_sections");

    // Without sources the sections stay hidden.
    host->navigator()->pop();
    auto* plain = open();
    EXPECT_FALSE(plain->header()->findChild<QWidget*>("bridgeSection")->isVisibleTo(plain));
    EXPECT_FALSE(plain->header()->findChild<QWidget*>("onRampSection")->isVisibleTo(plain));
}

TEST_F(HistoryScreenTest, TheRegistryBuildsItAndSwapOpensThroughItsEntry)
{
    ProviderGraph graph;
    registerHistoryScreens(ScreenRegistry::instance(), graph);
    EXPECT_TRUE(ScreenRegistry::instance().historyScreen.isReady());
    // Registers a factory that returns a bare named widget, so the test needs no real swap screen.
    // Finding that name under the host proves that the button went through the registry entry.
    ScreenRegistry::instance().swapScreen.registerScreen([](std::optional<TokenModel>) -> QWidget* {
        auto* w = new QWidget;
        w->setObjectName("swapStandIn");
        return w;
    });
    // The swap button belongs to the empty state, so the wallet must have no transactions.
    seed({});
    auto* screen = open();
    auto* swap = screen->header()->findChild<FilledButton*>("emptySwap");
    ASSERT_TRUE(swap);
    QTest::mouseClick(swap, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return host->findChild<QWidget*>("swapStandIn") != nullptr; }));
}

} // namespace
