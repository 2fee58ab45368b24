/*
 * Checks how screens that load on demand behave while their module is loading, after a load has
 * failed and once one has succeeded. ScriptedLoader supplies the loading step, and loadOutcome
 * turns its result into a bool the tests can compare. The Screens fixture adds a navigator with a
 * home page and collects error reports, so openScreen can be followed from registry entry to
 * pushed route. The registry, error hooks and fallback builder are process-wide state, so the
 * fixture prepares them before a test and clears them afterwards.
 */
#include "screens/deferred_module.h"
#include "screens/screen_registry.h"
#include "core/observability/app_error_hooks.h"
#include "support/coro.h"
#include "ui_kit/failed_view_fallback.h"
#include "ui_kit/navigation/navigator.h"

#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

/// A module whose loads take a moment and fail while `failures` is above zero.
struct ScriptedLoader {
    int calls = 0;
    int failures = 0;
    DeferredModule::Loader loader()
    {
        // The closure keeps a plain pointer to this object, so the script has to outlive the loads
        // started through it.
        return [this]() -> QCoro::Task<void> {
            ++calls;
            // Decided before the suspension. With failures = 1 the first call sees 1 and fails,
            // the second sees 0 and succeeds; going below zero afterwards changes nothing.
            const bool fail = failures-- > 0;
            // The pause keeps the load pending, so a second caller can join it before it ends.
            co_await QCoro::sleepFor(5ms);
            if (fail) throw ModuleLoadError(QStringLiteral("chunk missing"));
        };
    }
};

// Maps ModuleLoadError to false and lets other exceptions through, so an unexpected error still
// fails the test. The module is held by reference across the suspension and must outlive the task.
QCoro::Task<bool> loadOutcome(DeferredModule& module)
{
    try {
        auto loading = module.load();
        co_await std::move(loading);
        co_return true;
    } catch (const ModuleLoadError&) {
        co_return false;
    }
}

TEST(DeferredModule, LoadsOnceAndJoinsConcurrentLoads)
{
    ScriptedLoader script;
    DeferredModule module(QStringLiteral("swap"), script.loader());
    bool a = false, b = false;
    // Captures of a coroutine lambda live in the closure, not in the coroutine frame, so the
    // lambdas are named variables that outlast their tasks.
    auto first = [&]() -> QCoro::Task<void> { a = co_await loadOutcome(module); };
    auto second = [&]() -> QCoro::Task<void> { b = co_await loadOutcome(module); };
    auto t1 = first();
    auto t2 = second();
    // QCoro tasks run at once up to their first suspension, so the load is already pending here
    // without an event loop turn.
    EXPECT_TRUE(module.isLoading());
    await(std::move(t1));
    await(std::move(t2));
    EXPECT_TRUE(a && b);
    EXPECT_TRUE(await(loadOutcome(module)));
    EXPECT_EQ(script.calls, 1);
    EXPECT_TRUE(module.isLoaded());
}

TEST(DeferredModule, AFailedLoadIsRetriedAtTheNextUse)
{
    ScriptedLoader script;
    script.failures = 1;
    DeferredModule module(QStringLiteral("browser"), script.loader());
    // Starts as true, so a false below can only come from the waiter's own failed load.
    bool joined = true;
    auto waiter = [&]() -> QCoro::Task<void> { joined = co_await loadOutcome(module); };
    auto first = loadOutcome(module);
    auto second = waiter();
    EXPECT_FALSE(await(std::move(first)));
    await(std::move(second));
    EXPECT_FALSE(joined);  // the caller that waited sees the same failure
    EXPECT_FALSE(module.isLoaded());
    EXPECT_EQ(script.calls, 1);

    // A new load after the failure runs the loader a second time; the one after that finds the
    // module loaded and leaves the count at 2.
    EXPECT_TRUE(await(loadOutcome(module)));
    EXPECT_EQ(script.calls, 2);
    EXPECT_TRUE(await(loadOutcome(module)));
    EXPECT_EQ(script.calls, 2);
}

