// Opened links from the host's bridge, through the engine's channels, into App's entry and
// its root view's deep-link handling.
#include "deep_link_bridge.h"

#include "core/deep_links/deep_link_service.h"
#include "core/firebase/fcm_service.h"
#include "core/observability/app_zone.h"
#include "core/prefs/prefs_service.h"
#include "core/referral/referral_service.h"
#include "engine/engine.h"
#include "engine/engine_error_hooks.h"
#include "features/bitcoin/bitcoin_wallet_screen.h"
#include "features/send/unified_send_wizard_screen.h"
#include "main.h"
#include "my_app.h"
#include "screens/screen_registry.h"
#include "screens/unavailable_screen_page.h"
#include "state/app_config_provider.h"
#include "state/provider_graph.h"
#include "support/app_lock_driver.h"
#include "support/backend_fakes.h"
#include "support/coro.h"
#include "support/wallet_provider_test_access.h"
#include "ui_kit/failed_view_fallback.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/snack_bar_host.h"

#include <QLabel>
#include <QMainWindow>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// unlockWallet() imports this phrase. The import alone is what leaves the wallet unlocked in these
// tests.
const QString kPhrase = QStringLiteral("legal winner thank year wave sausage worth useful legal winner thank yellow");
// Compared exactly with the parsed recipient, so the mixed case of its letters has to survive
// parsing.
const QString kEvm = QStringLiteral("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
const QString kLegacyBitcoin = QStringLiteral("1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2");
// Solana recipients that start like Bitcoin's legacy and script addresses.
const QString kSolanaOne = QStringLiteral("12TqYZkFf7RFr19ZdYVuG2XJNsY79bZZG2st8hhSJhEE");
const QString kSolanaThree = QStringLiteral("3zFqfiRPEoshgaZY7qCcSk6mihDhgnGodBDgqP92stci");
// Has to reach the pairing screen unchanged, query included, because the tests compare the whole
// string.
const QString kPairing = QStringLiteral("wc:7f6e504bfad60b485450578e05678ed3e8e8c4751d3c6160be17160d63ec90f9@2?relay-protocol=irn&symKey=587d5484ce2a2a6ee3ba1962fdd7e8588e06200c46823bd18fbd67def96ad303");

/// What a stand-in screen was opened with.
struct Opened {
    QString screen;
    std::optional<PaymentUriParseResult> payment;
    std::optional<QString> pairing;
    bool flag = false;
};

// Runs the application inside a real engine whose view sits in a window that stays hidden unless a
// test shows it. SetUp() prepares the engine and the bridge but does not start App, so a test can
// store preferences or send links first and then call start(). After that, links go in through
// open() or the bridge, and results are read from `opened`, the navigator and the stored referral
// codes.
class DeepLinkHandlingTest : public BackendTest {
protected:
    void SetUp() override
    {
        // The base fixture goes up first and comes down last, so everything added here lives
        // inside it.
        BackendTest::SetUp();
        openGate();
        // These services keep state for the whole process. They are reset before and after each
        // test, so nothing from a neighbouring test leaks in, whatever the order of running.
        PrefsService::resetForTesting();
        AppZone::resetForTesting();
        EngineErrorHooks::resetForTesting();
        ScreenRegistry::resetForTesting();
        AppLockService::resetInstanceForTests();
        DeepLinkBridge::resetForTesting();
        FcmService::resetForTesting();
        engine = std::make_unique<Engine>();
        window = std::make_unique<QMainWindow>();
        window->setCentralWidget(engine->view());
        // Ties the bridge to this engine's messenger. Without this step the host has no deep-link
        // channels, which one test below brings about on purpose.
        DeepLinkBridge::shared().configure(engine->hostMessenger());
    }
    void TearDown() override
    {
        // A QMainWindow owns its central widget, so the window goes first and takes the engine's
        // view with it while the engine still exists.
        window.reset();
        engine.reset();
        lockedWindow.reset();
        Route::setFallbackPageBuilder({});
        // The root navigator is a static pointer into the tree just destroyed, so it is cleared
        // before another test can read it.
        Navigator::setRoot(nullptr);
        DeepLinkBridge::resetForTesting();
        ScreenRegistry::resetForTesting();
        AppLockService::resetInstanceForTests();
        FcmService::resetForTesting();
        EngineErrorHooks::resetForTesting();
        AppZone::resetForTesting();
        PrefsService::resetForTesting();
        BackendTest::TearDown();
    }

    /// App's entry with the plain root view, which starts the deep-link handling.
    /// App's start; `duringStartUp` keeps the real first page (the admin configuration gate,
    /// which never hands over here), otherwise the root view starts on a plain page as it
    /// stands once start-up is done.
    void start(bool registerStandIns = true, bool duringStartUp = false)
    {
        AppMainOptions options;
        options.developerLog = [](const QString&) {};
        // Leaving rootView unset is what keeps App's own first page.
        if (!duringStartUp) {
            options.rootView = [this](ProviderGraph& graph) -> QWidget* {
                return new MyApp(graph, *engine, [] { return standIn(QStringLiteral("home")); });
            };
        }
        // Replaces just two providers of the graph: a configuration provider that does not refresh
        // when built, and a wallet provider with options from the test support.
        options.makeGraph = [] {
            auto* graph = new ProviderGraph;
            graph->fill<AppConfigProvider>(ProviderGraph::Slot::appConfig, [](ProviderGraph&) {
                AppConfigProvider::Options o;
                o.refreshOnConstruction = false;
                return new AppConfigProvider(std::move(o));
            });
            graph->fill<WalletProvider>(ProviderGraph::Slot::wallet, [](ProviderGraph&) { return new WalletProvider(withoutPassLoads()); });
            return graph;
        };
        await(appMain(*engine, std::move(options)));
        // The root navigator is read only after appMain has finished, because the root view is
        // built during that call.
        navigator = Navigator::root();
        ASSERT_NE(navigator, nullptr);
        // Without transitions a page change needs no extra time, which keeps the short waits in
        // the tests sufficient.
        navigator->setAnimationsEnabled(false);
        // The depth before any link has opened a page; tests expect baseDepth + 1 after one
        // opening.
        baseDepth = navigator->depth();
        // The parameter hides the method of the same name, hence the explicit `this`.
        if (registerStandIns) this->registerStandIns();
    }

    void registerStandIns()
    {
        ScreenRegistry& r = ScreenRegistry::instance();
        // Each builder first records its arguments and then returns a plain widget, so `opened`
        // grows by one whenever a screen is built, in the order of building.
        r.unifiedSendWizardScreen.registerScreen([this](std::optional<PaymentUriParseResult> payment, bool flag) {
            opened.push_back({QStringLiteral("sendWizard"), payment, std::nullopt, flag});
            return standIn(QStringLiteral("sendWizard"));
        });
        r.bitcoinWalletScreen.registerScreen([this] {
            opened.push_back({QStringLiteral("bitcoinWallet"), std::nullopt, std::nullopt, false});
            return standIn(QStringLiteral("bitcoinWallet"));
        });
        r.walletConnectScreen.registerScreen([this](std::optional<QString> pairing, bool pairAtOnce) {
            opened.push_back({QStringLiteral("walletConnect"), std::nullopt, pairing, pairAtOnce});
            return standIn(QStringLiteral("walletConnect"));
        });
    }
    static QWidget* standIn(const QString& name)
    {
        auto* w = new QWidget;
        w->setObjectName(name);
        return w;
    }

    // Needs a mounted graph, so it can be called only after start().
    WalletProvider& wallet() { return ProviderGraph::mounted()->walletProvider(); }
    // Returns void because gtest's fatal assertions require it; the same goes for start() and
    // open().
    void unlockWallet()
    {
        await(wallet().importFromMnemonic(kPhrase));
        ASSERT_FALSE(wallet().isLocked());
    }
    // A key that was never written reads as an empty list.
    QStringList usedCodes() const { return prefs->getStringList(ReferralService::kUsedCodesKey).value_or(QStringList{}); }

    /// Sends `link` like the host does, then a referral marker behind it, and waits until the
    /// marker is recorded and a little longer, so whatever `link` opens has opened.
    void open(const QString& link)
    {
        DeepLinkBridge::shared().handle(link);
        // The counter gives each call its own code (MARK1, MARK2 and so on), so a marker recorded
        // by an earlier call cannot end the wait too soon.
        const QString marker = QStringLiteral("MARK%1").arg(++markers);
        DeepLinkBridge::shared().handle(QStringLiteral("app://ref/") + marker);
        ASSERT_TRUE(spinUntil([&] { return usedCodes().contains(marker); })) << link.toStdString();
        // The marker shows that the link was taken in, but a page may still be opening; this gives
        // it time, which matters most where a test expects nothing to open.
        spinFor(30ms);
    }
    // Empty when there is no current route or its page has not been built.
    QString topPage() const
    {
        Route* route = navigator->currentRoute();
        return route && route->page() ? route->page()->objectName() : QString();
    }

    std::unique_ptr<Engine> engine;
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<LockedWindow> lockedWindow;
    // Not owned; null until start() has run.
    Navigator* navigator = nullptr;
    int baseDepth = 0;
    int markers = 0;
    // Never cleared during a test, so indexes count from the first screen opened.
    std::vector<Opened> opened;
};

// Sends all links through one running application with an unlocked wallet. Pages are not popped in
// between, so they pile up and each case is measured against the counts taken just before it.
TEST_F(DeepLinkHandlingTest, EachKindOfLinkLeadsWhereItShould)
{
    start();
    unlockWallet();
    // The value is in the smallest unit and in exponent form: 2.5e18 has to arrive as
    // 2500000000000000000.
    const QString ethereum = QStringLiteral("ethereum:") + kEvm + QStringLiteral("@137?value=2.5e18");

    struct Case {
        QString link;
        QString screen;  // empty: nothing opens
    };
    const std::vector<Case> cases = {
        {QStringLiteral("https://x.example/?q=wc:abc"), {}},
        {QStringLiteral("app://tx/0xab12?chain=137"), {}},
        {QStringLiteral("app://token/0xcd34"), {}},
        {QStringLiteral("app://send?to=") + kEvm + QStringLiteral("&amount=1&chain=1"), {}},
        {QStringLiteral("corvane://onramp-callback?walletOrderId=42"), {}},
        {QStringLiteral("app://ref/FRIEND42"), {}},
        {ethereum, QStringLiteral("sendWizard")},
        {QStringLiteral("bitcoin:") + kLegacyBitcoin + QStringLiteral("?amount=0.001"), QStringLiteral("sendWizard")},
        {kEvm, QStringLiteral("sendWizard")},
        {QStringLiteral("solana:") + kSolanaOne + QStringLiteral("?amount=0.5"), QStringLiteral("sendWizard")},
        {QStringLiteral("solana:") + kSolanaThree, QStringLiteral("sendWizard")},
        // A deposit that needs its memo is refused, not paid without it.
        {QStringLiteral("solana:") + kSolanaOne + QStringLiteral("?amount=1&memo=acct-9"), {}},
        {QStringLiteral("ethereum:") + kEvm + QStringLiteral("?value=1&data=0xa9059cbb"), {}},
        {kPairing, QStringLiteral("walletConnect")},
    };
    for (const Case& c : cases) {
        const size_t before = opened.size();
        const int depth = navigator->depth();
        open(c.link);
        if (c.screen.isEmpty()) {
            EXPECT_EQ(opened.size(), before) << c.link.toStdString();
            EXPECT_EQ(navigator->depth(), depth) << c.link.toStdString();
        } else {
            // Fatal, because back() on an empty list would be undefined.
            ASSERT_EQ(opened.size(), before + 1) << c.link.toStdString();
            EXPECT_EQ(opened.back().screen, c.screen) << c.link.toStdString();
            EXPECT_EQ(topPage(), c.screen) << c.link.toStdString();
            EXPECT_EQ(navigator->depth(), depth + 1) << c.link.toStdString();
        }
    }
    // A referral link shows no page, so its only trace is the stored code.
    EXPECT_TRUE(usedCodes().contains(QStringLiteral("FRIEND42")));

    // The wizard got the request prefilled; the pairing screen the link, to pair at once.
    ASSERT_TRUE(opened[0].payment);
    EXPECT_EQ(opened[0].payment->to, kEvm);
    EXPECT_EQ(opened[0].payment->chainId, 137);
    EXPECT_EQ(opened[0].payment->amount, BigInt("2500000000000000000"));
    EXPECT_FALSE(opened[0].flag);
    // The scheme decided the family, and the Bitcoin request reached the wizard with its amount.
    ASSERT_TRUE(opened[1].payment);
    EXPECT_EQ(opened[1].payment->family, PaymentUriFamily::bitcoin);
    // Bitcoin has eight decimal places: 0.001 becomes 100000.
    EXPECT_EQ(opened[1].payment->amount, BigInt(100000));
    // Both addresses begin with a character that Bitcoin addresses use too, so a guess from the
    // address alone could choose the wrong family.
    for (const size_t i : {size_t(3), size_t(4)}) {
        ASSERT_TRUE(opened[i].payment) << i;
        EXPECT_EQ(opened[i].payment->family, PaymentUriFamily::solana) << i;
    }
    EXPECT_EQ(opened[3].payment->to, kSolanaOne);
    // Solana has nine decimal places: 0.5 becomes 500000000.
    EXPECT_EQ(opened[3].payment->amount, BigInt(500000000));
    EXPECT_EQ(opened.back().pairing, kPairing);
    EXPECT_TRUE(opened.back().flag);
}

// Counting from the first link at 0 ms: the repeat at 1000 is dropped, and the other link opens at
// 1000. The first link opens again at 2000, since only the latest link acted on is remembered. Its
// repeat at 5999 is dropped and the one at 6000 opens, exactly 4000 ms after 2000. The dropped
// repeat at 5999 therefore does not restart the period.
TEST_F(DeepLinkHandlingTest, TheSameWalletConnectLinkWithinFourSecondsIsActedOnOnce)
{
    start();
    unlockWallet();
    const QString other = QStringLiteral("wc:00aa@2?relay-protocol=irn&symKey=11bb");
    open(kPairing);
    clock->advance(1000);
    open(kPairing);
    EXPECT_EQ(opened.size(), 1u);
    open(other);
    EXPECT_EQ(opened.size(), 2u);
    clock->advance(1000);
    open(kPairing);
    EXPECT_EQ(opened.size(), 3u);
    // The one-millisecond step to the limit relies on the fake clock standing still while open()
    // waits in real time.
    clock->advance(3999);
    open(kPairing);
    EXPECT_EQ(opened.size(), 3u);
    clock->advance(1);
    open(kPairing);
    EXPECT_EQ(opened.size(), 4u);
}

TEST_F(DeepLinkHandlingTest, APaymentLinkWhileTheWalletIsLockedOpensOnceAfterUnlocking)
{
    start();
    // No phrase has been imported yet, so the wallet starts out locked.
    ASSERT_TRUE(wallet().isLocked());
    open(QStringLiteral("ethereum:") + kEvm + QStringLiteral("@1?value=1"));
    open(QStringLiteral("ethereum:") + kEvm + QStringLiteral("@137?value=2"));
    // open() has already seen its marker recorded, so the links did arrive and are being held. It
    // also shows that referral links do not wait for the unlocking.
    EXPECT_TRUE(opened.empty());

    unlockWallet();
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0].payment->chainId, 137);  // the newer one only
    // Later notifications of the wallet open nothing more.
    WalletProviderTestAccess{wallet()}.notifyNow();
    spinFor(50ms);
    EXPECT_EQ(opened.size(), 1u);
}

