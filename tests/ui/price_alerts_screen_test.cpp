// The price alerts screen run from a test navigator: loading, empty, a list with a fired
// alert, adding through the dialog and deleting by button and by a leftward drag. Each state
// is kept as a picture under build/test-output/ui/.
#include "core/price_alert_service.h"
#include "features/settings/price_alerts_screen.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_test_support.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Runs the price alerts page on a navigator above a plain page and checks it from outside: by
// visible texts, widget positions, colours in grabbed pictures and what the alert service has
// stored. Tests seed alerts with store() before open(), since the page reads them when it opens,
// and use openDialog(), fill() and pressSetAlert() to add more. Saving and deleting finish later
// than the click, so tests wait for the dialog to go or for a notice before they look at rows or
// storage. These widths are the ones at which the layout checks are repeated.
const int kWidths[] = {720, 1100, 1600};

// Visibility is judged relative to the window, so a label inside a hidden parent is left out.
// Empty labels are skipped.
QStringList visibleTexts(const QWidget* root)
{
    QStringList all;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root->window()) && !label->text().isEmpty()) all.append(label->text());
    }
    return all;
}

// Finds the first visible widget whose text, accessible name or tooltip equals the given text,
// which also reaches icon buttons. Null if there is none. T needs a text() method, and the match
// depends on case.
template <typename T>
T* byText(const QWidget* root, const QString& text)
{
    for (T* w : root->findChildren<T*>()) {
        if ((w->text() == text || w->accessibleName() == text || w->toolTip() == text) && w->isVisibleTo(root->window()))
            return w;
    }
    return nullptr;
}

class PriceAlertsScreenTest : public UiTest {
protected:
    // The plain page at the bottom gives the alerts page something to be pushed onto, as it would
    // have in the program.
    void SetUp() override
    {
        UiTest::SetUp();
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(720, 800);
        host->navigator()->push(new WalletPageRoute([] { return new QWidget; }, QStringLiteral("settings")));
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
    }
    // The host and its pages are destroyed while the base fixture's clock and storage still exist.
    void TearDown() override
    {
        host.reset();
        UiTest::TearDown();
    }

    // With wait = false the page is returned while it is still loading, which is the only way to
    // look at that state. Null if the route's page is of another type. The page belongs to the
    // host, so the pointer must not be used after the host is gone.
    PriceAlertsScreen* open(bool wait = true)
    {
        host->navigator()->push(PriceAlertsScreen::route());
        auto* screen = qobject_cast<PriceAlertsScreen*>(host->navigator()->currentRoute()->page());
        if (!screen || !wait) return screen;
        // After loading, one round of events lets the new rows get their places.
        await(screen->loaded());
        QApplication::processEvents();
        return screen;
    }
    void resize(int width)
    {
        host->resize(width, 800);
        QApplication::processEvents();
    }
    // The clock moves on by 1 before each alert so that no two are added at the same moment.
    // addAlert() takes no fired state, so a fired alert is made by loading the list, replacing the
    // entry with the same id and saving all of it. The returned copy carries the same flag.
    PriceAlert store(PriceAlertDirection direction, const QString& symbol, double target, bool triggered = false)
    {
        clock->advance(1);
        PriceAlert alert = await(PriceAlertService::addAlert(direction, symbol, target));
        if (triggered) {
            QList<PriceAlert> all = await(PriceAlertService::loadAlerts());
            for (auto& a : all) {
                if (a.id == alert.id) a = a.copyWith(true);
            }
            await(PriceAlertService::saveAlerts(all));
            alert = alert.copyWith(true);
        }
        return alert;
    }
    // Empty when the page has no list, as in its empty state. Ask again after adding or deleting,
    // because the widgets and their positions change.
    QList<QWidget*> rows(const PriceAlertsScreen* screen)
    {
        QList<QWidget*> found;
        if (const auto* list = screen->findChild<KeyedWidgetList*>()) {
            for (int i = 0; i < list->count(); ++i) found.append(list->rowAt(i));
        }
        return found;
    }
    // The content of the topmost overlay, or null when none is open, which the tests take as the
    // sign that the dialog has closed.
    QWidget* dialog()
    {
        const auto overlays = host->overlays();
        return overlays.empty() ? nullptr : overlays.back()->content();
    }
    // The button in the page is named "Add alert", while the one in the empty state reads "Add
    // Alert". Only the small letter tells them apart.
    QWidget* openDialog(PriceAlertsScreen* screen)
    {
        QTest::mouseClick(byText<IconButton>(screen, QStringLiteral("Add alert")), Qt::LeftButton);
        QApplication::processEvents();
        return dialog();
    }
    // Types key by key so that the field's input rules apply to each character; setText() would go
    // past a validator.
    void fill(QWidget* d, const QString& symbol, const QString& price)
    {
        auto* s = d->findChild<QLineEdit*>(QStringLiteral("symbolField"));
        auto* p = d->findChild<QLineEdit*>(QStringLiteral("priceField"));
        s->clear();
        p->clear();
        QTest::keyClicks(s, symbol);
        QTest::keyClicks(p, price);
    }
    // The short wait covers a refusal, which appears in the open dialog. Saving can take longer,
    // so callers then wait for the dialog to close.
    void pressSetAlert(QWidget* d)
    {
        QTest::mouseClick(byText<FilledButton>(d, QStringLiteral("Set Alert")), Qt::LeftButton);
        spinFor(std::chrono::milliseconds(10));
    }
    // Empty when no error is showing, whether the label is missing or only hidden.
    QString errorShown(QWidget* d)
    {
        auto* label = d->findChild<QLabel*>(QStringLiteral("alertError"));
        return label && label->isVisibleTo(host.get()) ? label->text() : QString();
    }
    // `buttons` is the state after the event: the left button while pressing and dragging, none on
    // release.
    void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    std::unique_ptr<OverlayHost> host;
    // In the order shown, so tests use its length to tell a new notice from an old one.
    QStringList notices;
};

