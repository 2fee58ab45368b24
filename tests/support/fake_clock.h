#pragma once

#include "platform/clock.h"

namespace corvane::test {

/// A clock that moves only when told. Both readings advance together.
class FakeClock : public Clock {
public:
    explicit FakeClock(qint64 nowMs = 1'750'000'000'000) : m_now(nowMs) {}
    qint64 nowMs() const override { return m_now; }
    qint64 monotonicMs() const override { return m_monotonic; }

    void advance(qint64 ms)
    {
        m_now += ms;
        m_monotonic += ms;
    }
    /// Moves the wall clock alone (a user changing the system time).
    void setWall(qint64 nowMs) { m_now = nowMs; }

private:
    qint64 m_now;
    qint64 m_monotonic = 1'000'000;
};

} // namespace corvane::test
