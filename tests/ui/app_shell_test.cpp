// The app shell between start-up and the home shell, and its locked-wallet screen, through the
// real widgets: over a real wallet state on the memory stores, and with scripted unlock
// actions where a test must hold an attempt open.
#include "ui_test_support.h"

#include "core/chain_registry.h"
#include "core/hd_wallet.h"
#include "core/security/screen_security_service.h"
#include "core/vault_service.h"
#include "screens/app_shell.h"
#include "screens/app_shell_screens.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"
#include "support/wallet_provider_test_access.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "utils/errors.h"

#include <QCoro/QCoroTimer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

const QString kPhrase = QStringLiteral("myth like bonus scare over problem client lizard pioneer submit female collect");

/// A secure store whose stored recovery phrase reads back damaged from a chosen read on, as
/// a keyring whose item was overwritten underneath the program.
class DamagingSecureStore : public MemorySecureStore {
public:
    int phraseReads = 0;
    int damageFromRead = -1; // counted from 1; -1: never
    bool damaged = false;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (key == VaultService::kMnemonicKey) {
            ++phraseReads;
            if (damageFromRead > 0 && phraseReads >= damageFromRead) {
                QString& value = items()[key];
                if (value.size() > 10 && !damaged) {
                    value[4] = value[4] == u'A' ? u'B' : u'A';
                    damaged = true;
                }
            }
        }
        std::optional<QString> value = co_await MemorySecureStore::read(std::move(key));
        co_return value;
    }
};

/// A registry stand-in: a plain page with its name.
QWidget* standIn(const QString& name)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    return page;
}

class AppShellTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        damaging = std::make_shared<DamagingSecureStore>();
        SecureStore::install(damaging);
        ChainRegistry::resetInstanceForTests();
        // Endpoint validation counts as just done, so unlocking probes no public node.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        ScreenSecurityService::resetForTests();
        ScreenRegistry::resetForTesting();
        ScreenRegistry& registry = ScreenRegistry::instance();
        registry.homeShell.registerScreen([] { return standIn(QStringLiteral("homeShellStandIn")); });
        registry.onboardScreen.registerScreen([] { return standIn(QStringLiteral("onboardStandIn")); });
        registry.importWalletScreen.registerScreen([] { return standIn(QStringLiteral("importStandIn")); });
    }
    void TearDown() override
    {
        host.reset();
        wallet.reset();
        spinFor(5ms);
        ChainRegistry::resetInstanceForTests();
        HDWallet::clearSeedCache();
        ScreenRegistry::resetForTesting();
        ScreenSecurityService::resetForTests();
        UiTest::TearDown();
    }

    void storePhrase() { await(VaultService().storeMnemonic(SecretBytes(QByteArrayView(kPhrase.toUtf8())))); }
    /// Makes wallet state; its bootstrap starts at once.
    void makeWallet() { wallet = std::make_unique<WalletProvider>(withoutPassLoads()); }
    void startWallet()
    {
        makeWallet();
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        spinFor(20ms);
    }
    /// A window showing the app shell as the navigator's root page.
    void openShell(QSize size = {900, 860})
    {
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        host->navigator()->push(new Route([this] {
            shell = new AppShell(*wallet);
            return shell;
        }));
        QCoreApplication::processEvents();
    }
    QWidget* top() const
    {
        Route* route = host->navigator()->currentRoute();
        return route ? route->page() : nullptr;
    }
    LockedWalletScreen* locked() const { return shell ? shell->lockedScreen() : nullptr; }
    QAbstractButton* button(const char* name) const
    {
        return locked() ? locked()->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
    }
    QString label(const char* name) const
    {
        auto* l = locked() ? locked()->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        return l && l->isVisibleTo(locked()) ? l->text() : QString();
    }
    /// Locks wallet state and waits until the shell's locked screen has ended its own attempt.
    void lockAndSettle()
    {
        const int attempts = played(QStringLiteral("selection"));
        wallet->lock();
        ASSERT_TRUE(spinUntil([&] { return played(QStringLiteral("selection")) > attempts; })) << "no attempt started";
        ASSERT_TRUE(spinUntil([&] { return shell->branch() != AppShell::Branch::locked || (locked() && !locked()->isBusy()); }));
        spinFor(10ms);
    }
    int played(const QString& kind) const { return static_cast<int>(haptics->played.count(kind)); }

    std::shared_ptr<DamagingSecureStore> damaging;
    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<OverlayHost> host;
    QPointer<AppShell> shell;
};

