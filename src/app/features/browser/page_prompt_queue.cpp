#include "features/browser/page_prompt_queue.h"

#include "features/browser/bridge_rpc_exception.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <utility>

namespace corvane {

PagePromptQueue::PagePromptQueue(QObject* parent) : QObject(parent) {}

PagePromptQueue::~PagePromptQueue()
{
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto& waiter : waiting) {
        waiter->cancelled = true;
        resumeLater(waiter);
    }
}

void PagePromptQueue::resumeLater(std::shared_ptr<Waiter> waiter)
{
    // Resumed from the event loop, never inside the release or destructor that freed the turn.
    QTimer::singleShot(0, qApp, [waiter] {
        if (waiter->handle) std::exchange(waiter->handle, {}).resume();
    });
}

PagePromptQueue::Turn PagePromptQueue::makeTurn()
{
    QPointer<PagePromptQueue> self(this);
    return Turn(new int(0), [self](int* token) {
        delete token;
        if (self) self->release();
    });
}

void PagePromptQueue::release()
{
    if (m_waiting.empty()) {
        m_busy = false;
        return;
    }
    // The turn passes straight to the first waiter; the queue stays busy.
    std::shared_ptr<Waiter> next = m_waiting.front();
    m_waiting.pop_front();
    resumeLater(std::move(next));
}

QCoro::Task<PagePromptQueue::Turn> PagePromptQueue::acquire()
{
    if (!m_busy) {
        m_busy = true;
        co_return makeTurn();
    }
    if (static_cast<int>(m_waiting.size()) >= kMaxWaiting)
        throw BridgeRpcException(4001, QStringLiteral("Too many pending requests"));
    auto waiter = std::make_shared<Waiter>();
    m_waiting.push_back(waiter);
    WaitForTurn turn{waiter};
    co_await turn;
    // The queue may be gone: nothing of it is touched before this check.
    if (waiter->cancelled) throw BridgeRpcException(4001, QStringLiteral("Request cancelled"));
    co_return makeTurn();
}

} // namespace corvane