// The wallet is unlocked here, so the start-up page is the only thing that holds the two links
// back. Unlike payment links held by a locked wallet, where the newer replaces the older, a
// payment and a pairing are both kept.
TEST_F(DeepLinkHandlingTest, LinksDuringStartUpWaitForTheHandOverInsteadOfBeingReplacedByIt)
{
    start(true, true);
    unlockWallet();
    open(QStringLiteral("ethereum:") + kEvm + QStringLiteral("@1?value=1"));
    open(kPairing);
    spinFor(50ms);
    EXPECT_TRUE(opened.empty()) << "the splash's hand-over would have replaced them";

    // The hand-over replaces the start-up page; then both open, above the first screen.
    navigator->pushReplacement(new Route([] { return standIn(QStringLiteral("appShell")); }, QStringLiteral("appShell")));
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(navigator->routes().front()->page()->objectName(), QStringLiteral("appShell"));
    // The first screen and the two link screens above it.
    EXPECT_EQ(navigator->depth(), 3);
}

TEST_F(DeepLinkHandlingTest, APaymentLinkUnderThePinLockOpensOnceThePinIsClickedIn)
{
    // The stored PIN has to be in place before start(), so that the lock service, which was reset
    // in SetUp(), comes up locked.
    prefs->setBool(QStringLiteral("app_lock.has_pin"), true);
    prefs->setBool(QStringLiteral("app_lock.secure_migrated_v1"), true);
    secureStore->items().insert(QStringLiteral("app_lock.pin_hash"), pinHash(QStringLiteral("123456")));
    start();
    // With the wallet itself unlocked, only the PIN lock can hold the payment link back.
    unlockWallet();
    lockedWindow = std::make_unique<LockedWindow>();
    ASSERT_TRUE(AppLockService::instance().isLocked());
    ASSERT_NE(lockedWindow->screen(), nullptr);

    open(QStringLiteral("ethereum:") + kEvm + QStringLiteral("@10?value=5"));
    // A pairing link above the PIN lock opens the pairing screen, which must not pair by itself.
    open(kPairing);
    // One entry, not two: the pairing screen opened at once, while the payment sent before it is
    // still waiting.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].screen, QStringLiteral("walletConnect"));
    EXPECT_FALSE(opened[0].flag);

    // Goes through the lock screen rather than the service, so the whole path from entering the
    // PIN to opening the held link is covered.
    lockedWindow->enterPin(QStringLiteral("123456"));
    ASSERT_FALSE(AppLockService::instance().isLocked());
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened[1].screen, QStringLiteral("sendWizard"));
    EXPECT_EQ(opened[1].payment->chainId, 10);
    spinFor(50ms);
    // The held link is used up by the first opening.
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(DeepLinkHandlingTest, TheInitialLinkAndEarlyLinksAllArriveInOrderOnce)
{
    // Sent before App has started, when nothing handles links yet; they have to be kept until
    // start() and then delivered in this order.
    DeepLinkBridge::shared().handle(QStringLiteral("corvaneevm://ref/FIRST"));
    DeepLinkBridge::shared().handle(QStringLiteral("app://ref/SECOND"));
    DeepLinkBridge::shared().handle(QStringLiteral("app://ref/THIRD"));
    start();
    ASSERT_TRUE(spinUntil([&] { return usedCodes().size() == 3; }));
    // Leaves time for a second delivery to show up before the list is compared.
    spinFor(30ms);
    EXPECT_EQ(usedCodes(), QStringList({QStringLiteral("FIRST"), QStringLiteral("SECOND"), QStringLiteral("THIRD")}));
}