class Screens : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreenRegistry::resetForTesting();
        AppErrorHooks::resetForTesting();
        // The hook captures the fixture, which is why TearDown resets the hooks before the fixture
        // is destroyed.
        AppErrorHooks::setFrameworkHook([this](const FrameworkErrorDetails& d) { reported.append(d.errorKind); });
        Route::setFallbackPageBuilder([]() -> QWidget* { return new FailedViewFallback; });
        navigator.setAnimationsEnabled(false);
        navigator.resize(390, 700);
        navigator.push(new Route([] { return new QWidget; }, QStringLiteral("home")));
        opener = navigator.currentRoute()->page();
        navigator.show();
    }
    void TearDown() override
    {
        Route::setFallbackPageBuilder({});
        AppErrorHooks::resetForTesting();
        ScreenRegistry::resetForTesting();
    }

    Navigator navigator;
    QWidget* opener = nullptr;
    QStringList reported;
};

TEST_F(Screens, AnUnregisteredScreenIsAModuleThatFailedToLoad)
{
    ScreenEntry<QString, std::optional<QString>, qint64>& browser = ScreenRegistry::instance().browserScreen;
    EXPECT_FALSE(browser.isRegistered());
    EXPECT_THROW(await(browser.load()), ModuleLoadError);
    EXPECT_THROW(browser.build(QStringLiteral("https://app.example"), std::nullopt, 1), ModuleLoadError);

    Route* route = await(openScreen(browser, QPointer<Navigator>(&navigator), QPointer<QWidget>(opener),
                                    QStringLiteral("https://app.example"), std::optional<QString>(), qint64(1)));
    ASSERT_NE(route, nullptr);
    EXPECT_NE(qobject_cast<FailedViewFallback*>(route->page()), nullptr);
    EXPECT_EQ(route->name(), QStringLiteral("BrowserScreen"));
    // An exact match: the direct load() and build() calls above threw without reporting, and
    // openScreen reported once.
    EXPECT_EQ(reported, QStringList({QStringLiteral("DeferredLoadException")}));
    navigator.pop();

    // Once its area registers it, the next use loads and builds the real screen.
    QString openedWith;
    browser.registerScreen([&openedWith](QString url, std::optional<QString>, qint64 chainId) -> QWidget* {
        openedWith = url + u'@' + QString::number(chainId);
        return new QWidget;
    });
    // Chain 56 instead of 1 shows that the arguments of this call reach the builder, not those of
    // the failed attempt.
    route = await(openScreen(browser, QPointer<Navigator>(&navigator), QPointer<QWidget>(opener),
                             QStringLiteral("https://app.example"), std::optional<QString>(), qint64(56)));
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(qobject_cast<FailedViewFallback*>(route->page()), nullptr);
    EXPECT_EQ(openedWith, QStringLiteral("https://app.example@56"));
    EXPECT_EQ(reported.size(), 1);
}

TEST_F(Screens, AnOpenerThatWentAwayWhileLoadingPushesNothing)
{
    ScriptedLoader script;
    ScreenEntry<>& swap = ScreenRegistry::instance().bridgeScreen;
    swap.registerScreen([]() -> QWidget* { return new QWidget; }, script.loader());
    navigator.push(new Route([] { return new QWidget; }, QStringLiteral("settings")));
    // Held weakly because the pop below may delete the page.
    QPointer<QWidget> settingsPage = navigator.currentRoute()->page();
    // Has to start while the settings page is still current; the loader's pause leaves it
    // suspended when the page is popped.
    auto opening = openScreen(swap, QPointer<Navigator>(&navigator), settingsPage);
    navigator.pop();
    spinUntil([&] { return settingsPage.isNull() || !settingsPage->isVisible(); });
    EXPECT_EQ(await(std::move(opening)), nullptr);
    EXPECT_EQ(navigator.depth(), 1);
    // The load itself runs to its end although nothing is pushed, so a later use finds the module
    // ready.
    EXPECT_TRUE(swap.module().isLoaded());
}

} // namespace
