#pragma once

#include <QDateTime>
#include <memory>

namespace corvane {

/// The one source of time. The wall clock is for timestamps that are stored or shown; the
/// monotonic clock for intervals (throttles, cooldowns, retry waits, cache ages in memory).
/// Tests install a clock they can move.
class Clock {
public:
    virtual ~Clock() = default;
    /// Milliseconds since the Unix epoch.
    virtual qint64 nowMs() const = 0;
    /// Microseconds since the Unix epoch, for ages that must be told apart below a
    /// millisecond; a clock without the finer reading gives `nowMs` in microseconds.
    virtual qint64 nowUs() const { return nowMs() * 1000; }
    /// Milliseconds on a clock that never goes back, from an arbitrary origin.
    virtual qint64 monotonicMs() const = 0;
    /// Milliseconds on a clock that never goes back and keeps counting while the machine
    /// sleeps (time away from the program, such as the auto-lock interval). The origin is
    /// arbitrary and differs from monotonicMs'; only differences of two readings mean anything.
    /// Without a sleeping clock of its own, a clock answers monotonicMs.
    virtual qint64 bootTimeMs() const { return monotonicMs(); }

    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC); }

    /// The installed clock, or the system clock when none is installed.
    static Clock& instance();
    static void install(std::shared_ptr<Clock> clock);
    /// Back to the system clock.
    static void reset();
};

/// The real clocks.
class SystemClock : public Clock {
public:
    qint64 nowMs() const override;
    qint64 nowUs() const override;
    qint64 monotonicMs() const override;
    /// CLOCK_BOOTTIME on Linux, mach_continuous_time on macOS; elsewhere the monotonic clock.
    qint64 bootTimeMs() const override;
};

} // namespace corvane