TEST_F(DeepLinkHandlingTest, AHostWithoutTheChannelsLeavesTheFirstScreenAlone)
{
    DeepLinkBridge::resetForTesting();  // not configured on this engine
    start();
    spinFor(30ms);
    EXPECT_EQ(navigator->depth(), baseDepth);
    EXPECT_TRUE(opened.empty());
    // Without a host the question for the initial link still completes, with no value instead of
    // an error.
    EXPECT_FALSE(await(DeepLinkService::getInitialUri()).has_value());
}

TEST_F(DeepLinkHandlingTest, APushTapOpensItsLinkAndAScreenNotInThisBuildShowsAPlainPage)
{
    start(false);
    ScreenRegistry::instance().unifiedSendWizardScreen.registerScreen({});
    unlockWallet();
    ASSERT_TRUE(FcmService::instance().notificationTapHandler());
    // A tap enters through the push service's handler instead of the bridge, but ends in the same
    // link handling.
    FcmService::instance().notificationTapHandler()(QStringLiteral("ethereum:") + kEvm + QStringLiteral("@1?value=1"));
    ASSERT_TRUE(spinUntil([&] { return navigator->depth() == baseDepth + 1; }));
    QWidget* page = navigator->currentRoute()->page();
    ASSERT_NE(page, nullptr);
    // The application's one unavailable page, with its own text drawn at a size.
    ASSERT_NE(qobject_cast<UnavailableScreenPage*>(page), nullptr);
    // The window is otherwise never shown, and in a hidden window no label counts as visible or is
    // sure to have been laid out.
    window->resize(1000, 700);
    window->show();
    const auto saysUnavailable = [&] {
        for (const QLabel* l : page->findChildren<QLabel*>())
            if (l->text() == UnavailableScreenPage::messageText && l->isVisible() && !l->size().isEmpty()) return true;
        return false;
    };
    EXPECT_TRUE(spinUntil(saysUnavailable));
    // Text that is no link does nothing.
    FcmService::instance().notificationTapHandler()(QStringLiteral("   "));
    spinFor(20ms);
    // Still the one page from the first tap.
    EXPECT_EQ(navigator->depth(), baseDepth + 1);
}