TEST_F(AppShellTest, TheBranchFollowsWalletState)
{
    // Starting: only the indicator, centred, 24 points, however locked wallet state is.
    storePhrase();
    makeWallet();
    openShell();
    ASSERT_TRUE(wallet->isBootstrapping());
    EXPECT_TRUE(wallet->isLocked());
    EXPECT_EQ(shell->branch(), AppShell::Branch::starting);
    auto* ring = shell->findChild<ProgressRing*>(QStringLiteral("appShellProgress"));
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->size(), QSize(24, 24));
    EXPECT_EQ(ring->stroke(), 2);
    EXPECT_EQ(rectIn(ring, host.get()).center(), host->rect().center());
    savePicture(*host, QStringLiteral("app_shell_progress"));

    // A wallet that unlocks during start-up goes straight to the home shell.
    QList<AppShell::Branch> seen;
    QObject::connect(wallet.get(), &WalletProvider::changed, shell, [&] { seen.append(shell->branch()); });
    ASSERT_TRUE(spinUntil([&] { return shell->branch() == AppShell::Branch::home; }));
    EXPECT_FALSE(seen.contains(AppShell::Branch::locked));
    EXPECT_EQ(played(QStringLiteral("selection")), 0) << "no locked screen, no attempt";
    QWidget* home = shell->findChild<QWidget*>(QStringLiteral("homeShellStandIn"));
    ASSERT_TRUE(home);
    EXPECT_EQ(rectIn(home, host.get()), host->rect()) << "the home shell fills the window";

    // Material dropped: the notice, whatever the lock says.
    await(wallet->removeWalletFromDevice());
    ASSERT_TRUE(spinUntil([&] { return shell->branch() == AppShell::Branch::noWallet; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shell->findChild<QWidget*>(QStringLiteral("missingWalletNotice")));
    EXPECT_FALSE(shell->findChild<QWidget*>(QStringLiteral("homeShellStandIn")));
}

TEST_F(AppShellTest, TheLockedScreenMakesOneAttemptAfterItsFirstFrameAndIgnoresTapsMeanwhile)
{
    storePhrase();
    startWallet();
    openShell();
    ASSERT_EQ(shell->branch(), AppShell::Branch::home);
    await(wallet->renameAccount(0, QStringLiteral("Savings")));
    haptics->played.clear();

    wallet->lock();
    QCoreApplication::processEvents();
    ASSERT_EQ(shell->branch(), AppShell::Branch::locked);
    ASSERT_TRUE(locked());
    EXPECT_EQ(label("lockedAccountLabel"), QStringLiteral("Savings"));
    EXPECT_TRUE(ScreenSecurityService::shouldEnableNativeSecure()) << "the locked screen holds capture protection";

    // Its own attempt runs: both buttons are dead, taps play nothing and start nothing.
    ASSERT_TRUE(spinUntil([&] { return locked() && locked()->isBusy(); }));
    EXPECT_EQ(label("lockedStatus"), QStringLiteral("Unlocking..."));
    EXPECT_FALSE(button("lockedPrimary")->isEnabled());
    EXPECT_FALSE(button("lockedSecondary")->isEnabled());
    QTest::mouseClick(button("lockedPrimary"), Qt::LeftButton);
    QTest::mouseClick(button("lockedSecondary"), Qt::LeftButton);
    EXPECT_EQ(haptics->played, QStringList{QStringLiteral("selection")});

    ASSERT_TRUE(spinUntil([&] { return shell->branch() == AppShell::Branch::home; }));
    EXPECT_FALSE(wallet->isLocked());
    EXPECT_EQ(played(QStringLiteral("selection")), 1);
    EXPECT_EQ(played(QStringLiteral("vibrate")), 0);
    EXPECT_TRUE(shell->findChild<QWidget*>(QStringLiteral("homeShellStandIn")));
    ASSERT_TRUE(spinUntil([] { return !ScreenSecurityService::shouldEnableNativeSecure(); }))
        << "protection is released with the screen";
}

TEST_F(AppShellTest, AVaultThatCannotBeDecryptedEndsTheAttemptAndOffersTheRestore)
{
    struct Case {
        const char* name;
        bool damagedBeforeTheAttempt; // else: after the key material was read, before the unlock
    };
    for (const Case c : {Case{"damaged before the attempt", true}, Case{"damaged during the unlock", false}}) {
        SCOPED_TRACE(c.name);
        damaging->items().clear();
        damaging->phraseReads = 0;
        damaging->damageFromRead = -1;
        damaging->damaged = false;
        storePhrase();
        startWallet();
        openShell();

        // How often one healthy attempt reads the phrase; its last read belongs to the unlock.
        int before = damaging->phraseReads;
        lockAndSettle();
        ASSERT_EQ(shell->branch(), AppShell::Branch::home);
        const int readsPerAttempt = damaging->phraseReads - before;
        ASSERT_GE(readsPerAttempt, 2);

        before = damaging->phraseReads;
        damaging->damageFromRead = before + (c.damagedBeforeTheAttempt ? 1 : readsPerAttempt);
        haptics->played.clear();
        lockAndSettle();
        ASSERT_TRUE(locked());
        EXPECT_TRUE(wallet->isLocked());
        if (!c.damagedBeforeTheAttempt) {
            EXPECT_EQ(wallet->dataState(), WalletDataState::vaultCorrupted);
        }
        EXPECT_TRUE(locked()->showsVaultCorrupted());
        EXPECT_FALSE(locked()->isBusy()) << "never \"Unlocking...\" for good";
        EXPECT_EQ(label("lockedError"), LockedWalletScreen::vaultCorruptedText);
        EXPECT_EQ(haptics->played.last(), QStringLiteral("vibrate"));
        QAbstractButton* restore = button("lockedRestore");
        ASSERT_TRUE(restore && restore->isVisible());
        EXPECT_FALSE(button("lockedPrimary")->isVisible());
        EXPECT_TRUE(button("lockedSecondary")->isEnabled());
        EXPECT_TRUE(clippingProblems(host.get()).isEmpty()) << clippingProblems(host.get()).join(u'\n').toStdString();
        if (c.damagedBeforeTheAttempt) savePicture(*host, QStringLiteral("locked_wallet_corrupted"));

        // Restore: the chooser replaces everything, the import screen opens above it.
        QTest::mouseClick(restore, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return host->navigator()->depth() == 2; }));
        const auto& routes = host->navigator()->routes();
        EXPECT_EQ(routes.at(0)->page()->objectName(), QStringLiteral("onboardStandIn"));
        EXPECT_EQ(routes.at(1)->page()->objectName(), QStringLiteral("importStandIn"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(shell) << "the shell left the stack";
        host.reset();
        wallet.reset();
        spinFor(5ms);
    }
}

TEST_F(AppShellTest, TheMissingWalletNoticeLeadsToSetupWithNoWayBack)
{
    startWallet();
    ASSERT_FALSE(wallet->hasWalletMaterial());
    openShell();
    ASSERT_EQ(shell->branch(), AppShell::Branch::noWallet);
    QStringList texts;
    for (const QLabel* l : shell->findChildren<QLabel*>()) texts.append(l->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Wallet data is unavailable on this device")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Create a new wallet or import an existing one to continue.")));
    auto* open = shell->findChild<QAbstractButton*>(QStringLiteral("openWalletSetup"));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->accessibleName(), QStringLiteral("Open Wallet Setup"));
    EXPECT_TRUE(clippingProblems(host.get()).isEmpty()) << clippingProblems(host.get()).join(u'\n').toStdString();
    savePicture(*host, QStringLiteral("app_shell_missing_wallet"));

    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return top() && top()->objectName() == QStringLiteral("onboardStandIn"); }));
    EXPECT_EQ(host->navigator()->depth(), 1);
    EXPECT_FALSE(host->navigator()->canPop());

    // Without the chooser in this build: a plain page, no crash.
    ScreenRegistry::resetForTesting();
    host.reset();
    openShell();
    QTest::mouseClick(shell->findChild<QAbstractButton*>(QStringLiteral("openWalletSetup")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return top() && top()->objectName() == QStringLiteral("screenUnavailable"); }));
    EXPECT_EQ(host->navigator()->depth(), 1);
}

