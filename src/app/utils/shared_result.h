#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>
#include <exception>
#include <memory>
#include <optional>

namespace corvane {

/// Tells the waiters of a shared result that it has finished.
class SharedResultSignal : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void finished();
};

/// The outcome of one run of a coroutine that several readers wait for (a chart that every
/// view of it shows): the run starts once, each `wait()` gets its value or its failure, and
/// the finished outcome stays, a failure included, until its owner drops it. Copies share the
/// one outcome. UI thread only.
template <typename T>
class SharedResult {
public:
    SharedResult() = default;

    /// Starts `task` and keeps its outcome.
    static SharedResult start(QCoro::Task<T> task)
    {
        SharedResult result;
        result.m_state = std::make_shared<State>();
        run(result.m_state, std::move(task));
        return result;
    }

    bool isValid() const { return static_cast<bool>(m_state); }
    /// Whether both are copies of one run.
    bool sharesRunWith(const SharedResult& other) const { return m_state == other.m_state; }
    bool isFinished() const { return m_state && m_state->finished; }
    bool hasFailed() const { return m_state && m_state->error; }
    /// The value once finished without failure.
    const std::optional<T>& value() const
    {
        static const std::optional<T> none;
        return m_state ? m_state->value : none;
    }

    /// The value, or the failure rethrown; waits for the run when it has not finished.
    QCoro::Task<T> wait() const
    {
        const std::shared_ptr<State> state = m_state;
        if (!state) throw std::logic_error("SharedResult without a run");
        if (!state->finished) co_await qCoro(&state->signal, &SharedResultSignal::finished);
        if (state->error) std::rethrow_exception(state->error);
        // Returned as a const reference so the promise copies it: a non-const lvalue would be
        // moved out of the shared state, leaving every later reader an empty value.
        const T& value = *state->value;
        co_return value;
    }

private:
    struct State {
        SharedResultSignal signal;
        std::optional<T> value;
        std::exception_ptr error;
        bool finished = false;
    };

    static QCoro::Task<void> runTask(std::shared_ptr<State> state, QCoro::Task<T> task)
    {
        try {
            // A plain co_await statement: GCC 12's coroutines are sound for those only.
            T value = co_await std::move(task);
            state->value = std::move(value);
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finished = true;
        Q_EMIT state->signal.finished();
    }

    static void run(std::shared_ptr<State> state, QCoro::Task<T> task)
    {
        // Started and left running: the state it holds keeps it alive.
        runTask(std::move(state), std::move(task));
    }

    std::shared_ptr<State> m_state;
};

} // namespace corvane