TEST_F(DeepLinkHandlingTest, OversizedOrBrokenLinksFromTheHostAreDropped)
{
    start();
    unlockWallet();
    // Apart from its length this is a valid payment link that would open the wizard, so only the
    // size can be the reason for dropping it.
    open(QStringLiteral("ethereum:") + kEvm + QStringLiteral("@1?value=1&x=") + QString(9000, u'a'));
    open(QStringLiteral("ht tp://broken link"));
    // Both markers were recorded, so a dropped link does not stop the ones after it.
    EXPECT_TRUE(opened.empty());
}

TEST_F(DeepLinkHandlingTest, ABitcoinPaymentLinkOpensTheProgramsSendWizard)
{
    start(false);
    unlockWallet();
    open(QStringLiteral("bitcoin:") + kLegacyBitcoin + QStringLiteral("?amount=0.001"));
    ASSERT_TRUE(spinUntil([&] { return navigator->depth() == baseDepth + 1; }));
    EXPECT_EQ(navigator->currentRoute()->name(), QStringLiteral("UnifiedSendWizardScreen"));
    QWidget* page = navigator->currentRoute()->page();
    ASSERT_NE(page, nullptr);
    // The wizard may be the page itself or sit somewhere inside it.
    EXPECT_TRUE(qobject_cast<UnifiedSendWizardScreen*>(page) || page->findChild<UnifiedSendWizardScreen*>());
}

TEST_F(DeepLinkHandlingTest, ALinkAskingWhatTheWalletCannotCarryIsRefusedInWords)
{
    start();
    unlockWallet();
    // A similar link without the reference opens the wizard in the table test above, so the
    // refusal comes from that parameter.
    const QString link = QStringLiteral("solana:") + kSolanaOne + QStringLiteral("?amount=1&reference=") + kSolanaThree;
    // No marker is needed here, since the message itself shows that the link has been handled.
    DeepLinkBridge::shared().handle(link);
    ASSERT_TRUE(spinUntil([&] {
        // The window may hold several snack bar hosts, and the message may appear in whichever one
        // is in use. A reference is refused with the same text as a memo.
        for (SnackBarHost* host : window->findChildren<SnackBarHost*>())
            if (host->current() && host->current()->message() == PaymentUriParser::kMemoRefusal) return true;
        return false;
    }));
    EXPECT_TRUE(opened.empty());
}

} // namespace