TEST_F(PriceAlertsScreenTest, LoadingShowsTheRingThenTheEmptyStateAtEveryWidth)
{
    // Must not wait: once loaded() has finished, the ring makes way for the empty state.
    PriceAlertsScreen* screen = open(false);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isLoading());
    auto* ring = screen->findChild<ProgressRing*>();
    ASSERT_TRUE(ring && ring->isVisibleTo(host.get()));
    const QImage loading = savePicture(*host, QStringLiteral("price_alerts_loading"));
    const QRect ringRect = rectIn(ring, host.get());
    EXPECT_NEAR(ringRect.center().x(), host->width() / 2, 2);
    // Compared with the strongest colour inside the ring's rectangle, because a thin ring leaves
    // most of that area as background.
    EXPECT_LT(colourDistance(strongestInk(loading, ringRect), WalletUiColors::primary()), 60);
    EXPECT_FALSE(visibleTexts(screen).contains(QStringLiteral("No price alerts yet")));

    await(screen->loaded());
    QApplication::processEvents();
    const QStringList shown = visibleTexts(screen);
    for (const char* text : {"Price Alerts", "No price alerts yet", "Tap + to add an alert for any token"}) {
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    }
    auto* add = byText<WalletActionButtonShell>(screen, QStringLiteral("Add Alert"));
    ASSERT_NE(add, nullptr);
    auto* empty = screen->findChild<EmptyState*>();
    for (int width : kWidths) {
        resize(width);
        EXPECT_TRUE(clippingProblems(host.get()).isEmpty()) << width << clippingProblems(host.get()).join(u';').toStdString();
        EXPECT_NEAR(rectIn(empty, host.get()).center().x(), width / 2, 2) << width;
        // The limit of 860 matters at 1100 and 1600; at 720 the window itself is narrower.
        EXPECT_LE(rectIn(empty, host.get()).width(), 860) << width;
        EXPECT_NEAR(rectIn(add, host.get()).center().x(), width / 2, 2) << width;
    }
    resize(720);
    savePicture(*host, QStringLiteral("price_alerts_empty"));

    QTest::mouseClick(add, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_NE(dialog(), nullptr) << "the empty state's button opens the dialog";
    EXPECT_TRUE(visibleTexts(dialog()).contains(QStringLiteral("New Price Alert")));
}

