#pragma once

#include <QTimer>
#include <coroutine>

namespace corvane {

/// `co_await nextTurn();` suspends the coroutine and resumes it on a later turn of the event
/// loop, after the events already queued.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        QTimer::singleShot(0, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

inline NextTurn nextTurn() { return {}; }

} // namespace corvane
