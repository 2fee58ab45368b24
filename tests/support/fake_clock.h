#pragma once

#include "platform/clock.h"

namespace corvane::test {

/// A clock that moves only when told. All readings advance together; they keep microseconds,
/// so a test can step below a millisecond.
class FakeClock : public Clock {
public:
    explicit FakeClock(qint64 nowMs = 1'750'000'000'000) : m_nowUs(nowMs * 1000) {}
    qint64 nowMs() const override { return floorMs(m_nowUs); }
    qint64 nowUs() const override { return m_nowUs; }
    qint64 monotonicMs() const override { return floorMs(m_monotonicUs); }
    qint64 bootTimeMs() const override { return floorMs(m_bootUs); }

    void advance(qint64 ms) { advanceUs(ms * 1000); }
    void advanceUs(qint64 us)
    {
        m_nowUs += us;
        m_monotonicUs += us;
        m_bootUs += us;
    }
    /// Moves the wall clock alone (a user changing the system time).
    void setWall(qint64 nowMs) { m_nowUs = nowMs * 1000; }
    /// The machine sleeps for `ms`: wall and boot time move, the monotonic clock stands.
    void suspend(qint64 ms)
    {
        m_nowUs += ms * 1000;
        m_bootUs += ms * 1000;
    }

private:
    static qint64 floorMs(qint64 us) { return us >= 0 ? us / 1000 : -((-us + 999) / 1000); }

    qint64 m_nowUs;
    qint64 m_monotonicUs = 1'000'000'000;
    qint64 m_bootUs = 5'000'000'000;
};

} // namespace corvane::test
