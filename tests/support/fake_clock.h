#pragma once

#include "platform/clock.h"

namespace corvane::test {

/// A clock that moves only when told. All readings advance together.
class FakeClock : public Clock {
public:
    explicit FakeClock(qint64 nowMs = 1'750'000'000'000) : m_now(nowMs) {}
    qint64 nowMs() const override { return m_now; }
    qint64 monotonicMs() const override { return m_monotonic; }
    qint64 bootTimeMs() const override { return m_boot; }

    void advance(qint64 ms)
    {
        m_now += ms;
        m_monotonic += ms;
        m_boot += ms;
    }
    /// Moves the wall clock alone (a user changing the system time).
    void setWall(qint64 nowMs) { m_now = nowMs; }
    /// The machine sleeps for `ms`: wall and boot time move, the monotonic clock stands.
    void suspend(qint64 ms)
    {
        m_now += ms;
        m_boot += ms;
    }

private:
    qint64 m_now;
    qint64 m_monotonic = 1'000'000;
    qint64 m_boot = 5'000'000;
};

} // namespace corvane::test
