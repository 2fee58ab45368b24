#include "platform/clock_timer.h"
#include "support/coro.h"
#include "support/fake_clock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

TEST(ClockTimer, FiresWhenTheMonotonicClockHasMovedOnNotTheWallOrBootClock)
{
    auto clock = std::make_shared<FakeClock>();
    Clock::install(clock);
    ClockTimer::setPollStepForTests(2ms);
    ClockTimer timer;
    QSignalSpy fired(&timer, &ClockTimer::timeout);
    timer.start(60s);
    clock->setWall(clock->nowMs() + 3'600'000);
    clock->suspend(120'000);
    spinFor(20ms);
    EXPECT_EQ(fired.count(), 0);
    EXPECT_EQ(timer.remaining(), 60s);
    clock->advance(59'999);
    spinFor(20ms);
    EXPECT_EQ(fired.count(), 0);
    clock->advance(1);
    EXPECT_TRUE(spinUntil([&] { return fired.count() == 1; }, 1000ms));
    EXPECT_FALSE(timer.isActive());

    timer.start(1s);
    timer.stop();
    clock->advance(5'000);
    spinFor(20ms);
    EXPECT_EQ(fired.count(), 1);
    ClockTimer::setPollStepForTests(0ms);
    Clock::reset();
}

TEST(ClockTimer, RealTimeFiresAfterTheInterval)
{
    ClockTimer timer;
    QSignalSpy fired(&timer, &ClockTimer::timeout);
    const qint64 start = Clock::instance().monotonicMs();
    timer.start(30ms);
    ASSERT_TRUE(spinUntil([&] { return fired.count() == 1; }, 2000ms));
    EXPECT_GE(Clock::instance().monotonicMs() - start, 30);
}

TEST(SystemClock, BootTimeNeverGoesBackAndKeepsPaceWithTheMonotonicClock)
{
    SystemClock clock;
    const qint64 boot = clock.bootTimeMs();
    const qint64 mono = clock.monotonicMs();
    spinFor(30ms);
    const qint64 bootLater = clock.bootTimeMs();
    const qint64 monoLater = clock.monotonicMs();
    EXPECT_GE(bootLater - boot, 25);
    EXPECT_LE(std::abs((bootLater - boot) - (monoLater - mono)), 15);
    EXPECT_GT(boot, 0);
}

} // namespace
