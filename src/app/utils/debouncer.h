#pragma once

#include <QTimer>
#include <chrono>
#include <functional>

namespace corvane {

/// Runs an action once input has been quiet for the delay: each `run` replaces the pending
/// action and restarts the wait, so only the last action of a burst runs. Search fields use
/// 320 ms. The timer fires on the owner's event loop.
class Debouncer {
public:
    static constexpr std::chrono::milliseconds searchDelay{320};

    explicit Debouncer(std::chrono::milliseconds delay = searchDelay);
    ~Debouncer();
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    /// Cancels the pending action, if any, and schedules `action` after the delay.
    void run(std::function<void()> action);
    /// Cancels the pending action; it never runs. Later `run` calls work again.
    void dispose();

    bool isPending() const { return m_timer.isActive(); }
    std::chrono::milliseconds delay() const { return m_delay; }

private:
    std::chrono::milliseconds m_delay;
    QTimer m_timer;
    std::function<void()> m_action;
};

} // namespace corvane
