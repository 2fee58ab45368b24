#include "core/firebase/crashlytics_service.h"
#include "core/observability/app_error_hooks.h"
#include "support/backend_fakes.h"
#include "support/coro.h"
#include "utils/errors.h"
#include "utils/logger.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kMnemonic =
    QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
const QString kKey = QStringLiteral("0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");

class CrashReporting : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // What the program's entry installs before crash reporting is set up.
        AppErrorHooks::setFrameworkHook([this](const FrameworkErrorDetails&) { ++startupFrameworkCalls; });
        AppErrorHooks::setDispatcherHook([this](std::exception_ptr, std::optional<QString>) {
            ++startupDispatcherCalls;
            return true;
        });
    }

    static void expectClean(const CrashReport& report)
    {
        for (const QString& text : {report.errorText, report.reason, report.stackTrace.value_or(QString())}) {
            EXPECT_FALSE(text.contains(QStringLiteral("abandon"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("4c0883a6"))) << text.toStdString();
        }
    }

    int startupFrameworkCalls = 0;
    int startupDispatcherCalls = 0;
};

TEST_F(CrashReporting, ShutGateLeavesStartupHooksAndLoggerAlone)
{
    await(CrashlyticsService::instance().setup());
    EXPECT_FALSE(CrashlyticsService::instance().isEnabled());
    AppErrorHooks::reportFrameworkError({QStringLiteral("StateError"), QStringLiteral("boom"), std::nullopt, {}});
    EXPECT_TRUE(AppErrorHooks::reportDispatcherError(std::make_exception_ptr(StateError(QStringLiteral("x")))));
    EXPECT_EQ(startupFrameworkCalls, 1);
    EXPECT_EQ(startupDispatcherCalls, 1);
    EXPECT_FALSE(Logger::hasHook());
    Logger::error(QStringLiteral("nothing listens"));
    EXPECT_TRUE(log->isEmpty());
}

TEST_F(CrashReporting, FrameworkErrorGivesOneLoggedMessageAndOneRedactedDetailsReport)
{
    openGate();
    await(CrashlyticsService::instance().setup());
    ASSERT_TRUE(CrashlyticsService::instance().isEnabled());
    EXPECT_EQ(log->first(), QStringLiteral("crash.enable")) << "collection is switched on before any hook";

    AppErrorHooks::reportFrameworkError({QStringLiteral("StateError"), QStringLiteral("StateError: mnemonic=") + kMnemonic,
                                         QStringLiteral("#0 sign(") + kKey + QStringLiteral(")\n#1 main"),
                                         QStringLiteral("while painting SendScreen")});
    EXPECT_EQ(startupFrameworkCalls, 0) << "the start-up hook was replaced";
    ASSERT_EQ(crashReporter->reports.size(), 2);
    const CrashReport& logged = crashReporter->reports[0];
    const CrashReport& details = crashReporter->reports[1];
    EXPECT_FALSE(logged.fatal);
    EXPECT_TRUE(logged.errorText.startsWith(QStringLiteral("UI framework error: StateError: ")));
    EXPECT_FALSE(details.fatal);
    EXPECT_EQ(details.errorKind, QStringLiteral("StateError"));
    EXPECT_EQ(details.reason, QStringLiteral("while painting SendScreen"));
    ASSERT_TRUE(details.stackTrace.has_value());
    EXPECT_TRUE(details.stackTrace->contains(QStringLiteral("#1 main")));
    for (const CrashReport& r : crashReporter->reports) expectClean(r);
}

TEST_F(CrashReporting, DispatcherErrorIsHandledAndReportedFatal)
{
    openGate();
    await(CrashlyticsService::instance().setup());
    const bool handled = AppErrorHooks::reportDispatcherError(
        std::make_exception_ptr(FormatError(QStringLiteral("bad key ") + kKey)), QStringLiteral("#0 decode"));
    EXPECT_TRUE(handled);
    EXPECT_EQ(startupDispatcherCalls, 0);
    ASSERT_EQ(crashReporter->reports.size(), 2);
    EXPECT_FALSE(crashReporter->reports[0].fatal);
    EXPECT_TRUE(crashReporter->reports[0].errorText.startsWith(QStringLiteral("Platform dispatcher error: FormatException: bad key ")));
    const CrashReport& fatal = crashReporter->reports[1];
    EXPECT_TRUE(fatal.fatal);
    EXPECT_EQ(fatal.errorKind, QStringLiteral("FormatException"));
    EXPECT_EQ(fatal.stackTrace, QStringLiteral("#0 decode"));
    for (const CrashReport& r : crashReporter->reports) expectClean(r);
}

TEST_F(CrashReporting, LoggerAndWorkerErrorsBecomeRedactedNonFatalReports)
{
    openGate();
    await(CrashlyticsService::instance().setup());

    Logger::error(QStringLiteral("import failed"), std::make_exception_ptr(InvalidArgumentError(QStringLiteral("seed phrase: ") + kMnemonic)));
    AppErrorHooks::reportMainWorkerError(std::nullopt, std::nullopt);
    AppErrorHooks::reportMainWorkerError(QStringLiteral("decode failed for ") + kKey, QStringLiteral("#0 worker"));

    ASSERT_EQ(crashReporter->reports.size(), 3);
    EXPECT_EQ(crashReporter->reports[0].errorKind, QStringLiteral("ArgumentError"));
    EXPECT_EQ(crashReporter->reports[1].errorText, QStringLiteral("WorkerError: UnknownWorkerError"));
    EXPECT_FALSE(crashReporter->reports[1].stackTrace.has_value());
    EXPECT_EQ(crashReporter->reports[2].errorText, QStringLiteral("WorkerError: decode failed for [REDACTED]"));
    EXPECT_EQ(crashReporter->reports[2].stackTrace, QStringLiteral("#0 worker"));
    for (const CrashReport& r : crashReporter->reports) {
        EXPECT_FALSE(r.fatal);
        expectClean(r);
    }
}

TEST_F(CrashReporting, RefusedCollectionEndsSetupWithStartupHooksInPlace)
{
    openGate();
    crashReporter->failEnable = true;
    await(CrashlyticsService::instance().setup());
    EXPECT_FALSE(CrashlyticsService::instance().isEnabled());
    EXPECT_FALSE(Logger::hasHook());
    AppErrorHooks::reportFrameworkError({});
    EXPECT_EQ(startupFrameworkCalls, 1);
    EXPECT_TRUE(crashReporter->reports.isEmpty());
}

} // namespace