TEST_F(AppShellTest, AHomeShellMissingFromTheBuildShowsAPlainPage)
{
    ScreenRegistry::resetForTesting();
    storePhrase();
    startWallet();
    openShell();
    ASSERT_EQ(shell->branch(), AppShell::Branch::home);
    QWidget* page = shell->findChild<QWidget*>(QStringLiteral("screenUnavailable"));
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isVisible());
}

TEST_F(AppShellTest, TheColumnIsAtMost560WideAndTheLockedScreenIsCompactBelow700High)
{
    storePhrase();
    startWallet();
    openShell();
    // A vault that cannot be decrypted keeps the locked screen up, idle.
    damaging->damageFromRead = damaging->phraseReads + 1;
    lockAndSettle();
    ASSERT_TRUE(locked());

    struct Case {
        QSize window;
        int columnWidth;
        bool compact;
    };
    // The window is never smaller than 720 x 560: here the column is always 560 wide, and
    // compact only in a window lower than the lock's compact height.
    const Case cases[] = {{{720, 560}, 560, true}, {{720, 720}, 560, false}, {{1200, 900}, 560, false}, {{2000, 1400}, 560, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.width() * 10000 + c.window.height());
        host->resize(c.window);
        QCoreApplication::processEvents();
        const QRect column = rectIn(locked(), host.get());
        EXPECT_EQ(column.width(), c.columnWidth);
        EXPECT_EQ(column.height(), c.window.height());
        EXPECT_EQ(column.center().x(), host->rect().center().x());
        EXPECT_EQ(locked()->isCompact(), c.compact);
        // The space between the account label and the emblem.
        auto* account = locked()->findChild<QWidget*>(QStringLiteral("lockedAccountLabel"));
        auto* emblem = locked()->findChild<QWidget*>(QStringLiteral("lockedEmblem"));
        EXPECT_EQ(emblem->y() - (account->y() + account->height()), c.compact ? 18 : 28);
        // Every control can be reached: inside the window, or scrolled to across the view.
        EXPECT_TRUE(clippingProblems(host.get()).isEmpty()) << clippingProblems(host.get()).join(u'\n').toStdString();
    }
}

