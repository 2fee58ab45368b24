#pragma once

#include <coroutine>
#include <deque>

namespace corvane {

/// A mutual-exclusion lock for coroutines on the one UI event loop: `co_await lock()` waits,
/// without blocking the loop, until every earlier holder has unlocked. Waiters are resumed in
/// arrival order on a later turn of the loop. Used to make read-modify-write of one stored
/// key go through one serial writer.
class AsyncMutex {
public:
    class Guard {
    public:
        explicit Guard(AsyncMutex* mutex) : m_mutex(mutex) {}
        Guard(Guard&& other) noexcept : m_mutex(other.m_mutex) { other.m_mutex = nullptr; }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard()
        {
            if (m_mutex) m_mutex->unlock();
        }

    private:
        AsyncMutex* m_mutex;
    };

    class Awaiter {
    public:
        explicit Awaiter(AsyncMutex& mutex) : m_mutex(mutex) {}
        bool await_ready() noexcept
        {
            if (m_mutex.m_locked) return false;
            m_mutex.m_locked = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { m_mutex.m_waiters.push_back(handle); }
        Guard await_resume() noexcept { return Guard(&m_mutex); }

    private:
        AsyncMutex& m_mutex;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    /// `auto guard = co_await mutex.lock();` — released when the guard goes out of scope.
    Awaiter lock() { return Awaiter(*this); }
    bool isLocked() const { return m_locked; }

private:
    void unlock();

    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace corvane
