#include "core/observability/startup_validator.h"
#include "support/backend_fakes.h"
#include "support/coro.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class StartupChecks : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        openGate();
    }
    QStringList names() const
    {
        QStringList out;
        for (const auto& e : analytics->events) out.append(e.name);
        return out;
    }
    /// The parameters of the one `startupValidationWarning` that `run` sent.
    AnalyticsParams validationParams()
    {
        await(StartupValidator::run());
        EXPECT_EQ(names(), QStringList({QStringLiteral("startupValidationWarning")}));
        if (analytics->events.isEmpty() || !analytics->events.last().params) return {};
        return *analytics->events.last().params;
    }
};

TEST_F(StartupChecks, SlowStartIsMoreThanThreeSeconds)
{
    struct Case {
        qint64 elapsedMs;
        bool slow;
    };
    for (const Case c : {Case{0, false}, Case{3000, false}, Case{3001, true}, Case{12345, true}}) {
        StartupValidator::resetForTesting();
        analytics->events.clear();
        StartupValidator::setLaunchInstant(clock->nowMs());
        clock->advance(c.elapsedMs);
        StartupValidator::reportFirstFrameRendered();
        if (!c.slow) {
            EXPECT_TRUE(analytics->events.isEmpty()) << c.elapsedMs;
            continue;
        }
        ASSERT_EQ(analytics->events.size(), 1) << c.elapsedMs;
        EXPECT_EQ(analytics->events[0].name, QStringLiteral("startupSlow"));
        EXPECT_EQ(analytics->events[0].params, AnalyticsParams({{QStringLiteral("duration_ms"), c.elapsedMs}}));
    }
}

TEST_F(StartupChecks, FirstFrameIsReportedOncePerProcess)
{
    StartupValidator::reportFirstFrameRendered();  // no launch instant yet: nothing, and not used up
    StartupValidator::setLaunchInstant(clock->nowMs());
    clock->advance(5000);
    StartupValidator::reportFirstFrameRendered();
    StartupValidator::reportFirstFrameRendered();
    clock->advance(5000);
    StartupValidator::reportFirstFrameRendered();
    EXPECT_EQ(names(), QStringList({QStringLiteral("startupSlow")}));
}

TEST_F(StartupChecks, NothingConfiguredListsEveryCheckInOrder)
{
    EXPECT_EQ(validationParams(),
              AnalyticsParams({{"missing_warnings", QStringLiteral("REMOTE_CONFIG_URL,REOWN_PROJECT_ID,ETHERSCAN_API_KEY,ZEROX_API_KEY")},
                               {"missing_infos", QStringLiteral("MORALIS_API_KEY,MOONPAY_API_KEY")},
                               {"build_mode", QStringLiteral("release")}}));
}

TEST_F(StartupChecks, StoredKeysSatisfyTheirChecksButBlankOnesDoNot)
{
    secureStore->items().insert(QStringLiteral("wallet.api_key.etherscan"), QStringLiteral("   "));
    secureStore->items().insert(QStringLiteral("wallet.api_key.moralis"), QStringLiteral(" moralis-key "));
    secureStore->items().insert(QStringLiteral("wallet.api_key.moonpay"), QStringLiteral("pk_live_1"));
    EXPECT_EQ(validationParams(),
              AnalyticsParams({{"missing_warnings", QStringLiteral("REMOTE_CONFIG_URL,REOWN_PROJECT_ID,ETHERSCAN_API_KEY,ZEROX_API_KEY")},
                               {"build_mode", QStringLiteral("release")}}))
        << "no missing_infos entry at all when every info check is met";
}

TEST_F(StartupChecks, UnreadableKeyStoreCountsAsMissing)
{
    secureStore->items().insert(QStringLiteral("wallet.api_key.etherscan"), QStringLiteral("etherscan-key"));
    secureStore->failReads = true;
    const AnalyticsParams params = validationParams();
    ASSERT_EQ(params.size(), 3);
    EXPECT_EQ(params[0].value, AnalyticsValue(QStringLiteral("REMOTE_CONFIG_URL,REOWN_PROJECT_ID,ETHERSCAN_API_KEY,ZEROX_API_KEY")));
    EXPECT_EQ(params[1].value, AnalyticsValue(QStringLiteral("MORALIS_API_KEY,MOONPAY_API_KEY")));

    secureStore->failReads = false;
    analytics->events.clear();
    EXPECT_EQ(validationParams()[0].value, AnalyticsValue(QStringLiteral("REMOTE_CONFIG_URL,REOWN_PROJECT_ID,ZEROX_API_KEY")))
        << "a failed read is not cached as an empty key";
}

} // namespace