TEST_F(AppShellTest, AppShellIsRegisteredOverTheGraphsWalletState)
{
    ProviderGraph graph;
    graph.fill<WalletProvider>(ProviderGraph::Slot::wallet, [](ProviderGraph&) { return new WalletProvider(withoutPassLoads()); });
    ScreenRegistry& registry = ScreenRegistry::instance();
    registerAppShellScreens(registry, graph);
    ASSERT_TRUE(registry.appShell.isReady());
    std::unique_ptr<QWidget> built(registry.appShell.build());
    auto* appShell = qobject_cast<AppShell*>(built.get());
    ASSERT_TRUE(appShell);
    EXPECT_TRUE(graph.isCreated(ProviderGraph::Slot::wallet));
    ASSERT_TRUE(spinUntil([&] { return !graph.walletProvider().isBootstrapping(); }));
    EXPECT_EQ(appShell->branch(), AppShell::Branch::noWallet);
    built.reset();
}

// ---- the locked-wallet screen on scripted actions ----------------------------------------

class LockedWalletScreenTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ScreenSecurityService::resetForTests();
        gate.setSingleShot(true);
    }
    void TearDown() override
    {
        screen.reset();
        spinFor(5ms);
        ScreenSecurityService::resetForTests();
        UiTest::TearDown();
    }

    /// An unlock action that waits for `release` and then answers from `answers`, front first.
    LockedWalletScreen::UnlockAction scripted()
    {
        return [this]() -> QCoro::Task<bool> {
            ++attempts;
            gate.start(std::chrono::hours(1));
            co_await gate;
            const Answer a = answers.isEmpty() ? Answer::no : answers.takeFirst();
            if (a == Answer::throws) throw AppError(QStringLiteral("keyring gone"));
            if (a == Answer::corrupted) throw VaultCorruptedException(QStringLiteral("tag mismatch"));
            co_return a == Answer::yes;
        };
    }
    void release()
    {
        gate.start(0);
        spinFor(10ms);
    }
    void open(LockedWalletScreen::Inputs inputs, QSize size = {560, 820})
    {
        screen = std::make_unique<LockedWalletScreen>(std::move(inputs));
        screen->resize(size);
        screen->show();
        spinFor(10ms);
    }
    LockedWalletScreen::Inputs inputs()
    {
        LockedWalletScreen::Inputs in;
        in.accountLabel = QStringLiteral("Account 1");
        in.unlock = scripted();
        in.restore = [this] { ++restores; };
        return in;
    }
    QAbstractButton* button(const char* name) const { return screen->findChild<QAbstractButton*>(QString::fromLatin1(name)); }
    QString label(const char* name) const
    {
        auto* l = screen->findChild<QLabel*>(QString::fromLatin1(name));
        return l && l->isVisibleTo(screen.get()) ? l->text() : QString();
    }

    enum class Answer { yes, no, throws, corrupted };
    QList<Answer> answers;
    QTimer gate;
    int attempts = 0;
    int restores = 0;
    std::unique_ptr<LockedWalletScreen> screen;
};

