/*
 * Runs the notifications page against a real provider and the stored event list, with a fake clock
 * to keep the ages fixed. Tests put events in through the service, open the page on top of a
 * placeholder route, then tap, scroll or answer the dialog and compare cards, unread count and
 * storage. Cards are looked up again after a change, because the list may have been updated in
 * between. Several tests also pin down what must not happen, such as clearing without consent,
 * rebuilding rows or refreshing twice for one gesture.
 */
#include "core/notifications/notification_center_service.h"
#include "features/notifications/notification_card.h"
#include "features/notifications/notifications_screen.h"
#include "state/notification_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_test_support.h"

#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Collects label texts under root, leaving out labels that are hidden themselves or sit in a
// hidden parent. isVisibleTo() judges this relative to the window, so the answer does not depend
// on the window itself being on screen.
QStringList texts(const QWidget* root)
{
    QStringList all;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root->window())) all.append(label->text());
    }
    return all;
}

// Finds a button by its exact tooltip, and returns null when none matches. Call it on the screen
// and not on the host, so that buttons of other pages cannot match.
IconButton* button(const QWidget* root, const QString& tooltip)
{
    for (IconButton* b : root->findChildren<IconButton*>()) {
        if (b->toolTip() == tooltip) return b;
    }
    return nullptr;
}

/// The notification cards, in the order shown.
QList<AppCard*> cards(const QWidget* root)
{
    QList<AppCard*> found;
    if (const auto* list = root->findChild<KeyedWidgetList*>()) {
        for (int i = 0; i < list->count(); ++i) {
            auto* card = qobject_cast<AppCard*>(list->rowAt(i));
            // A row counts as a card only if it holds a title label, so other rows in the same
            // list are skipped. Without a list the result is simply empty.
            if (card && card->findChild<QLabel*>(QStringLiteral("notificationTitle"))) found.append(card);
        }
    }
    return found;
}

class NotificationsScreenTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(720, 760);
        provider = std::make_unique<NotificationProvider>();
        // The placeholder page lies beneath the one under test, so a test can pop the
        // notifications page and still leave the navigator with a route.
        host->navigator()->push(new WalletPageRoute([] { return new QWidget; }, QStringLiteral("settings")));
        host->show();
    }
    void TearDown() override
    {
        // The page refers to the provider, so the host is torn down first. The default reverse
        // order of destruction would remove the provider while the page still exists.
        host.reset();
        provider.reset();
        UiTest::TearDown();
    }

    /// Stores a notification created `secondsAgo` before the fake clock's now.
    void store(const QString& id, AppNotificationType type, const QString& title, qint64 secondsAgo, bool read = false)
    {
        AppNotificationModel model;
        model.id = id;
        model.type = type;
        model.title = title;
        model.body = title + QStringLiteral(" body");
        model.createdAt = QDateTime::fromMSecsSinceEpoch(clock->nowMs() - secondsAgo * 1000);
        model.isRead = read;
        await(NotificationCenterService().push(model));
        // The read state is also set through markRead(), so the entry ends up read in storage
        // whether or not push() keeps the flag from the model.
        if (read) await(NotificationCenterService().markRead(id));
    }

    // Events stored before this call arrive through the refresh. Those stored afterwards have to
    // reach the page through the provider while it is open.
    NotificationsScreen* open()
    {
        await(provider->refresh());
        host->navigator()->push(NotificationsScreen::route(*provider));
        QApplication::processEvents();
        return qobject_cast<NotificationsScreen*>(host->navigator()->currentRoute()->page());
    }

    std::unique_ptr<OverlayHost> host;
    std::unique_ptr<NotificationProvider> provider;
};

// Ages are cut down to whole units, never rounded up: 3 h 59 min is 14340 s, which gives "3h", and
// 86399 s is still "23h" while 86400 s becomes "1d". The case of -3600 puts the event an hour in
// the future, and it must read "now" instead of a negative age.
TEST(NotificationAgeLabel, WholeUnitsFromNow)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'750'000'000'000);
    const struct {
        qint64 secondsAgo;
        const char* label;
    } cases[] = {{-3600, "now"}, {0, "now"}, {59, "now"}, {61, "1m"}, {3599, "59m"}, {3600, "1h"},
                 {3 * 3600 + 59 * 60, "3h"}, {86399, "23h"}, {86400, "1d"}, {25 * 3600, "1d"}, {10 * 86400 + 5, "10d"}};
    for (const auto& c : cases) {
        EXPECT_EQ(notificationAgeLabel(now.addSecs(-c.secondsAgo), now), QString::fromLatin1(c.label)) << c.secondsAgo;
    }
}