// Three alerts cover both directions, a fired and an unfired state, and a symbol stored in small
// letters.
TEST_F(PriceAlertsScreenTest, ListShowsDirectionTargetAndTheTriggeredBadge)
{
    store(PriceAlertDirection::above, QStringLiteral("ETH"), 4000, true);
    store(PriceAlertDirection::below, QStringLiteral("btc"), 1500.75);
    store(PriceAlertDirection::above, QStringLiteral("ARB"), 0.5);
    PriceAlertsScreen* screen = open();
    const QList<QWidget*> list = rows(screen);
    ASSERT_EQ(list.size(), 3);

    // Larger targets are rounded to whole dollars, so 1500.75 reads $1501, while 0.5 keeps two
    // decimals. Rows are expected in the order they were stored.
    const struct {
        const char* symbol;
        const char* condition;
        bool triggered;
        QRgb icon;
    } expected[] = {{"ETH", "Notify when above $4000", true, WalletUiColors::success},
                    {"BTC", "Notify when below $1501", false, WalletUiColors::error},
                    {"ARB", "Notify when above $0.50", false, WalletUiColors::success}};

    for (int width : kWidths) {
        resize(width);
        // Taken again at every width, since the colours below are read at positions that move with
        // the layout.
        const QImage image = host->grab().toImage();
        EXPECT_TRUE(clippingProblems(host.get()).isEmpty()) << width << clippingProblems(host.get()).join(u';').toStdString();
        int previousBottom = -1;
        for (int i = 0; i < 3; ++i) {
            const auto& e = expected[i];
            QWidget* row = list[i];
            const QStringList texts = visibleTexts(row);
            EXPECT_TRUE(texts.contains(QString::fromLatin1(e.symbol))) << e.symbol;
            EXPECT_TRUE(texts.contains(QString::fromLatin1(e.condition))) << e.condition;
            EXPECT_EQ(texts.contains(QStringLiteral("Triggered")), e.triggered) << e.symbol;

            const QRect r = rectIn(row, host.get());
            EXPECT_TRUE(host->rect().contains(r)) << width;
            // Rows keep 32 less than the 860 the content may take.
            EXPECT_LE(r.width(), 860 - 32) << width;
            if (previousBottom >= 0) {
                // QRect::bottom() is the last row of pixels inside, so the gap needs the extra 1:
                // a bottom of 99 and a next top of 108 leave 8.
                EXPECT_EQ(r.top() - previousBottom - 1, 8) << "8 between rows";
            }
            previousBottom = r.bottom();

            // The direction mark at the leading edge, in the gain or loss colour.
            const QRect icon(r.left() + 14, r.top() + 8, 40, r.height() - 16);
            EXPECT_LT(colourDistance(strongestInk(image, icon), QColor::fromRgba(e.icon)), 40) << e.symbol;
            // The delete button at the trailing edge.
            IconButton* del = byText<IconButton>(row, QStringLiteral("Delete alert"));
            ASSERT_NE(del, nullptr);
            EXPECT_GT(rectIn(del, host.get()).left(), r.right() - 60) << width;
        }
        // The fired alert's outline is tinted green; the others' is not.
        auto outline = [&](int i) {
            const QRect r = rectIn(list[i], host.get());
            return QColor::fromRgb(image.pixel(r.center().x(), r.top()));
        };
        // Green is compared with red in both outlines rather than with a fixed colour, so the
        // check holds however strongly the tint is blended.
        const QColor fired = outline(0);
        const QColor plain = outline(1);
        EXPECT_GT(fired.green() - fired.red(), plain.green() - plain.red() + 30)
            << fired.name().toStdString() << " vs " << plain.name().toStdString();
    }
    resize(720);
    savePicture(*host, QStringLiteral("price_alerts_list"));
}

