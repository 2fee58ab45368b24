#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <coroutine>
#include <deque>
#include <memory>

namespace corvane {

/// One prompt at a time for a page: a request waits for its turn before it shows a sheet or
/// a question, so a page cannot stack prompts for the user to click through. Turns are given
/// in the order they were asked for. At most `kMaxWaiting` requests wait; a further one is
/// refused at once with 4001 "Too many pending requests".
class PagePromptQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxWaiting = 4;

    /// Held while a prompt is open; dropping the last copy gives the next waiter its turn.
    using Turn = std::shared_ptr<void>;

    explicit PagePromptQueue(QObject* parent = nullptr);
    /// Waiters still queued end with 4001 "Request cancelled".
    ~PagePromptQueue() override;

    /// Resolves when no other prompt of the page is open. Throws BridgeRpcException(4001)
    /// when the queue is full, or when the queue is destroyed while waiting.
    QCoro::Task<Turn> acquire();

    /// Requests waiting for a turn now.
    int waiting() const { return static_cast<int>(m_waiting.size()); }
    bool isBusy() const { return m_busy; }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        bool cancelled = false;
    };
    struct WaitForTurn {
        std::shared_ptr<Waiter> waiter;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->handle = handle; }
        void await_resume() const noexcept {}
    };

    Turn makeTurn();
    void release();
    static void resumeLater(std::shared_ptr<Waiter> waiter);

    bool m_busy = false;
    std::deque<std::shared_ptr<Waiter>> m_waiting;
};

} // namespace corvane
