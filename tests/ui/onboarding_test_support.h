/*
 * Gives onboarding tests a fixture that resets process-wide state, builds wallet state and a host,
 * and drives the create and import screens with real mouse clicks. SetUp prepares the singletons,
 * but wallet and host stay null until a test calls start(); the open helpers, navigator() and
 * snack() need them. Screens go through pushPage, which routes them and returns the built widget.
 * answerCorrectly ties the phrase helpers together: grid words, asked numbers, chips, confirm.
 * TearDown drops the host before the wallet and undoes the installs.
 */
#pragma once

// Drives the onboarding screens through their real widgets inside an overlay host, against
// wallet state on whatever secure store the fixture installs (memory by default).

#include "core/chain_registry.h"
#include "core/hd_wallet.h"
#include "core/security/secure_clipboard_service.h"
#include "features/security/app_lock_screen.h"
#include "features/security/app_lock_wrapper.h"
#include "platform/clock_timer.h"
#include "screens/create_wallet_screen.h"
#include "screens/import_wallet_screen.h"
#include "screens/onboarding_widgets.h"
#include "screens/screen_registry.h"
#include "state/wallet_provider.h"
#include "support/backend_fakes.h"
#include "support/coro.h"
#include "support/wallet_provider_test_access.h"
#include "ui/ui_test_support.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>
#include <array>
#include <memory>

namespace corvane::test {

class OnboardingTest : public BackendTest {
protected:
    static constexpr const char* shellName = "appShellStandIn";

