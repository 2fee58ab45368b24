#pragma once

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

namespace corvane::test {

/// A gate a fake peer waits at until the test opens it; the waiter resumes on a later turn of
/// the event loop, as a real answer would arrive. A promise rather than a timer: awaiting
/// QTimer's private timeout signal binds a null reference inside QCoro's awaiter.
class Latch {
public:
    Latch() { m_promise.start(); }
    Latch(const Latch&) = delete;
    Latch& operator=(const Latch&) = delete;

    QFuture<void> opened() { return m_promise.future(); }
    void open()
    {
        if (!m_open) m_promise.finish();
        m_open = true;
    }

private:
    QPromise<void> m_promise;
    bool m_open = false;
};

} // namespace corvane::test
