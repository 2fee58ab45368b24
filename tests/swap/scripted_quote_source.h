// Quote sources and helpers for the routing, execution and swap state tests: answers arrive
// after waits on the fake clock, the way slow services answer.
#pragma once

#include "core/swap/swap_quote_service.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "support/coro.h"

#include <QCoro/QCoroSignal>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane::test {

/// Waits `ms` on the monotonic clock of the installed (fake) clock.
inline QCoro::Task<void> clockWait(qint64 ms)
{
    if (ms <= 0) co_return;
    auto timer = std::make_shared<ClockTimer>();
    timer->start(std::chrono::milliseconds(ms));
    co_await qCoro(timer.get(), &ClockTimer::timeout);
}

/// One quote of `provider` selling 1 `from` for `amountOut` `to`, expiring in 30 s.
inline SwapQuoteModel sampleQuote(const QString& provider, double amountOut = 100, const QString& from = QStringLiteral("ETH"),
                                  const QString& to = QStringLiteral("USDC"))
{
    SwapQuoteModel q;
    q.provider = provider;
    q.route = provider + QStringLiteral(" route");
    q.fromSymbol = from;
    q.toSymbol = to;
    q.amountIn = 1;
    q.amountOut = amountOut;
    q.minReceived = amountOut * 0.99;
    q.expiresAt = Clock::instance().now().addSecs(30);
    q.note = provider + QStringLiteral(" note");
    return q;
}

/// A source that records every request and answers each with the next scripted reply (the
/// last one repeats): quotes or a failure, after a wait on the fake clock.
class ScriptedQuoteSource : public SwapQuoteSource {
public:
    struct Reply {
        QList<SwapQuoteModel> quotes{};
        qint64 delayMs = 0;
        /// Thrown after the wait: an HTTP status gives a SwapHttpError, else an AppError.
        std::optional<int> httpStatus{};
        std::optional<QString> failure{};
    };

    ScriptedQuoteSource() = default;
    explicit ScriptedQuoteSource(Reply reply) { replies.append(std::move(reply)); }
    static std::shared_ptr<ScriptedQuoteSource> answering(QList<SwapQuoteModel> quotes, qint64 delayMs = 0)
    {
        return std::make_shared<ScriptedQuoteSource>(Reply{std::move(quotes), delayMs});
    }
    static std::shared_ptr<ScriptedQuoteSource> failing(QString message, qint64 delayMs = 0)
    {
        return std::make_shared<ScriptedQuoteSource>(Reply{{}, delayMs, std::nullopt, std::move(message)});
    }

    QList<Reply> replies;
    QList<SwapQuoteRequest> requests;
    /// Replies that have landed (after their wait), also after the source is gone.
    int answered() const { return *m_answered; }

    QCoro::Task<QList<SwapQuoteModel>> loadQuotes(SwapQuoteRequest request) override
    {
        requests.append(request);
        const Reply reply = replies.isEmpty() ? Reply{} : replies.value(requests.size() - 1, replies.last());
        return answer(reply, m_answered);
    }

private:
    // Static over a shared counter: a reply can land after the race that asked dropped it.
    static QCoro::Task<QList<SwapQuoteModel>> answer(Reply reply, std::shared_ptr<int> answered)
    {
        auto wait = clockWait(reply.delayMs);
        co_await std::move(wait);
        ++*answered;
        if (reply.httpStatus) throw SwapHttpError(QStringLiteral("Scripted"), *reply.httpStatus);
        if (reply.failure) throw AppError(*reply.failure);
        co_return reply.quotes;
    }

    std::shared_ptr<int> m_answered = std::make_shared<int>(0);
};

/// The message of the AppError `run` throws; empty when it throws none.
template <typename Run>
QString failureOf(Run run)
{
    try {
        run();
    } catch (const AppError& error) {
        return error.message();
    }
    return QString();
}

/// A coroutine started now whose outcome the test looks at later, while it moves the clock.
template <typename T>
struct Started {
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
    };
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();

    bool done() const { return outcome->done; }
    const T& value() const { return *outcome->value; }
    /// The failure's message; empty when it did not fail.
    QString failure() const
    {
        if (!outcome->error) return QString();
        try {
            std::rethrow_exception(outcome->error);
        } catch (const AppError& e) {
            return e.message();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }
};

namespace detail {
template <typename T>
QCoro::Task<void> keepOutcome(QCoro::Task<T> task, std::shared_ptr<typename Started<T>::Outcome> outcome)
{
    try {
        T value = co_await std::move(task);
        outcome->value.emplace(std::move(value));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}
} // namespace detail

template <typename T>
Started<T> startTask(QCoro::Task<T> task)
{
    Started<T> started;
    detail::keepOutcome<T>(std::move(task), started.outcome);
    return started;
}

namespace detail {
inline QCoro::Task<bool> ranToEnd(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return true;
}
} // namespace detail

inline Started<bool> startTask(QCoro::Task<void> task) { return startTask<bool>(detail::ranToEnd(std::move(task))); }

} // namespace corvane::test
