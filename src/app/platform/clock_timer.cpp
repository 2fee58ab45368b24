#include "platform/clock_timer.h"

#include "platform/clock.h"

#include <algorithm>
#include <limits>

namespace corvane {

namespace {
std::chrono::milliseconds& pollStep()
{
    static std::chrono::milliseconds step{0};
    return step;
}
} // namespace

ClockTimer::ClockTimer(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ClockTimer::check);
}

void ClockTimer::start(std::chrono::milliseconds interval)
{
    m_deadline = Clock::instance().monotonicMs() + std::max<qint64>(0, interval.count());
    m_active = true;
    arm();
}

void ClockTimer::stop()
{
    m_active = false;
    m_timer.stop();
}

std::chrono::milliseconds ClockTimer::remaining() const
{
    if (!m_active) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::max<qint64>(0, m_deadline - Clock::instance().monotonicMs()));
}

void ClockTimer::setPollStepForTests(std::chrono::milliseconds step) { pollStep() = step; }

void ClockTimer::arm()
{
    qint64 wait = remaining().count();
    if (pollStep().count() > 0) wait = std::min<qint64>(wait, pollStep().count());
    m_timer.start(static_cast<int>(std::min<qint64>(wait, std::numeric_limits<int>::max())));
}

void ClockTimer::check()
{
    if (!m_active) return;
    if (remaining().count() > 0) {
        arm();
        return;
    }
    m_active = false;
    Q_EMIT timeout();
}

} // namespace corvane
