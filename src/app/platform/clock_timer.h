#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

namespace corvane {

/// A one-shot timer that fires when the monotonic clock of `Clock::instance()` has moved the
/// given interval on, not merely when the event loop's own timer ran out: an early wake-up is
/// re-armed for the rest, and a test that moves its fake clock sees the timer fire.
class ClockTimer : public QObject {
    Q_OBJECT
public:
    explicit ClockTimer(QObject* parent = nullptr);

    /// (Re)starts the timer; a running one is replaced.
    void start(std::chrono::milliseconds interval);
    void stop();
    bool isActive() const { return m_active; }
    /// What is left until it fires (0 when not active or due).
    std::chrono::milliseconds remaining() const;

    /// Test hook: every real wait is cut to at most `step`, so a moved fake clock is noticed
    /// within that long. Zero turns it off.
    static void setPollStepForTests(std::chrono::milliseconds step);

Q_SIGNALS:
    void timeout();

private:
    void arm();
    void check();

    QTimer m_timer;
    qint64 m_deadline = 0;
    bool m_active = false;
};

} // namespace corvane