TEST_F(NotificationsScreenTest, EmptyListShowsHeaderAndEmptyStateWithBothButtonsDisabled)
{
    NotificationsScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    const QStringList shown = texts(screen);
    for (const char* text : {"Notifications", "Alerts & Activity",
                             "Track transaction status, gas alerts and security warnings.", "No notifications yet",
                             "Activity updates will appear here."}) {
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    }
    // The null check comes first because the next lines call isEnabled() on the result of the same
    // lookup.
    ASSERT_NE(button(screen, QStringLiteral("Mark all read")), nullptr);
    EXPECT_FALSE(button(screen, QStringLiteral("Mark all read"))->isEnabled());
    EXPECT_FALSE(button(screen, QStringLiteral("Clear all"))->isEnabled());
    EXPECT_TRUE(cards(screen).isEmpty());
    savePicture(*host, QStringLiteral("notifications_screen_empty"));
}

TEST_F(NotificationsScreenTest, CardsShowNewestFirstWithAgesAndTapMarksRead)
{
    // The events are stored out of time order, with ages of 90000, 61, 59 and 14340 seconds.
    // Sorted by creation time they come out as c, b, d, a, so neither the order of storing nor the
    // ids can produce the expected list. Only d is stored as read.
    store(QStringLiteral("a"), AppNotificationType::txConfirmed, QStringLiteral("Transaction confirmed"), 25 * 3600);
    store(QStringLiteral("b"), AppNotificationType::gasAlert, QStringLiteral("Gas alert"), 61);
    store(QStringLiteral("c"), AppNotificationType::securityWarning, QStringLiteral("Suspicious approval"), 59);
    store(QStringLiteral("d"), AppNotificationType::priceAlert, QStringLiteral("ETH price surged 5.2% in 24h"),
          3 * 3600 + 59 * 60, true);
    NotificationsScreen* screen = open();
    EXPECT_TRUE(button(screen, QStringLiteral("Mark all read"))->isEnabled());
    EXPECT_TRUE(button(screen, QStringLiteral("Clear all"))->isEnabled());

    QList<AppCard*> shown = cards(screen);
    ASSERT_EQ(shown.size(), 4);
    const QStringList titles = {QStringLiteral("Suspicious approval"), QStringLiteral("Gas alert"),
                                QStringLiteral("ETH price surged 5.2% in 24h"), QStringLiteral("Transaction confirmed")};
    const QStringList ages = {QStringLiteral("now"), QStringLiteral("1m"), QStringLiteral("3h"), QStringLiteral("1d")};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(shown[i]->findChild<QLabel*>(QStringLiteral("notificationTitle"))->text(), titles[i]);
        EXPECT_EQ(shown[i]->findChild<QLabel*>(QStringLiteral("notificationAge"))->text(), ages[i]);
    }
    // Looks the card up on each call instead of keeping a pointer, so it reads the current title
    // even if the list changed after a tap. The cast relies on the title label being a
    // StyledLabel.
    auto weightOf = [&](int index) {
        return static_cast<StyledLabel*>(cards(screen)[index]->findChild<QLabel*>(QStringLiteral("notificationTitle")))
            ->textStyle()
            .weight;
    };
    EXPECT_GT(weightOf(1), weightOf(2)) << "unread titles are heavier than read ones";
    savePicture(*host, QStringLiteral("notifications_screen_filled"));

    EXPECT_EQ(provider->unreadCount(), 3);
    // The weight of d, the card already read, is the yardstick: after the tap, b at index 1 must
    // have exactly the same weight.
    const int readWeight = weightOf(2);
    QTest::mouseClick(cards(screen)[1], Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return provider->unreadCount() == 2; }));
    EXPECT_EQ(weightOf(1), readWeight);
    const QList<AppNotificationModel> stored = await(NotificationCenterService().loadEvents());
    // Storage is checked too, since the unread count alone would not tell which entry was marked.
    // Just the tapped b and the already read d may be read.
    for (const auto& entry : stored) EXPECT_EQ(entry.isRead, entry.id == QStringLiteral("b") || entry.id == QStringLiteral("d"));
}

