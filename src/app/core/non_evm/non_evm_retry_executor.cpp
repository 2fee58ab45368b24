#include "core/non_evm/non_evm_retry_executor.h"

#include <QCoro/QCoroTimer>
#include <algorithm>
#include <cmath>
#include <random>

namespace corvane {

namespace {

constexpr qint64 kBaseMs = 250;
constexpr qint64 kMaxMs = 3000;

// Only spreads retry delays, so an ordinary generator is enough.
std::mt19937& generator()
{
    static std::mt19937 random{std::random_device{}()};
    return random;
}

NonEvmRetryExecutor::Pause& pauseOverride()
{
    static NonEvmRetryExecutor::Pause pause;
    return pause;
}

} // namespace

std::chrono::milliseconds NonEvmRetryExecutor::delayForAttempt(int attempt)
{
    // 250 * 2^4 already exceeds the cap, so larger shifts are never computed.
    const qint64 base = attempt >= 4 ? kMaxMs : std::min<qint64>(kBaseMs << std::max(attempt, 0), kMaxMs);
    const qint64 spread = std::llround(static_cast<double>(base) * 0.25);
    std::uniform_int_distribution<qint64> jitter(0, 2 * spread);
    const qint64 pause = std::clamp<qint64>(base + jitter(generator()) - spread, 0, kMaxMs);
    return std::chrono::milliseconds(pause);
}

void NonEvmRetryExecutor::setPauseForTests(Pause pause)
{
    pauseOverride() = std::move(pause);
}

QCoro::Task<void> NonEvmRetryExecutor::pauseFor(std::chrono::milliseconds duration)
{
    if (pauseOverride()) {
        Pause pause = pauseOverride();
        co_await pause(duration);
        co_return;
    }
    co_await QCoro::sleepFor(duration);
}

} // namespace corvane
