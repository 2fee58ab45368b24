// The first pages a new user meets, and the lock screen, in the smallest window: every button
// and field can be reached, in view or by scrolling to it.
#include "features/onboarding/onboarding_tour_screen.h"
#include "screens/onboard_screen.h"
#include "state/admin_config_provider.h"
#include "support/app_lock_driver.h"
#include "ui/onboarding_test_support.h"
#include "ui/small_window_reach.h"

#include <functional>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

class SmallWindowTest : public OnboardingTest {
protected:
    void SetUp() override
    {
        OnboardingTest::SetUp();
        AppLockService::resetInstanceForTests();
    }
    void TearDown() override
    {
        locked.reset();
        AppLockService::resetInstanceForTests();
        OnboardingTest::TearDown();
    }
    /// The host at the window's minimum size, laid out.
    void shrink(QWidget& window)
    {
        window.resize(OverlayHost::minimumWindowSize);
        QCoreApplication::processEvents();
        ASSERT_EQ(window.size(), OverlayHost::minimumWindowSize);
    }
    void expectReachable(QWidget* page, QWidget& window, const QString& what)
    {
        ASSERT_NE(page, nullptr) << what.toStdString();
        QCoreApplication::processEvents();
        savePicture(window, QStringLiteral("small_window_") + what);
        const QStringList missing = unreachableControls(page, &window);
        EXPECT_TRUE(missing.isEmpty()) << what.toStdString() << ":\n" << missing.join(u'\n').toStdString();
    }

    AdminConfigProvider admin;
    std::unique_ptr<LockedWindow> locked;
};

TEST_F(SmallWindowTest, EveryControlOfTheFirstPagesAndTheLockScreenCanBeReached)
{
    start();
    shrink(*host);
    QPointer<WalletProvider> w(wallet.get());
    QPointer<AdminConfigProvider> a(&admin);
    const struct {
        const char* name;
        std::function<QWidget*()> open;
    } pages[] = {
        {"tour", [&]() -> QWidget* { return pushPage<OnboardingTourScreen>([] { return new OnboardingTourScreen([] {}); }); }},
        {"tour_last_page",
         [&]() -> QWidget* {
             auto* tour = qobject_cast<OnboardingTourScreen*>(navigator().currentRoute()->page());
             if (!tour) return nullptr;
             tour->nextPage();
             EXPECT_EQ(tour->mainButtonLabel(), QStringLiteral("Get Started"));
             return tour;
         }},
        {"chooser",
         [&]() -> QWidget* {
             auto* chooser = pushPage<OnboardScreen>([w, a] { return new OnboardScreen(w, a); });
             if (chooser) chooser->entryAnimation().setCurrentTime(OnboardScreen::entryMs);
             return chooser;
         }},
        {"create_phrase", [&]() -> QWidget* { return openCreate(24); }},
        {"create_confirm",
         [&]() -> QWidget* {
             auto* create = qobject_cast<CreateWalletScreen*>(navigator().currentRoute()->page());
             if (create) click(create->continueButton());
             return create;
         }},
        {"import_phrase", [&]() -> QWidget* { return openImport(); }},
        {"import_key",
         [&]() -> QWidget* {
             auto* import = qobject_cast<ImportWalletScreen*>(navigator().currentRoute()->page());
             if (import) click(import->tab(1));
             return import;
         }},
    };
    for (const auto& page : pages) expectReachable(page.open(), *host, QString::fromLatin1(page.name));

    // The lock screen covers its own window.
    prefs->setBool(QStringLiteral("app_lock.has_pin"), true);
    prefs->setBool(QStringLiteral("app_lock.secure_migrated_v1"), true);
    secureStore->items().insert(QStringLiteral("app_lock.pin_hash"), pinHash(QStringLiteral("123456")));
    locked = std::make_unique<LockedWindow>();
    shrink(*locked->host);
    ASSERT_NE(locked->screen(), nullptr);
    ASSERT_TRUE(locked->screen()->isVisible());
    expectReachable(locked->screen(), *locked->host, QStringLiteral("lock"));
    // Scrolled to its last key, the PIN still goes in.
    locked->enterPin(QStringLiteral("123456"));
    EXPECT_TRUE(spinUntil([&] { return !locked->screen(); }));
}

} // namespace
} // namespace corvane::test
