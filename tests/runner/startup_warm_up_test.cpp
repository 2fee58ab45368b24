#include "startup_warm_up.h"

#include "engine/engine.h"
#include "support/coro.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// The late start-up work runs exactly once: on the first frame, or at the fallback when no
// frame comes, and at once when the frame is already there.
TEST(StartupWarmUp, LateWorkRunsOnceOnTheFirstFrameOrItsFallback)
{
    QMainWindow window;
    Engine engine;
    window.setCentralWidget(engine.view());
    engine.setRootWidget(new QWidget);
    window.resize(360, 640);
    int onFrame = 0;
    runAfterFirstFrame(engine, [&] { ++onFrame; }, 400);
    spinFor(20ms);
    EXPECT_EQ(onFrame, 0) << "ran before anything was shown";
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(spinUntil([&] { return onFrame > 0; }));
    spinFor(600ms);
    EXPECT_EQ(onFrame, 1) << "the fallback ran it again";

    int afterFrame = 0;
    runAfterFirstFrame(engine, [&] { ++afterFrame; }, 400);
    EXPECT_EQ(afterFrame, 1);

    Engine hidden;
    hidden.setRootWidget(new QWidget);
    int withoutFrame = 0;
    runAfterFirstFrame(hidden, [&] { ++withoutFrame; }, 50);
    ASSERT_TRUE(spinUntil([&] { return withoutFrame > 0; }));
    spinFor(100ms);
    EXPECT_EQ(withoutFrame, 1);
}

TEST(StartupWarmUp, TheWindowIconArrivesWithEverySizeThatReads)
{
    QGuiApplication::setWindowIcon(QIcon());
    setWindowIconInBackground(QStringLiteral(":/assets/images/app_icon_%1.png"), {16, 64, 256, 7});
    ASSERT_TRUE(spinUntil([] { return !QGuiApplication::windowIcon().isNull(); }));
    // The missing 7-pixel file is left out; the others keep their own sizes.
    EXPECT_EQ(QGuiApplication::windowIcon().availableSizes(), (QList<QSize>{{16, 16}, {64, 64}, {256, 256}}));
}

} // namespace