TEST_F(NotificationsScreenTest, MarkAllReadShowsTheNoticeAndMarksEverything)
{
    store(QStringLiteral("a"), AppNotificationType::txPending, QStringLiteral("Transaction submitted"), 10);
    store(QStringLiteral("b"), AppNotificationType::lowBalance, QStringLiteral("Low ETH balance"), 7200);
    NotificationsScreen* screen = open();
    QString notice;
    // Connected before the click so that a notice shown at once is not missed.
    QObject::connect(host->snackBars(), &SnackBarHost::shown, [&](const QString& m) { notice = m; });
    QTest::mouseClick(button(screen, QStringLiteral("Mark all read")), Qt::LeftButton);
    // Waits for both effects together, because the count and the notice need not arrive in a fixed
    // order.
    ASSERT_TRUE(spinUntil([&] { return provider->unreadCount() == 0 && !notice.isEmpty(); }));
    EXPECT_EQ(notice, QStringLiteral("All notifications marked as read"));
    ASSERT_NE(host->snackBars()->current(), nullptr);
    EXPECT_EQ(host->snackBars()->current()->spec().duration, std::chrono::milliseconds(2000));
    // Marking as read must not remove anything, so both cards are still there.
    EXPECT_EQ(cards(screen).size(), 2);
}

TEST_F(NotificationsScreenTest, ClearAsksFirstAndOnlyClearAllClears)
{
    store(QStringLiteral("a"), AppNotificationType::announcement, QStringLiteral("New feature"), 10);
    NotificationsScreen* screen = open();

    // Clicks the page's button and waits for an overlay to appear, giving null if none does. The
    // overlay added last is taken as the dialog. The earlier dialog must be gone before this is
    // called again, otherwise the wait would end at once on the old one.
    auto openDialog = [&]() -> Overlay* {
        QTest::mouseClick(button(screen, QStringLiteral("Clear all")), Qt::LeftButton);
        if (!spinUntil([&] { return !host->overlays().empty(); })) return nullptr;
        return host->overlays().back();
    };
    // Accepts a match on either the text or the accessible name, since a button that paints its
    // own label may leave text() empty. The search stays inside the dialog, which keeps the page's
    // own "Clear all" button out of it.
    auto dialogButton = [](Overlay* dialog, const QString& label) -> QAbstractButton* {
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
            if (b->text() == label || b->accessibleName() == label) return b;
        }
        return nullptr;
    };

    Overlay* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    const QStringList dialogTexts = texts(dialog);
    EXPECT_TRUE(dialogTexts.contains(QStringLiteral("Clear all notifications?")));
    EXPECT_TRUE(dialogTexts.contains(
        QStringLiteral("This will permanently delete all notifications. This cannot be undone.")));
    savePicture(*host, QStringLiteral("notifications_clear_dialog"));
    if (Pressable* cancel = qobject_cast<Pressable*>(dialogButton(dialog, QStringLiteral("Cancel")))) {
        QTest::mouseClick(cancel, Qt::LeftButton);
    } else {
        FAIL() << "no Cancel";
    }
    ASSERT_TRUE(spinUntil([&] { return host->overlays().empty(); }));
    // The dialog closing does not prove that nothing was cleared, as a clear could still be
    // running. The extra spin gives it time to show before the card is counted.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(cards(screen).size(), 1);

    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Escape is the second way to dismiss the dialog and must count as a refusal, just like
    // Cancel. This time storage is checked as well as the card.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return host->overlays().empty(); }));
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(cards(screen).size(), 1);
    EXPECT_EQ(await(NotificationCenterService().loadEvents()).size(), 1);

    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialogButton(dialog, QStringLiteral("Clear all")), Qt::LeftButton);
    // Waits on the cards and not on the overlay, because the clear finishes after the dialog has
    // been answered.
    ASSERT_TRUE(spinUntil([&] { return cards(screen).isEmpty(); }));
    EXPECT_TRUE(await(NotificationCenterService().loadEvents()).isEmpty());
    EXPECT_TRUE(texts(screen).contains(QStringLiteral("No notifications yet")));
    EXPECT_FALSE(button(screen, QStringLiteral("Clear all"))->isEnabled());
}