TEST_F(PriceAlertsScreenTest, TheDialogChecksItsInputAndAddsTheAlert)
{
    PriceAlertsScreen* screen = open();
    QWidget* d = openDialog(screen);
    ASSERT_NE(d, nullptr);
    const QStringList shown = visibleTexts(d);
    for (const char* text : {"New Price Alert", "Token symbol", "Target price (USD)", "$"}) {
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    }
    auto* rises = byText<QAbstractButton>(d, QStringLiteral("\u2265 Price rises above"));
    auto* drops = byText<QAbstractButton>(d, QStringLiteral("\u2264 Price drops below"));
    ASSERT_TRUE(rises && drops);
    EXPECT_TRUE(rises->isChecked());
    EXPECT_FALSE(drops->isChecked());
    EXPECT_GT(rectIn(drops, host.get()).top(), rectIn(rises, host.get()).bottom()) << "one chip per line";
    auto* symbolField = d->findChild<QLineEdit*>(QStringLiteral("symbolField"));
    EXPECT_EQ(symbolField->placeholderText(), QStringLiteral("ETH, BTC, SOL\u2026"));

    // Both fields are empty here, and the symbol is the one reported first.
    pressSetAlert(d);
    EXPECT_EQ(errorShown(d), QStringLiteral("Enter a token symbol (e.g. ETH)"));
    const QImage withError = savePicture(*host, QStringLiteral("price_alerts_add_dialog"));
    const QRect errorRect = rectIn(d->findChild<QLabel*>(QStringLiteral("alertError")), host.get());
    EXPECT_LT(colourDistance(strongestInk(withError, errorRect), QColor::fromRgba(WalletUiColors::error)), 60);

    // The minus, the letters and the space are refused one by one, which leaves 1 and 5.
    fill(d, QStringLiteral("eth"), QStringLiteral("-1e5 x"));
    EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("priceField"))->text(), QStringLiteral("15"))
        << "only digits, '.' and ',' can be typed";
    // A comma can stand for the decimal point, so "1,000.50" has two of them and is no number.
    // "0,00" is a plain zero, and "." has no digit.
    for (const char* price : {"1,000.50", "0", ".", "0,00", ""}) {
        fill(d, QStringLiteral("eth"), QString::fromLatin1(price));
        pressSetAlert(d);
        EXPECT_EQ(errorShown(d), QStringLiteral("Enter a valid price greater than 0")) << price;
        EXPECT_EQ(dialog(), d) << "the dialog stays open";
    }
    // None of the refused tries may have reached storage.
    EXPECT_TRUE(await(PriceAlertService::loadAlerts()).isEmpty());

    // The spaces around the symbol are removed and it is stored in capitals.
    fill(d, QStringLiteral(" eth "), QStringLiteral("4000"));
    pressSetAlert(d);
    ASSERT_TRUE(spinUntil([&] { return dialog() == nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    // The notice gives the price with two decimals, while the row for the same alert says $4000.
    EXPECT_EQ(notices.last(), QStringLiteral("Alert set: ETH \u2265 $4000.00"));
    const QList<PriceAlert> stored = await(PriceAlertService::loadAlerts());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].symbol, QStringLiteral("ETH"));
    EXPECT_EQ(stored[0].targetPrice, 4000);
    EXPECT_EQ(stored[0].direction, PriceAlertDirection::above);
    ASSERT_EQ(rows(screen).size(), 1);
    EXPECT_TRUE(visibleTexts(rows(screen)[0]).contains(QStringLiteral("Notify when above $4000")));
    savePicture(*host, QStringLiteral("price_alerts_added"));
}

