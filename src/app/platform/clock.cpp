#include "platform/clock.h"

#include <QElapsedTimer>
#include <chrono>

namespace corvane {

namespace {
std::shared_ptr<Clock>& slot()
{
    static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}
} // namespace

qint64 SystemClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

qint64 SystemClock::nowUs() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

qint64 SystemClock::monotonicMs() const
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Offset so that a monotonic reading is never 0, which callers use as "never".
    return timer.elapsed() + 1'000'000;
}

Clock& Clock::instance() { return *slot(); }
void Clock::install(std::shared_ptr<Clock> clock) { slot() = clock ? std::move(clock) : std::make_shared<SystemClock>(); }
void Clock::reset() { slot() = std::make_shared<SystemClock>(); }

} // namespace corvane