TEST_F(NotificationsScreenTest, AnAnswerAfterTheScreenClosedClearsNothing)
{
    store(QStringLiteral("a"), AppNotificationType::txFailed, QStringLiteral("Transaction failed"), 10);
    NotificationsScreen* screen = open();
    QTest::mouseClick(button(screen, QStringLiteral("Clear all")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !host->overlays().empty(); }));
    Overlay* dialog = host->overlays().back();
    // The page goes away while its question is still open. The dialog then answers yes, and the
    // stored event must survive, because the page that asked is no longer there to act on it. From
    // here on the test must not touch the page pointer.
    host->navigator()->pop();
    spinFor(std::chrono::milliseconds(20));
    dialog->close(true);
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(await(NotificationCenterService().loadEvents()).size(), 1);
}

TEST_F(NotificationsScreenTest, PullToRefreshReloadsTheStoredList)
{
    NotificationsScreen* screen = open();
    store(QStringLiteral("x"), AppNotificationType::swapSubmitted, QStringLiteral("Swap submitted"), 5);
    // The stream already put it in the list; a refresh replaces the list with what is stored.
    ASSERT_EQ(cards(screen).size(), 1);
    // Marks the entry in storage through a separate service object, which the provider does not
    // notice: its count stays at 1. That gap makes the later drop to 0 proof that the list was
    // really read again.
    await(NotificationCenterService().markRead(QStringLiteral("x")));
    EXPECT_EQ(provider->unreadCount(), 1);
    // Scrolling up while already at the top is the desktop's pull.
    QWidget* viewport = screen->findChild<QScrollArea*>()->viewport();
    const QPointF at(viewport->width() / 2.0, 40);
    // An angle delta of +120 is one wheel notch upwards. There is no pixel delta and no scroll
    // phase, which is how a plain mouse wheel reports itself.
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    ASSERT_TRUE(spinUntil([&] { return provider->unreadCount() == 0; }));
    EXPECT_EQ(cards(screen).size(), 1);
}

TEST_F(NotificationsScreenTest, TwoHundredRowsStayTheSameObjectsThroughATapAndARefresh)
{
    for (int i = 0; i < NotificationCenterService::kMaxEntries; ++i) {
        // Ids are padded to three digits, from n000 on, and each entry is a minute older than the
        // one before. The card at index 1 is therefore n001, and the types repeat in a cycle of
        // twelve.
        store(QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')), static_cast<AppNotificationType>(i % 12),
              QStringLiteral("Notification %1").arg(i), 60 * i);
    }
    NotificationsScreen* screen = open();
    // A QPointer turns null when its card is deleted. Plain pointers could be fooled by a new card
    // placed at the address of an old one, and the comparison would then pass although the row had
    // been rebuilt.
    QList<QPointer<AppCard>> before;
    for (AppCard* card : cards(screen)) before.append(card);
    ASSERT_EQ(before.size(), NotificationCenterService::kMaxEntries);
    auto sameRows = [&] {
        const QList<AppCard*> now = cards(screen);
        if (now.size() != before.size()) return false;
        for (int i = 0; i < now.size(); ++i) {
            if (before[i].isNull() || before[i].data() != now[i]) return false;
        }
        return true;
    };

    // A tap marks one read: the same 200 cards, the tapped one drawn lighter.
    auto* tapped = static_cast<NotificationCard*>(before[1].data());
    const int unreadWeight = tapped->titleLabel()->textStyle().weight;
    const int unread = provider->unreadCount();
    QTest::mouseClick(tapped, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return provider->unreadCount() == unread - 1; }));
    // The count can change before the page has handled all its events, so pending ones are run
    // before the rows are compared.
    QApplication::processEvents();
    EXPECT_TRUE(sameRows());
    ASSERT_FALSE(before[1].isNull());
    EXPECT_LT(tapped->titleLabel()->textStyle().weight, unreadWeight);
    // The neighbouring card must keep its unread weight, so the change is limited to the tapped
    // row.
    EXPECT_EQ(static_cast<NotificationCard*>(before[2].data())->titleLabel()->textStyle().weight, unreadWeight);

    // A refresh notifies once and keeps every card.
    QSignalSpy changed(provider.get(), &NotificationProvider::changed);
    await(screen->refresh());
    QApplication::processEvents();
    // Counting the signal guards against a refresh that reports an intermediate state, such as an
    // emptied list, before the final one.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(sameRows());

    // A new notification adds one card at the top and keeps the others below it.
    store(QStringLiteral("new"), AppNotificationType::txConfirmed, QStringLiteral("Fresh"), 0);
    QApplication::processEvents();
    const QList<AppCard*> after = cards(screen);
    // The list already held kMaxEntries cards, so the open page is expected to show one more than
    // that after the arrival. The new entry has age 0, as n000 had when it was stored, yet it must
    // come out on top.
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(static_cast<NotificationCard*>(after[0])->entryId(), QStringLiteral("new"));
    for (int i = 0; i < before.size(); ++i) ASSERT_EQ(after[i + 1], before[i].data()) << i;
    // Laid out in list order.
    EXPECT_LT(after[0]->y(), after[1]->y());
}