TEST_F(PriceAlertsScreenTest, AddedAlertsTable)
{
    PriceAlertsScreen* screen = open();
    // "1,5" is read as 1.5 and ".5" as 0.5. The notice keeps 1500.75 in full where the row rounds
    // it to $1501, and storage must hold the exact number.
    const struct {
        const char* symbol;
        bool below;
        const char* price;
        const char* notice;
        const char* condition;
        double target;
    } cases[] = {
        {"sol", true, "1,5", "Alert set: SOL \u2264 $1.50", "Notify when below $1.50", 1.5},
        {"BTC", false, "1500.75", "Alert set: BTC \u2265 $1500.75", "Notify when above $1501", 1500.75},
        {"arb", true, ".5", "Alert set: ARB \u2264 $0.50", "Notify when below $0.50", 0.5},
    };
    int index = 0;
    for (const auto& c : cases) {
        QWidget* d = openDialog(screen);
        ASSERT_NE(d, nullptr);
        // Nothing is clicked for the other direction: each newly opened dialog starts with "rises
        // above" chosen.
        if (c.below) QTest::mouseClick(byText<QAbstractButton>(d, QStringLiteral("\u2264 Price drops below")), Qt::LeftButton);
        fill(d, QString::fromLatin1(c.symbol), QString::fromLatin1(c.price));
        pressSetAlert(d);
        // Waits for the closed dialog and the notice together, because the next round opens a
        // dialog again and counts on both.
        ASSERT_TRUE(spinUntil([&] { return dialog() == nullptr && notices.size() == index + 1; })) << c.symbol;
        EXPECT_EQ(notices.last(), QString::fromUtf8(c.notice));
        ASSERT_EQ(rows(screen).size(), index + 1);
        // The new row is shown by the list's next layout pass, which a loaded machine can delay.
        EXPECT_TRUE(spinUntil([&] {
            return visibleTexts(rows(screen).last()).contains(QString::fromLatin1(c.condition));
        })) << c.condition;
        EXPECT_EQ(await(PriceAlertService::loadAlerts()).at(index).targetPrice, c.target);
        ++index;
        spinFor(std::chrono::milliseconds(5));
    }

    // The input is valid, so if nothing is added, it is because Cancel dropped it.
    QWidget* d = openDialog(screen);
    fill(d, QStringLiteral("DOGE"), QStringLiteral("1"));
    QTest::mouseClick(byText<FilledButton>(d, QStringLiteral("Cancel")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialog() == nullptr; }));
    // Leaves time for a wrongly started save to show up before the counts are read.
    spinFor(std::chrono::milliseconds(10));
    EXPECT_EQ(rows(screen).size(), 3) << "cancel adds nothing";
    EXPECT_EQ(await(PriceAlertService::loadAlerts()).size(), 3);
}

TEST_F(PriceAlertsScreenTest, AStoreFailureIsShownAndTheDialogCanTryAgain)
{
    PriceAlertsScreen* screen = open();
    QWidget* d = openDialog(screen);
    fill(d, QStringLiteral("ETH"), QStringLiteral("10"));
    // Set only once the page has loaded, so the failure can come from nothing but the save.
    prefs->failWrites = true;
    pressSetAlert(d);
    ASSERT_TRUE(spinUntil([&] { return !errorShown(d).isEmpty(); }));
    EXPECT_EQ(dialog(), d);
    auto* setAlert = byText<FilledButton>(d, QStringLiteral("Set Alert"));
    ASSERT_NE(setAlert, nullptr);
    // The button must be usable again after the failure, or the second try below could not be
    // made.
    EXPECT_TRUE(setAlert->isEnabled());
    EXPECT_TRUE(rows(screen).isEmpty());

    prefs->failWrites = false;
    // The fields are not filled again: the same dialog has to have kept what was typed.
    pressSetAlert(d);
    ASSERT_TRUE(spinUntil([&] { return dialog() == nullptr; }));
    EXPECT_EQ(await(PriceAlertService::loadAlerts()).size(), 1);
}