TEST_F(LockedWalletScreenTest, OneAttemptOfItsOwnAndASuccessStaysBusyUntilReplaced)
{
    answers = {Answer::yes};
    LockedWalletScreen::Inputs in = inputs();
    in.biometricsEnrolled = true;
    open(std::move(in));
    ASSERT_EQ(attempts, 1);
    EXPECT_TRUE(screen->isBusy());
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(button("lockedPrimary"), Qt::LeftButton);
        QTest::mouseClick(button("lockedSecondary"), Qt::LeftButton);
    }
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(button("lockedPrimary")->accessibleName(), QStringLiteral("Unlocking..."));
    EXPECT_EQ(label("lockedStatus"), QStringLiteral("Unlocking..."));
    screen->pulseAnimation().pause();
    screen->pulseAnimation().setCurrentTime(300);
    savePicture(*screen, QStringLiteral("locked_wallet_busy"));

    release();
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(screen->isBusy()) << "the owner replaces it once wallet state reports unlocked";
    EXPECT_FALSE(button("lockedPrimary")->isEnabled());
    EXPECT_EQ(haptics->played, (QStringList{QStringLiteral("selection"), QStringLiteral("light")}));
    EXPECT_TRUE(label("lockedError").isEmpty());
}

TEST_F(LockedWalletScreenTest, FailuresShowTheErrorAndTheButtonsTryAgain)
{
    struct Case {
        const char* name;
        Answer answer;
        QString error;
        bool restoreOffered;
    };
    const Case cases[] = {
        {"refused", Answer::no, LockedWalletScreen::unlockFailedText, false},
        {"failed with an error", Answer::throws, LockedWalletScreen::unlockFailedText, false},
        {"vault cannot be decrypted", Answer::corrupted, LockedWalletScreen::vaultCorruptedText, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        haptics->played.clear();
        attempts = 0;
        restores = 0;
        answers = {c.answer, Answer::no};
        open(inputs());
        release();
        EXPECT_FALSE(screen->isBusy());
        EXPECT_EQ(label("lockedError"), c.error);
        if (c.answer == Answer::no) savePicture(*screen, QStringLiteral("locked_wallet_error"));
        EXPECT_EQ(haptics->played, (QStringList{QStringLiteral("selection"), QStringLiteral("vibrate")}));
        EXPECT_EQ(button("lockedRestore")->isVisible(), c.restoreOffered);
        EXPECT_EQ(button("lockedPrimary")->isVisible(), !c.restoreOffered);
        if (c.restoreOffered) {
            QTest::mouseClick(button("lockedRestore"), Qt::LeftButton);
            EXPECT_EQ(restores, 1);
            EXPECT_EQ(haptics->played.last(), QStringLiteral("light"));
        } else {
            QTest::mouseClick(button("lockedPrimary"), Qt::LeftButton);
            EXPECT_EQ(attempts, 2);
            EXPECT_TRUE(screen->isBusy());
            EXPECT_TRUE(label("lockedError").isEmpty());
            release();
        }
        QTest::mouseClick(button("lockedSecondary"), Qt::LeftButton);
        EXPECT_EQ(attempts, c.restoreOffered ? 2 : 3);
        release();
        EXPECT_EQ(label("lockedError"), LockedWalletScreen::unlockFailedText);
        screen.reset();
    }
}

TEST_F(LockedWalletScreenTest, ASuccessThatLeavesWalletStateLockedIsNotWaitedOnForever)
{
    using Outcome = LockedWalletScreen::UnlockOutcome;
    struct Case {
        const char* name;
        Outcome outcome;
        bool corruptedShown;
    };
    for (const Case& c : {Case{"vault corrupted", Outcome::vaultCorrupted, true}, Case{"locked meanwhile", Outcome::stillLocked, false}}) {
        SCOPED_TRACE(c.name);
        haptics->played.clear();
        answers = {Answer::yes};
        LockedWalletScreen::Inputs in = inputs();
        in.outcome = [o = c.outcome] { return o; };
        open(std::move(in));
        release();
        EXPECT_FALSE(screen->isBusy());
        EXPECT_EQ(screen->showsVaultCorrupted(), c.corruptedShown);
        EXPECT_EQ(label("lockedError"), c.corruptedShown ? LockedWalletScreen::vaultCorruptedText : QString());
        EXPECT_EQ(label("lockedStatus"), c.corruptedShown ? QString() : QStringLiteral("Tap to continue"));
        EXPECT_TRUE(button("lockedSecondary")->isEnabled());
        if (c.outcome == Outcome::stillLocked) {
            // Idle again as on a first visit: the normal and the compact layout.
            screen->pulseAnimation().pause();
            screen->pulseAnimation().setCurrentTime(300);
            savePicture(*screen, QStringLiteral("locked_wallet_normal"));
            auto* account = screen->findChild<QWidget*>(QStringLiteral("lockedAccountLabel"));
            auto* emblem = screen->findChild<QWidget*>(QStringLiteral("lockedEmblem"));
            auto gap = [&] { return emblem->y() - (account->y() + account->height()); };
            EXPECT_FALSE(screen->isCompact());
            EXPECT_EQ(gap(), 28);
            screen->resize(560, 699);
            QCoreApplication::processEvents();
            EXPECT_TRUE(screen->isCompact());
            EXPECT_EQ(gap(), 18);
            screen->resize(560, 700);
            QCoreApplication::processEvents();
            EXPECT_FALSE(screen->isCompact());
            screen->resize(560, 640);
            QCoreApplication::processEvents();
            EXPECT_TRUE(clippingProblems(screen.get()).isEmpty()) << clippingProblems(screen.get()).join(u'\n').toStdString();
            savePicture(*screen, QStringLiteral("locked_wallet_compact"));
        }
        screen.reset();
    }
}

TEST_F(LockedWalletScreenTest, ThePulseRepeatsEvery1800MsAndTheEmblemFollowsTheFlags)
{
    LockedWalletScreen::Inputs in = inputs();
    open(std::move(in));
    QVariantAnimation& pulse = screen->pulseAnimation();
    EXPECT_EQ(pulse.state(), QAbstractAnimation::Running);
    EXPECT_EQ(pulse.duration(), LockedWalletScreen::pulsePeriodMs);
    EXPECT_EQ(pulse.loopCount(), -1);
    pulse.pause();
    struct Point {
        int ms;
        qreal scale;
        qreal opacity;
    };
    // Curves.easeOut at 0, a half and the end.
    for (const Point& p : {Point{0, 1.0, 0.6}, Point{900, 1.0 + 0.45 * 0.68464319, 0.6 * (1 - 0.68464319)},
                           Point{1799, 1.45, 0.0}}) {
        pulse.setCurrentTime(p.ms);
        EXPECT_NEAR(screen->pulseScale(), p.scale, 0.01) << p.ms;
        EXPECT_NEAR(screen->pulseOpacity(), p.opacity, 0.01) << p.ms;
    }

    // The ring: at the start a brand-coloured line 49 points out from the emblem's centre;
    // past the disc's edge nothing else is drawn there.
    auto* emblem = screen->findChild<QWidget*>(QStringLiteral("lockedEmblem"));
    ASSERT_TRUE(emblem);
    const QPoint centre = emblem->mapTo(screen.get(), QPoint(50, 50));
    const QColor page = QColor::fromRgba(WalletUiColors::pageBackground);
    pulse.setCurrentTime(0);
    QImage shot = screen->grab().toImage();
    EXPECT_GT(colourDistance(shot.pixelColor(centre + QPoint(0, -49)), page), 40);
    pulse.setCurrentTime(1799);
    shot = screen->grab().toImage();
    EXPECT_LE(colourDistance(shot.pixelColor(centre + QPoint(0, -49)), page), 6);

    // Padlock without enrolled biometrics, fingerprint with; the disc dims while busy.
    EXPECT_TRUE(screen->isBusy());
    const QImage busy = screen->grab().toImage();
    release();
    const QImage idle = screen->grab().toImage();
    const QRect iconBox(centre - QPoint(20, 20), QSize(40, 40));
    EXPECT_GT(colourDistance(strongestInk(idle, iconBox), strongestInk(busy, iconBox)), 40);
    const QImage padlock = screen->grab().toImage();
    screen->setBiometricsEnrolled(true);
    const QImage fingerprint = screen->grab().toImage();
    EXPECT_NE(padlock.copy(iconBox), fingerprint.copy(iconBox));
    pulse.setCurrentTime(300);
    savePicture(*screen, QStringLiteral("locked_wallet_fingerprint"));
}

TEST_F(LockedWalletScreenTest, CaptureProtectionIsHeldWhileTheScreenLives)
{
    open(inputs());
    ASSERT_TRUE(spinUntil([&] { return screen->screenSecurity().contextId().has_value(); }));
    EXPECT_TRUE(ScreenSecurityService::shouldEnableNativeSecure());
    screen.reset();
    EXPECT_TRUE(spinUntil([] { return !ScreenSecurityService::shouldEnableNativeSecure(); }));

    // Gone before its registration completed: the id is still released when it arrives.
    screen = std::make_unique<LockedWalletScreen>(inputs());
    screen.reset();
    EXPECT_TRUE(spinUntil([] { return !ScreenSecurityService::shouldEnableNativeSecure(); }));
}

} // namespace