    void SetUp() override
    {
        BackendTest::SetUp();
        openGate();
        haptics = std::make_shared<RecordingHaptics>();
        Haptics::install(haptics);
        WalletUiColors::resetForTests();
        Theme::apply(ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));
        ChainRegistry::resetInstanceForTests();
        // Endpoint validation counts as just done, so unlocking probes no public node.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        SecureClipboardService::resetForTests();
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(2));
        ScreenRegistry::resetForTesting();
        ScreenRegistry::instance().appShell.registerScreen([]() -> QWidget* {
            auto* shell = new QLabel(QStringLiteral("App shell"));
            shell->setObjectName(QString::fromLatin1(shellName));
            return shell;
        });
    }
    void TearDown() override
    {
        // The host goes first because its screens were given pointers to the wallet. The short
        // spin then lets posted events run before the singletons are reset.
        host.reset();
        wallet.reset();
        spinFor(std::chrono::milliseconds(5));
        ChainRegistry::resetInstanceForTests();
        HDWallet::clearSeedCache();
        ScreenRegistry::resetForTesting();
        SecureClipboardService::resetForTests();
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(0));
        Haptics::install(nullptr);
        WalletUiColors::resetForTests();
        BackendTest::TearDown();
    }

    /// Wallet state after its bootstrap, and a shown host of `width` × 800.
    void start(int width = 900)
    {
        wallet = std::make_unique<WalletProvider>(withoutPassLoads());
        // Bootstrapping has to end before the host is shown, so that screens meet settled wallet
        // state. A failed ASSERT returns from start() alone and leaves host null.
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        spinFor(std::chrono::milliseconds(20));
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(width, 800);
        host->show();
    }
    Navigator& navigator() { return *host->navigator(); }

    template <typename Screen>
    Screen* pushPage(std::function<Screen*()> make)
    {
        // The lambda turns a factory for Screen into the QWidget factory the route takes. The page
        // is read back from the navigator afterwards, and the cast gives null when the top route's
        // page is of another type.
        navigator().push(new WalletPageRoute([make]() -> QWidget* { return make(); }));
        spinFor(std::chrono::milliseconds(10));
        return qobject_cast<Screen*>(navigator().currentRoute()->page());
    }
    CreateWalletScreen* openCreate(int words, CreateWalletScreen::PhraseSource source = {})
    {
        // A QPointer turns null once the wallet is destroyed, so the factory held by the route
        // cannot keep a dangling pointer.
        QPointer<WalletProvider> w(wallet.get());
        auto* screen = pushPage<CreateWalletScreen>([w, words, source] { return new CreateWalletScreen(w, words, source); });
        // The wait ends on a finished phrase or on a reported error, so tests with a failing
        // phrase source can use this too. A timeout is not asserted: the screen then comes back
        // still loading.
        spinUntil([&] { return !screen->isLoading() || !screen->generationError().isEmpty(); });
        return screen;
    }
    ImportWalletScreen* openImport()
    {
        QPointer<WalletProvider> w(wallet.get());
        return pushPage<ImportWalletScreen>([w] { return new ImportWalletScreen(w); });
    }

    static void click(QWidget* widget)
    {
        // A null widget fails here, so lookups such as chipFor() can pass their result straight
        // in. The assertion leaves click() only, and the calling test carries on.
        ASSERT_TRUE(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        spinFor(std::chrono::milliseconds(5));
    }
    QString snack() const
    {
        SnackBarView* view = host->snackBars()->current();
        return view ? view->message() : QString();
    }
    /// The app shell, inside the app lock wrapper every new shell is built in, is the only route.
    bool onAppShell()
    {
        Route* top = navigator().currentRoute();
        // A depth of one rules out an onboarding page left underneath the shell.
        if (navigator().depth() != 1 || !top) return false;
        auto* wrapper = qobject_cast<AppLockWrapper*>(top->page());
        return wrapper && wrapper->child() && wrapper->child()->objectName() == QLatin1String(shellName);
    }
    /// The replace question's content while it is shown, else null.
    QWidget* replaceQuestion() const
    {
        for (Overlay* overlay : host->overlays()) {
            if (auto* q = overlay->findChild<QWidget*>(QStringLiteral("walletReplaceQuestion"))) return q;
        }
        return nullptr;
    }
    void answerReplaceQuestion(bool replace)
    {
        ASSERT_TRUE(spinUntil([&] { return replaceQuestion() != nullptr; }));
        QWidget* q = replaceQuestion();
        click(q->findChild<QWidget*>(replace ? QStringLiteral("walletReplaceConfirm") : QStringLiteral("walletReplaceCancel")));
    }

    static QStringList gridWords(CreateWalletScreen* screen)
    {
        QStringList words;
        for (QWidget* cell : screen->gridCells()) words.append(cell->property("word").toString());
        return words;
    }
    /// The three 1-based numbers the instruction asks for, in its order.
    static std::array<int, 3> askedNumbers(CreateWalletScreen* screen)
    {
        const QRegularExpression pattern(QStringLiteral("Select words (\\d+), (\\d+), and (\\d+) in order"));
        const QRegularExpressionMatch m = pattern.match(screen->instructionLabel()->text());
        // Zeros mark an instruction that did not match. In answerCorrectly, 0 - 1 gives index -1,
        // value() returns an empty string, and click() fails unless an enabled chip has that text.
        if (!m.hasMatch()) return {0, 0, 0};
        return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
    }
    static Pressable* chipFor(CreateWalletScreen* screen, const QString& word)
    {
        // Disabled chips are passed over, so when a word appears twice and its first chip is
        // disabled, the second one is returned.
        for (Pressable* chip : screen->chips())
            if (chip->text() == word && chip->isEnabled()) return chip;
        return nullptr;
    }
    static QStringList chipWords(CreateWalletScreen* screen)
    {
        QStringList words;
        for (Pressable* chip : screen->chips()) words.append(chip->text());
        return words;
    }
    /// Answers the asked positions with the right words and confirms; returns the phrase.
    QString answerCorrectly(CreateWalletScreen* screen)
    {
        // Read before Continue is clicked, since the asked numbers count positions in this list:
        // for 3, 7 and 12 the clicks use indexes 2, 6 and 11, in the instruction's order.
        const QStringList words = gridWords(screen);
        click(screen->continueButton());
        for (int number : askedNumbers(screen)) click(chipFor(screen, words.value(number - 1)));
        click(screen->confirmButton());
        return words.join(u' ');
    }

    std::shared_ptr<RecordingHaptics> haptics;
    std::unique_ptr<WalletProvider> wallet;
    // Declared after wallet, so it is destroyed first even without TearDown, matching the order
    // there.
    std::unique_ptr<OverlayHost> host;
};

} // namespace corvane::test