// The first alert is deleted by its button, the next by dragging its row, with storage compared
// after each so that the right one is known to be gone.
TEST_F(PriceAlertsScreenTest, DeleteByButtonAndByALeftwardDrag)
{
    const PriceAlert eth = store(PriceAlertDirection::above, QStringLiteral("ETH"), 4000);
    const PriceAlert btc = store(PriceAlertDirection::below, QStringLiteral("BTC"), 20000);
    const PriceAlert sol = store(PriceAlertDirection::above, QStringLiteral("SOL"), 300);
    PriceAlertsScreen* screen = open();
    ASSERT_EQ(rows(screen).size(), 3);

    QTest::mouseClick(byText<IconButton>(rows(screen)[1], QStringLiteral("Delete alert")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.last(), QStringLiteral("Alert removed"));
    EXPECT_EQ(await(PriceAlertService::loadAlerts()), QList<PriceAlert>({eth, sol}));
    ASSERT_EQ(rows(screen).size(), 2);
    savePicture(*host, QStringLiteral("price_alerts_deleted"));

    // Looked up after the first deletion, so index 1 is now SOL.
    QWidget* row = rows(screen)[1];
    // The row's place at rest. The pixel checks below keep using it, since the red shows where the
    // card was before the drag.
    const QRect r = rectIn(row, host.get());
    const QPoint start(row->width() / 2, row->height() / 2);
    // Presses in the middle of the row and moves in four equal steps; dx = -400 gives -100, -200,
    // -300 and -400. With release = false the button stays down, so the row can be examined in
    // mid-drag, and the caller must send the release.
    auto drag = [&](int dx, bool release) {
        sendMouse(row, QEvent::MouseButtonPress, start, Qt::LeftButton);
        for (int step = 1; step <= 4; ++step) {
            sendMouse(row, QEvent::MouseMove, start + QPoint(dx * step / 4, 0), Qt::LeftButton);
        }
        QApplication::processEvents();
        if (release) sendMouse(row, QEvent::MouseButtonRelease, start + QPoint(dx, 0), Qt::NoButton);
        QApplication::processEvents();
    };

    // A short drag, and one to the right, leave the row where it was.
    drag(-static_cast<int>(row->width() * 0.2), true);
    drag(row->width() / 2, true);
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(rows(screen).size(), 2);
    // Still only the notice from the button, so neither drag removed anything.
    EXPECT_EQ(notices.size(), 1);
    const QImage settled = host->grab().toImage();
    EXPECT_GT(colourDistance(QColor::fromRgb(settled.pixel(r.right() - 6, r.center().y())),
                             QColor::fromRgba(WalletUiColors::error)),
              60)
        << "no red behind a row at rest";

    // Half-way: the red background and its delete mark show where the row moved from.
    drag(-row->width() / 2, false);
    // A relayout meanwhile (a notice shown, a row removed) keeps the card where it was dragged.
    row->layout()->invalidate();
    // Runs the layout at once, so the picture below is taken after it and not before.
    row->layout()->activate();
    const QImage during = savePicture(*host, QStringLiteral("price_alerts_swipe"));
    EXPECT_LT(colourDistance(QColor::fromRgb(during.pixel(r.right() - 6, r.center().y())),
                             QColor::fromRgba(WalletUiColors::error)),
              12);
    // A square of 24 whose right side is about 20 from the row's edge, where the white mark is
    // expected on the red.
    const QRect mark(r.right() - 44, r.center().y() - 12, 24, 24);
    EXPECT_LT(colourDistance(strongestInk(during, mark), Qt::white), 40);
    // Ends the drag that was left open, at the same half width. Half the row's width is enough to
    // delete; the fifth tried earlier was not.
    sendMouse(row, QEvent::MouseButtonRelease, start - QPoint(row->width() / 2, 0), Qt::NoButton);
    ASSERT_TRUE(spinUntil([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices.last(), QStringLiteral("Alert removed"));
    EXPECT_EQ(await(PriceAlertService::loadAlerts()), QList<PriceAlert>({eth}));
    ASSERT_EQ(rows(screen).size(), 1);
    (void)btc;
}

TEST_F(PriceAlertsScreenTest, AnUnreadableStoredAlertDoesNotHideTheOthers)
{
    store(PriceAlertDirection::above, QStringLiteral("ETH"), 4000);
    QStringList stored = *prefs->getStringList(PriceAlertService::kStorageKey);
    // Put at the front, so a reader that gave up at the first bad entry would show no rows at all.
    stored.prepend(QStringLiteral("{broken"));
    prefs->setStringList(PriceAlertService::kStorageKey, stored);
    PriceAlertsScreen* screen = open();
    ASSERT_EQ(rows(screen).size(), 1);
    EXPECT_TRUE(visibleTexts(rows(screen)[0]).contains(QStringLiteral("ETH")));
}

} // namespace
