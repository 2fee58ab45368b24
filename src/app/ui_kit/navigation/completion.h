#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <coroutine>

namespace corvane::detail {

/// Awaits the one-time `completed(QVariant)`-style signal of a route or overlay. The owner
/// emits it exactly once, also from its destructor, so the waiter is always resumed; the
/// resumption is queued on the application object, never run inside the owner's emit (where
/// the navigator is half-way through changing its stack).
template <typename T, typename Signal>
class CompletionAwaiter {
public:
    CompletionAwaiter(T* owner, Signal signal) : m_owner(owner), m_signal(signal) {}

    bool await_ready() const { return !m_owner || m_owner->isCompleted(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto* state = &m_result;
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(m_owner.data(), m_signal, [state, handle, connection](const QVariant& result) {
            QObject::disconnect(*connection);
            *state = result;
            QTimer::singleShot(0, qApp, [handle] { handle.resume(); });
        });
    }
    QVariant await_resume() const
    {
        if (m_owner && m_owner->isCompleted()) return m_owner->result();
        return m_result;
    }

private:
    QPointer<T> m_owner;
    Signal m_signal;
    QVariant m_result;
};

} // namespace corvane::detail
