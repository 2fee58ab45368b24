#include "core/observability/app_error_hooks.h"
#include "core/security/secure_clipboard_service.h"
#include "core/security/sensitive_operation_policy.h"
#include "desktop_services.h"
#include "platform/app_lifecycle_state.h"
#include "platform/clock_timer.h"
#include "support/coro.h"
#include "support/platform_fixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

const QString kAddress = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");

class SecureClipboardTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        SecureClipboardService::resetForTests();
        ClockTimer::setPollStepForTests(2ms);
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
    }
    void TearDown() override
    {
        SecureClipboardService::resetForTests();
        ClockTimer::setPollStepForTests(0ms);
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        AppErrorHooks::resetForTesting();
        PlatformTest::TearDown();
    }
    /// Moves the clock and lets timers due by then run.
    void pass(qint64 ms)
    {
        clock->advance(ms);
        spinFor(20ms);
    }
    /// The user copies something in another program.
    void copyElsewhere(const QString& text) { clipboard->history.append(text), clipboard->sensitive.append(false); }
};

TEST_F(SecureClipboardTest, SensitiveCopiesAreTrimmedMarkedSecretAndClearedAtTheirTimeToLive)
{
    int cleared = 0;
    await(SecureClipboardService::copySensitiveText(QStringLiteral("  abandon ability able \n"), 45s,
                                                    SensitiveClipboardKind::generic, [&]() -> QCoro::Task<void> {
                                                        ++cleared;
                                                        co_return;
                                                    }));
    EXPECT_EQ(clipboard->history, QStringList{QStringLiteral("abandon ability able")});
    EXPECT_EQ(clipboard->sensitive, QList<bool>{true});
    pass(44'999);
    EXPECT_EQ(clipboard->text(), QStringLiteral("abandon ability able"));
    pass(1);
    EXPECT_EQ(clipboard->history.last(), QString());
    EXPECT_EQ(clipboard->sensitive.last(), false);
    EXPECT_EQ(cleared, 1);
    pass(120'000);
    EXPECT_EQ(clipboard->history.size(), 2) << "cleared once";

    // Plain copies stay plain and untouched by any timer.
    await(SecureClipboardService::copyText(QStringLiteral("  REF-CODE ")));
    EXPECT_EQ(clipboard->text(), QStringLiteral("  REF-CODE "));
    EXPECT_EQ(clipboard->sensitive.last(), false);
    pass(120'000);
    EXPECT_EQ(clipboard->text(), QStringLiteral("  REF-CODE "));
}

TEST_F(SecureClipboardTest, BlankTextChangesNothingNotEvenThePendingTimer)
{
    await(SecureClipboardService::copyAddress(QStringLiteral("  ") + kAddress + QStringLiteral(" ")));
    EXPECT_EQ(SecureClipboardService::lastCopiedAddress(), kAddress);
    pass(30'000);
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\n\t ")}) {
        await(SecureClipboardService::copySensitiveText(blank));
        await(SecureClipboardService::copyAddress(blank));
    }
    EXPECT_EQ(clipboard->history, QStringList{kAddress});
    EXPECT_EQ(SecureClipboardService::lastCopiedAddress(), kAddress);
    pass(30'000);
    EXPECT_EQ(clipboard->text(), QString()) << "the first copy's timer still ran at 60 s";
    EXPECT_EQ(SecureClipboardService::lastCopiedAddress(), std::nullopt);
}

TEST_F(SecureClipboardTest, OtherTextOnTheClipboardIsLeftAndTheAddressRemembered)
{
    await(SecureClipboardService::copyAddress(kAddress));
    copyElsewhere(QStringLiteral("0xswapped"));
    pass(60'000);
    EXPECT_EQ(clipboard->text(), QStringLiteral("0xswapped"));
    EXPECT_EQ(clipboard->history.size(), 2);
    EXPECT_EQ(SecureClipboardService::lastCopiedAddress(), kAddress);
}

TEST_F(SecureClipboardTest, ASecondCopyRestartsTheTimeForItselfOnly)
{
    await(SecureClipboardService::copyAddress(kAddress));
    pass(10'000);
    await(SecureClipboardService::copySensitiveText(QStringLiteral("0xtxhash"), 60s));
    EXPECT_EQ(SecureClipboardService::lastCopiedAddress(), std::nullopt) << "a generic copy hides the address";
    pass(50'000);
    EXPECT_EQ(clipboard->text(), QStringLiteral("0xtxhash"));
    pass(9'999);
    EXPECT_EQ(clipboard->text(), QStringLiteral("0xtxhash"));
    pass(1);
    EXPECT_EQ(clipboard->text(), QString());
    EXPECT_EQ(clipboard->history.size(), 3);
}

TEST_F(SecureClipboardTest, LeavingTheApplicationWipesAtOnceWithoutTheCallback)
{
    using S = AppLifecycleState;
    struct Case {
        S state;
        bool wipes;
    };
    SecureClipboardService::attachLifecycleObserver();
    SecureClipboardService::attachLifecycleObserver();
    for (const Case c : {Case{S::inactive, true}, Case{S::paused, true}, Case{S::hidden, false},
                         Case{S::detached, false}}) {
        SCOPED_TRACE(static_cast<int>(c.state));
        clipboard->history.clear();
        clipboard->sensitive.clear();
        int cleared = 0;
        await(SecureClipboardService::copySensitiveText(kAddress, 60s, SensitiveClipboardKind::address,
                                                        [&]() -> QCoro::Task<void> {
                                                            ++cleared;
                                                            co_return;
                                                        }));
        pass(5'000);
        copyElsewhere(QStringLiteral("something else"));
        AppLifecycle::instance().setState(c.state);
        QCoreApplication::processEvents();
        if (c.wipes) {
            // One observer: exactly one wipe, over whatever the clipboard held.
            EXPECT_EQ(clipboard->history, QStringList({kAddress, QStringLiteral("something else"), QString()}));
            EXPECT_EQ(SecureClipboardService::lastCopiedAddress(), std::nullopt);
        } else {
            EXPECT_EQ(clipboard->history.size(), 2);
            EXPECT_EQ(SecureClipboardService::lastCopiedAddress(), kAddress);
        }
        AppLifecycle::instance().setState(S::resumed);
        copyElsewhere(kAddress);
        const qsizetype before = clipboard->history.size();
        pass(60'000);
        // The timer went with the wipe: the address put back is not cleared and no callback runs.
        if (c.wipes) {
            EXPECT_EQ(clipboard->history.size(), before);
        }
        EXPECT_EQ(cleared, c.wipes ? 0 : 1);
    }
    EXPECT_TRUE(SecureClipboardService::isLifecycleObserverAttached());
}

TEST_F(SecureClipboardTest, NothingWipesWithoutTheObserverOrWithNothingRemembered)
{
    await(SecureClipboardService::copyAddress(kAddress));
    AppLifecycle::instance().setState(AppLifecycleState::inactive);
    EXPECT_EQ(clipboard->text(), kAddress) << "no observer attached";
    AppLifecycle::instance().setState(AppLifecycleState::resumed);

    SecureClipboardService::resetForTests();
    SecureClipboardService::attachLifecycleObserver();
    await(SecureClipboardService::copyText(QStringLiteral("plain")));
    AppLifecycle::instance().setState(AppLifecycleState::inactive);
    EXPECT_EQ(clipboard->text(), QStringLiteral("plain"));
}

TEST_F(SecureClipboardTest, FailuresPropagateOnCopyAndGoToTheHooksOnClear)
{
    clipboard->failWrites = true;
    EXPECT_ANY_THROW(await(SecureClipboardService::copyAddress(kAddress)));
    EXPECT_EQ(SecureClipboardService::lastCopiedAddress(), std::nullopt);
    EXPECT_ANY_THROW(await(SecureClipboardService::copyText(QStringLiteral("x"))));
    clipboard->failWrites = false;

    int reported = 0;
    AppErrorHooks::setDispatcherHook([&](std::exception_ptr, std::optional<QString>) {
        ++reported;
        return true;
    });
    await(SecureClipboardService::copySensitiveText(QStringLiteral("secret"), 1s, SensitiveClipboardKind::generic,
                                                    []() -> QCoro::Task<void> {
                                                        throw std::runtime_error("callback failed");
                                                        co_return;
                                                    }));
    pass(1'000);
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(clipboard->text(), QString());

    await(SecureClipboardService::copySensitiveText(QStringLiteral("secret"), 1s));
    clipboard->failWrites = true;
    pass(1'000);
    EXPECT_EQ(reported, 2);
    clipboard->failWrites = false;
    EXPECT_EQ(clipboard->text(), QStringLiteral("secret")) << "the state stays as it was at the failure";
}

TEST(SecureClipboardKind, TextForm)
{
    EXPECT_EQ(toString(SensitiveClipboardKind::generic), QStringLiteral("SensitiveClipboardKind.generic"));
    EXPECT_EQ(toString(SensitiveClipboardKind::address), QStringLiteral("SensitiveClipboardKind.address"));
}

TEST(QtClipboard, MarksSensitiveTextForClipboardManagers)
{
    QtClipboard clipboard;
    clipboard.setSensitiveText(QStringLiteral("abandon ability"));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), QStringLiteral("abandon ability"));
    EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    EXPECT_EQ(clipboard.text(), QStringLiteral("abandon ability"));

    clipboard.setText(QStringLiteral("plain"));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
}

TEST(SensitiveOperationPolicy, ReauthFromFiftyUsdOnFiniteValuesOnly)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::pair<std::optional<double>, bool> cases[] = {
        {std::nullopt, false}, {std::nan(""), false}, {inf, false},   {-inf, false},  {-100.0, false},
        {0.0, false},          {49.99, false},        {50.0, true},   {50.01, true},  {1e12, true},
        {std::numeric_limits<double>::max(), true},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(requiresSensitiveReauthForUsd(value), expected) << (value ? *value : -1);
    }
}

} // namespace
