#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <exception>
#include <functional>
#include <stdexcept>
#include <type_traits>

namespace corvane {

/// Runs a request of a non-EVM chain client several times, pausing with exponential
/// backoff and jitter between attempts. Holds no state apart from the jitter generator and
/// the pause used by tests; used from the UI event loop only.
class NonEvmRetryExecutor {
public:
    using OnRetry = std::function<void(int failedAttempt, std::exception_ptr error)>;
    using Pause = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    /// Awaits `operation` up to `attempts` times (below 1 counts as 1) and returns its first
    /// result. After a failed attempt that is not the last, calls `onRetry` with the
    /// zero-based index of that attempt and its error (an exception `onRetry` throws ends
    /// the run), then pauses `delayForAttempt(index)`. When every attempt fails, rethrows the
    /// last attempt's error unchanged.
    template <typename T>
    static QCoro::Task<T> run(int attempts, std::function<QCoro::Task<T>()> operation, OnRetry onRetry = {})
    {
        const int total = attempts < 1 ? 1 : attempts;
        std::exception_ptr lastError;
        for (int i = 0; i < total; ++i) {
            try {
                // A named task: GCC 12 can destroy a temporary awaited inside a try block twice
                // when the awaited coroutine throws.
                auto attempt = operation();
                if constexpr (std::is_void_v<T>) {
                    co_await attempt;
                    co_return;
                } else {
                    T value = co_await attempt;
                    co_return value;
                }
            } catch (...) {
                lastError = std::current_exception();
            }
            if (i == total - 1) break;
            if (onRetry) onRetry(i, lastError);
            const std::chrono::milliseconds pause = delayForAttempt(i);
            auto pausing = pauseFor(pause);
            co_await pausing;
        }
        if (lastError) std::rethrow_exception(lastError);
        throw std::runtime_error("Request failed after retries");
    }

    /// The pause after the failed attempt `attempt` (zero-based): base min(250 * 2^attempt,
    /// 3000) ms, jittered uniformly by up to a quarter of the base either way, within
    /// 0..3000 ms. Large indexes do not overflow (the cap applies).
    static std::chrono::milliseconds delayForAttempt(int attempt);

    /// Test hook: replaces the asynchronous wait between attempts (nullptr restores the
    /// timer), so tests can record pauses instead of waiting them out.
    static void setPauseForTests(Pause pause);

private:
    static QCoro::Task<void> pauseFor(std::chrono::milliseconds duration);
};

} // namespace corvane
