#include "core/non_evm/non_evm_retry_executor.h"
#include "utils/errors.h"

#include "support/coro.h"

#include <gtest/gtest.h>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace {

class NonEvmRetryExecutorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NonEvmRetryExecutor::setPauseForTests([this](std::chrono::milliseconds pause) -> QCoro::Task<void> {
            pauses.push_back(pause.count());
            co_return;
        });
    }
    void TearDown() override { NonEvmRetryExecutor::setPauseForTests(nullptr); }

    // Fails the first `failures` calls with an error naming the call's index.
    std::function<QCoro::Task<int>()> failing(int failures)
    {
        return [this, failures]() -> QCoro::Task<int> {
            const int call = calls++;
            if (call < failures) throw StateError(QStringLiteral("failure %1").arg(call));
            co_return 40 + call;
        };
    }

    int calls = 0;
    std::vector<qint64> pauses;
};

TEST_F(NonEvmRetryExecutorTest, ZeroAttemptsBehaveAsOne)
{
    int retries = 0;
    const auto onRetry = [&](int, std::exception_ptr) { ++retries; };
    for (int attempts : {0, -3}) {
        calls = 0;
        try {
            await(NonEvmRetryExecutor::run<int>(attempts, failing(5), onRetry));
            ADD_FAILURE() << "expected a failure";
        } catch (const StateError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("failure 0"));
        }
        EXPECT_EQ(calls, 1);
    }
    EXPECT_EQ(retries, 0);
    EXPECT_TRUE(pauses.empty());
}

TEST_F(NonEvmRetryExecutorTest, AllAttemptsFailingThrowTheLastError)
{
    std::vector<int> retried;
    std::vector<QString> retriedErrors;
    const auto onRetry = [&](int index, std::exception_ptr error) {
        retried.push_back(index);
        retriedErrors.push_back(errorTextForm(error));
    };
    try {
        await(NonEvmRetryExecutor::run<int>(3, failing(3), onRetry));
        ADD_FAILURE() << "expected a failure";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("failure 2"));
    }
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(retried, (std::vector<int>{0, 1}));
    EXPECT_EQ(retriedErrors.front(), QStringLiteral("StateError: failure 0"));
    ASSERT_EQ(pauses.size(), 2u);
    EXPECT_GE(pauses[0], 187);
    EXPECT_LE(pauses[0], 313);
    EXPECT_GE(pauses[1], 375);
    EXPECT_LE(pauses[1], 625);
}

TEST_F(NonEvmRetryExecutorTest, RecoversAfterOneFailure)
{
    EXPECT_EQ(await(NonEvmRetryExecutor::run<int>(3, failing(1))), 41);
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_GE(pauses[0], 187);
    EXPECT_LE(pauses[0], 313);
}

TEST_F(NonEvmRetryExecutorTest, AnErrorFromOnRetryEndsTheRun)
{
    const auto onRetry = [](int, std::exception_ptr) { throw InvalidArgumentError(QStringLiteral("no more endpoints")); };
    EXPECT_THROW(await(NonEvmRetryExecutor::run<int>(3, failing(3), onRetry)), InvalidArgumentError);
    EXPECT_EQ(calls, 1);
}

TEST_F(NonEvmRetryExecutorTest, VoidOperationsRetryToo)
{
    const auto operation = [this]() -> QCoro::Task<void> {
        if (calls++ == 0) throw SocketException(QStringLiteral("reset"));
        co_return;
    };
    await(NonEvmRetryExecutor::run<void>(2, operation));
    EXPECT_EQ(calls, 2);
}

TEST(NonEvmRetryDelay, PausesStayWithinTheJitterBounds)
{
    struct Bounds {
        int attempt;
        qint64 low;
        qint64 high;
    };
    const QList<Bounds> table = {{0, 187, 313},   {1, 375, 625},   {2, 750, 1250}, {3, 1500, 2500},
                                 {4, 2250, 3000}, {30, 2250, 3000}, {64, 2250, 3000}, {1 << 30, 2250, 3000}};
    for (const Bounds& b : table) {
        SCOPED_TRACE(b.attempt);
        qint64 lowest = b.high;
        qint64 highest = b.low;
        for (int i = 0; i < 2000; ++i) {
            const qint64 pause = NonEvmRetryExecutor::delayForAttempt(b.attempt).count();
            lowest = std::min(lowest, pause);
            highest = std::max(highest, pause);
        }
        EXPECT_GE(lowest, b.low);
        EXPECT_LE(highest, b.high);
        // The jitter really spreads: both ends of the range are reached or nearly so.
        EXPECT_LT(lowest, b.low + (b.high - b.low) / 4);
        EXPECT_GT(highest, b.high - (b.high - b.low) / 4);
    }
}

} // namespace