TEST_F(NotificationsScreenTest, PullStartsOneRefreshPerGesture)
{
    store(QStringLiteral("a"), AppNotificationType::txPending, QStringLiteral("Transaction submitted"), 10);
    NotificationsScreen* screen = open();
    // Shortens the pause that separates two wheel gestures to 60 ms, so the 150 ms waits below are
    // long enough to end a gesture without slowing the test.
    screen->pullGestureGap = std::chrono::milliseconds(60);
    QWidget* viewport = screen->findChild<QScrollArea*>()->viewport();
    // Created after open(), so the initial load is not counted. One refresh emits the signal once,
    // which lets the count stand for the number of refreshes.
    QSignalSpy changed(provider.get(), &NotificationProvider::changed);
    auto wheel = [&](Qt::ScrollPhase phase) {
        const QPointF at(viewport->width() / 2.0, 40);
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(0, 30), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          phase, false);
        QApplication::sendEvent(viewport, &event);
        // Events are processed after each notch, so a refresh could start between two of them. The
        // burst must still end in a single refresh.
        QApplication::processEvents();
    };

    // A mouse wheel: a burst of notches is one gesture; after a pause, a new one.
    for (int i = 0; i < 8; ++i) wheel(Qt::NoScrollPhase);
    ASSERT_TRUE(spinUntil([&] { return changed.count() >= 1; }));
    // This wait does two jobs: a surplus refresh would show up in the count, and the pause
    // outlasts the gesture gap, so the next notch starts a new gesture.
    spinFor(std::chrono::milliseconds(150));
    EXPECT_EQ(changed.count(), 1);
    wheel(Qt::NoScrollPhase);
    ASSERT_TRUE(spinUntil([&] { return changed.count() >= 2; }));
    spinFor(std::chrono::milliseconds(150));
    EXPECT_EQ(changed.count(), 2);

    // A touchpad: begin, updates, end and momentum are one gesture; the next begin another.
    wheel(Qt::ScrollBegin);
    for (int i = 0; i < 5; ++i) wheel(Qt::ScrollUpdate);
    wheel(Qt::ScrollEnd);
    for (int i = 0; i < 4; ++i) wheel(Qt::ScrollMomentum);
    ASSERT_TRUE(spinUntil([&] { return changed.count() >= 3; }));
    // Only 30 ms, shorter than the 60 ms gap, so the second pull is meant to be recognised by its
    // ScrollBegin and not by a long pause.
    spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(changed.count(), 3);
    wheel(Qt::ScrollBegin);
    wheel(Qt::ScrollUpdate);
    ASSERT_TRUE(spinUntil([&] { return changed.count() >= 4; }));
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(NotificationsScreenTest, ARouteWhoseProviderIsGoneShowsAnEmptyList)
{
    auto* route = NotificationsScreen::route(*provider);
    // The route was made while the provider existed but is pushed after its destruction. It must
    // therefore detect that the provider is gone and build the page without it. The reset in
    // TearDown then finds an empty pointer and does nothing.
    provider.reset();
    host->navigator()->push(route);
    QApplication::processEvents();
    auto* screen = qobject_cast<NotificationsScreen*>(host->navigator()->currentRoute()->page());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(texts(screen).contains(QStringLiteral("No notifications yet")));
    EXPECT_FALSE(button(screen, QStringLiteral("Mark all read"))->isEnabled());
    // Nothing is asserted after the key press. The test passes if the page handles the key without
    // a provider and does not crash.
    QTest::keyClick(screen, Qt::Key_F5);
    QApplication::processEvents();
}

} // namespace
