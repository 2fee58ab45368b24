/*
 * Drives a PullToRefresh with synthetic wheel events and an F5 press, and counts how often its
 * refresh coroutine runs. Page puts a 2000-pixel label in a 300-pixel scroll area, so the list can
 * be at its top or away from it. The tests feed events to the viewport through wheel() and then
 * read Page::refreshes. Because the gesture gap is cut to 30 ms, a wait of 80 ms separates one
 * wheel gesture from the next.
 */
#include "ui_kit/pull_to_refresh.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

void wheel(QWidget* viewport, int deltaY, Qt::ScrollPhase phase = Qt::NoScrollPhase)
{
    // sendEvent delivers the event before it returns, so the caller can check the count right
    // after it. A positive deltaY scrolls up.
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier, phase,
                      false);
    QApplication::sendEvent(viewport, &event);
}

struct Page {
    QWidget window;
    QScrollArea* area = new QScrollArea(&window);
    int refreshes = 0;
    PullToRefresh* pull = nullptr;

    Page()
    {
        auto* tall = new QLabel(QStringLiteral("rows"));
        tall->setMinimumSize(200, 2000);
        area->setWidget(tall);
        area->resize(300, 300);
        pull = new PullToRefresh(
            area,
            [this]() -> QCoro::Task<void> {
                // The lambda captures this, so a Page has to stay where it was built.
                ++refreshes;
                co_return;
            },
            true, &window);
        pull->setGestureGap([] { return std::chrono::milliseconds(30); });
        pull->addRefreshKey(&window);
        window.resize(300, 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

} // namespace

TEST(PullToRefreshTest, ScrollingUpAtTheTopRefreshesOncePerGesture)
{
    Page page;
    QWidget* viewport = page.area->viewport();
    // A wheel's notches come one by one; the gesture is one pull.
    for (int i = 0; i < 4; ++i) wheel(viewport, 120);
    EXPECT_EQ(page.refreshes, 1);
    QTest::qWait(80);
    wheel(viewport, 120);
    EXPECT_EQ(page.refreshes, 2);

    // A touchpad's phases end the gesture at once; its momentum does not pull again.
    QTest::qWait(80);
    // These four events add a single refresh, from 2 to 3.
    wheel(viewport, 40, Qt::ScrollBegin);
    wheel(viewport, 40, Qt::ScrollUpdate);
    wheel(viewport, 0, Qt::ScrollEnd);
    wheel(viewport, 40, Qt::ScrollMomentum);
    EXPECT_EQ(page.refreshes, 3);
}

TEST(PullToRefreshTest, ScrollingDownOrAwayFromTheTopDoesNotRefreshButTheRefreshKeyDoes)
{
    Page page;
    QWidget* viewport = page.area->viewport();
    wheel(viewport, -120);
    page.area->verticalScrollBar()->setValue(400);
    wheel(viewport, 120);
    EXPECT_EQ(page.refreshes, 0);

    page.window.activateWindow();
    page.window.setFocus();
    // The list is still scrolled away from its top here, which blocks the wheel but not the key.
    QTest::keyClick(&page.window, Qt::Key_F5);
    EXPECT_EQ(page.refreshes, 1);
}
