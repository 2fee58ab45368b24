#include "platform/clock.h"

#include <QElapsedTimer>
#include <chrono>

#if defined(Q_OS_LINUX)
#include <time.h>
#elif defined(Q_OS_MACOS)
#include <mach/mach_time.h>
#endif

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

qint64 SystemClock::bootTimeMs() const
{
#if defined(Q_OS_LINUX)
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0) return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
    return monotonicMs();
#elif defined(Q_OS_MACOS)
    static const mach_timebase_info_data_t timebase = [] {
        mach_timebase_info_data_t info{};
        mach_timebase_info(&info);
        return info;
    }();
    const unsigned __int128 nanos = static_cast<unsigned __int128>(mach_continuous_time()) * timebase.numer / timebase.denom;
    return static_cast<qint64>(nanos / 1'000'000);
#else
    return monotonicMs();
#endif
}

Clock& Clock::instance() { return *slot(); }
void Clock::install(std::shared_ptr<Clock> clock) { slot() = clock ? std::move(clock) : std::make_shared<SystemClock>(); }
void Clock::reset() { slot() = std::make_shared<SystemClock>(); }

} // namespace corvane
