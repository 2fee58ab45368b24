#include "utils/async_mutex.h"

#include <QTimer>

namespace corvane {

void AsyncMutex::unlock()
{
    if (m_waiters.empty()) {
        m_locked = false;
        return;
    }
    // Ownership passes straight to the next waiter; it resumes on the next turn so the
    // releasing coroutine finishes its own step first.
    const std::coroutine_handle<> next = m_waiters.front();
    m_waiters.pop_front();
    QTimer::singleShot(0, [next] { next.resume(); });
}

} // namespace corvane
