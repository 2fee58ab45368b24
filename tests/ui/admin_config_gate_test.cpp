// The admin configuration gate in a window: cached and fresh documents from the loopback host,
// the live document, retry, the forced-update dialog and the hand-over.
#include "core/config/local_admin_bridge.h"
#include "features/maintenance/maintenance_screen.h"
#include "screens/splash_screen.h"
#include "state/onramp_provider.h"
#include "startup_fixture.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/navigation/overlay.h"

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// The two documents differ in the maintenance flag, and the second also carries a name, so a test
// can tell from appName that the host's answer is in force.
const QByteArray kMaintenance = R"({"maintenance_mode": true, "maintenance_message": "Back at noon UTC."})";
const QByteArray kOpen = R"({"maintenance_mode": false, "app_name": "Fresh"})";

// Tests first fill the cache and script the host, then call startApp(), since the gate reads both
// from its start. They follow it through shown(), which names the page on display, and
// appliedCount(), which tells how many documents have been put in force.
class AdminConfigGateTest : public StartupTest {
protected:
    void clickRetry()
    {
        ASSERT_NE(gate->maintenanceScreen(), nullptr);
        QTest::mouseClick(gate->maintenanceScreen()->retryButton(), Qt::LeftButton);
    }
    bool waitFor(AdminConfigGate::Shown shown, std::chrono::milliseconds limit = 3000ms)
    {
        // The gate pointer is tested first because the gate is destroyed once the splash hands
        // over to the next page. A wait that runs past that point times out instead of
        // dereferencing null.
        return spinUntil([&] { return gate && gate->isLoaded() && gate->shown() == shown; }, limit);
    }
    // This is the provider's record, which the rest of the application reads, as opposed to the
    // gate's own currentConfig().
    const AdminConfigModel& inForce() const { return graph->adminConfigProvider().config(); }
};

TEST_F(AdminConfigGateTest, CachedMaintenanceShowsAtOnceAndAFreshDocumentBringsTheSplash)
{
    cacheDocument(kMaintenance);
    // The host answers after 800 ms. The cached document must be on show in under 600 ms, so it
    // cannot have come from the host.
    serve(kOpen, 800);
    startApp();
    EXPECT_EQ(gate->shown(), AdminConfigGate::Shown::loading);

    // The cache answers without waiting for the slow host.
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(waitFor(AdminConfigGate::Shown::maintenance));
    EXPECT_LT(elapsed.elapsed(), 600);
    QCoreApplication::processEvents();
    EXPECT_TRUE(gate->maintenanceScreen()->isVisible());
    EXPECT_EQ(gate->maintenanceScreen()->messageLabel()->text(), QStringLiteral("Back at noon UTC."));
    EXPECT_TRUE(inForce().maintenanceMode);
    // Wallet state takes the same record.
    EXPECT_TRUE(spinUntil([&] {
        // The wallet's record may still be missing, so it is tested before the flag is read.
        const auto& taken = graph->walletProvider().adminConfig();
        return taken && taken->maintenanceMode;
    }, 500ms));

    ASSERT_TRUE(waitFor(AdminConfigGate::Shown::splash));
    // The cached document counts as the first and the host's answer as the second.
    EXPECT_EQ(gate->appliedCount(), 2);
    EXPECT_EQ(inForce().appName, QStringLiteral("Fresh"));
    QCoreApplication::processEvents();
    ASSERT_NE(gate->splash(), nullptr);
    EXPECT_TRUE(gate->splash()->isVisible());
    EXPECT_EQ(gate->maintenanceScreen(), nullptr);
}

TEST_F(AdminConfigGateTest, TryAgainShowsTheIndicatorThenMaintenanceUntilAFreshDocumentClearsIt)
{
    cacheDocument(kMaintenance);  // the host fails: only the cache speaks
    startApp();
    ASSERT_TRUE(waitFor(AdminConfigGate::Shown::maintenance));
    // Waits until the request made at start-up has reached the host, so it is not mixed up with
    // the one that the retry makes.
    spinUntil([&] { return server.requestsTo(QStringLiteral("/config.json")).size() == 1; });

    QList<AdminConfigGate::Shown> states;
    // Connected before the click, because the loading state is short and polling could miss it.
    QObject::connect(gate, &AdminConfigGate::shownChanged, gate, [&](AdminConfigGate::Shown shown) { states.append(shown); });
    clickRetry();
    EXPECT_FALSE(gate->forcedUpdateShown());
    ASSERT_TRUE(waitFor(AdminConfigGate::Shown::maintenance));
    EXPECT_EQ(gate->appliedCount(), 2);
    // The exact list shows that the retry went from loading straight to maintenance, without a
    // splash in between.
    EXPECT_EQ(states, (QList<AdminConfigGate::Shown>{AdminConfigGate::Shown::loading, AdminConfigGate::Shown::maintenance}));

    // The host comes back without maintenance: the next try's background download clears it.
    serve(kOpen);
    // The cache still says maintenance, so that page may come back first. The wait below passes
    // over it until the download brings the splash.
    clickRetry();
    ASSERT_TRUE(waitFor(AdminConfigGate::Shown::splash));
    EXPECT_EQ(inForce().appName, QStringLiteral("Fresh"));
}

TEST_F(AdminConfigGateTest, NoCacheAndASlowHostShowTheIndicatorFor1200msThenTheDefaults)
{
    // Nothing is cached, and the host would answer with maintenance after 5 s. A splash before
    // then can only come from the defaults.
    serve(kMaintenance, 5000);
    QElapsedTimer elapsed;
    elapsed.start();
    startApp();
    ASSERT_TRUE(spinUntil([&] { return gate && gate->loadingIndicator() && gate->loadingIndicator()->isVisible(); }));
    EXPECT_EQ(gate->shown(), AdminConfigGate::Shown::loading);
    const QImage loading = savePicture(*host, QStringLiteral("gate_loading"));
    // The dark page with the brand-coloured ring in its middle, nothing else.
    const QColor background = QColor::fromRgba(WalletUiColors::pageBackground);
    // A square of 40 by 40 pixels around the centre of the window, where the ring is drawn.
    const QRect middle(host->width() / 2 - 20, host->height() / 2 - 20, 40, 40);
    EXPECT_LE(colourDistance(dominantColour(loading, QRect(0, 0, host->width(), 60)), background), 1);
    EXPECT_LE(colourDistance(strongestInk(loading, middle), WalletUiColors::primary()), 40);
    // The strongest ink in the top third is the background colour itself, so nothing is drawn
    // there.
    EXPECT_LE(colourDistance(strongestInk(loading, QRect(0, 0, host->width(), host->height() / 3)), background), 1);
    // The defaults come well before the slow host's answer, which would bring maintenance.
    ASSERT_TRUE(waitFor(AdminConfigGate::Shown::splash, 4500ms));
    // Qt's coarse timers may end up to 5 % early.
    EXPECT_GE(elapsed.elapsed(), 1140);
    // The gate holds a model equal to a freshly constructed one, so the defaults were applied
    // whole.
    EXPECT_EQ(gate->currentConfig(), AdminConfigModel());
    EXPECT_FALSE(inForce().maintenanceMode);
}

TEST_F(AdminConfigGateTest, ForcedUpdateDialogFollowsTheMinimumVersion)
{
    // An empty installed value stands for a version that cannot be read. Counting the reads as
    // well as the dialogs separates a check that never started from one that ran and found nothing
    // to do.
    struct Case {
        const char* name;
        QByteArray document;
        std::optional<QString> installed;
        int dialogs;
        int versionReads;
    };
    // In the third case 10 is greater than 9, so 1.2.10 passes a minimum of 1.2.9, although it
    // sorts before it as text. Maintenance, a missing minimum and "v2.0.0" end the check before
    // the installed version is read. "1.0" is read but has too few parts, so no dialog follows.
    const Case cases[] = {
        {"below the minimum", R"({"min_app_version": "1.0.1"})", QStringLiteral("1.0.0"), 1, 1},
        {"at the minimum", R"({"min_app_version": "1.0.0"})", QStringLiteral("1.0.0"), 0, 1},
        {"numbers, not text", R"({"min_app_version": "1.2.9"})", QStringLiteral("1.2.10"), 0, 1},
        {"blanks trimmed", R"({"min_app_version": "  2.0.0 "})", QStringLiteral("1.9.9"), 1, 1},
        {"maintenance runs no check", R"({"maintenance_mode": true, "min_app_version": "9.9.9"})",
         QStringLiteral("1.0.0"), 0, 0},
        {"no minimum", R"({})", QStringLiteral("1.0.0"), 0, 0},
        {"invalid minimum", R"({"min_app_version": "v2.0.0"})", QStringLiteral("1.0.0"), 0, 0},
        {"installed version unreadable", R"({"min_app_version": "9.9.9"})", std::nullopt, 0, 1},
        {"installed version invalid", R"({"min_app_version": "9.9.9"})", QStringLiteral("1.0"), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases run in one fixture, so the stores are reset and the tour flag and the document
        // are written again for each.
        resetStores();
        prefs->setBool(kTourSeenKey, true);
        cacheDocument(c.document);
        packageInfo->version = c.installed;
        packageInfo->reads = 0;
        startApp();
        ASSERT_TRUE(spinUntil([&] { return gate->isLoaded(); }));
        // The dialog may follow shortly after loading ends. The spin also gives an unwanted one
        // time to appear in the cases that expect none.
        spinFor(20ms);
        EXPECT_EQ(static_cast<int>(host->overlays().size()), c.dialogs);
        EXPECT_EQ(packageInfo->reads, c.versionReads);
        EXPECT_EQ(gate->forcedUpdateShown(), c.dialogs == 1);
        // The name is a char pointer, and == on two pointers compares addresses. Wrapping it in a
        // QByteArray compares the text.
        if (c.dialogs == 1 && QByteArray(c.name) == "below the minimum") {
            savePicture(*host, QStringLiteral("gate_force_update_dialog"));
            EXPECT_EQ(host->overlays().front(), gate->forceUpdateDialog());
        }
    }
}

TEST_F(AdminConfigGateTest, SameMinimumTwiceShowsOneDialogAndARetryMayShowItAgain)
{
    // Opened before the start, so the gate finds the feed when it sets up its watch.
    auto feed = openLiveFeed();
    const QByteArray outdated = R"({"min_app_version": "1.0.1"})";
    cacheDocument(outdated);
    serve(outdated, 50);
    startApp();
    ASSERT_TRUE(spinUntil([&] { return gate->appliedCount() == 2; }));
    ASSERT_TRUE(spinUntil([&] { return feed->subscriptions == 1; }));
    feed->deliver(outdated);
    spinFor(20ms);
    // The same document has now arrived from the cache, the host and the feed. It was applied
    // three times, yet one dialog is up and the version was read once.
    EXPECT_EQ(gate->appliedCount(), 3);
    ASSERT_EQ(host->overlays().size(), 1u);
    EXPECT_EQ(packageInfo->reads, 1);
    // Neither Escape nor a tap beside it closes the dialog.
    EXPECT_FALSE(host->popTop());
    EXPECT_EQ(host->overlays().size(), 1u);

    // The operator switches maintenance on; the window removes the dialog (it is not the
    // user's to close), and "Try again" clears the flag.
    feed->deliver(R"({"maintenance_mode": true, "min_app_version": "1.0.1"})");
    ASSERT_EQ(gate->shown(), AdminConfigGate::Shown::maintenance);
    // Closing the overlay directly works where popTop() was refused, which is how the window can
    // remove a dialog that the user cannot.
    host->overlays().front()->close();
    spinFor(20ms);
    ASSERT_TRUE(host->overlays().empty());
    clickRetry();
    ASSERT_TRUE(waitFor(AdminConfigGate::Shown::splash));
    spinFor(20ms);
    EXPECT_EQ(host->overlays().size(), 1u);
    // The second read belongs to the retry, which runs the check afresh although the minimum is
    // still 1.0.1.
    EXPECT_EQ(packageInfo->reads, 2);
    // The live watch was not arranged a second time.
    EXPECT_EQ(feed->subscriptions, 1);
}

TEST_F(AdminConfigGateTest, LiveDocumentSwitchesMaintenanceAndEachSplashIsOneInstance)
{
    auto feed = openLiveFeed();
    // With the tour marked as seen, the splash leads to the onboarding page, which the end of this
    // test waits for.
    prefs->setBool(kTourSeenKey, true);
    cacheDocument(R"({"app_name": "Cached"})");
    startApp();
    ASSERT_TRUE(waitFor(AdminConfigGate::Shown::splash));
    // The watch starts from an idle task, once.
    ASSERT_TRUE(spinUntil([&] { return gate->isWatching(); }));
    EXPECT_EQ(feed->subscriptions, 1);
    // A QPointer turns null when its object is deleted, so the test can tell a splash that has
    // merely been discarded from one that is gone.
    QPointer<SplashScreen> first = gate->splash();

    feed->deliver(R"({"app_name": "Live"})");
    // A document that leaves maintenance off must keep the same splash, or its waiting time would
    // start over.
    EXPECT_EQ(gate->splash(), first);
    EXPECT_EQ(inForce().appName, QStringLiteral("Live"));

    feed->deliver(R"({"maintenance_mode": true})");
    EXPECT_EQ(gate->shown(), AdminConfigGate::Shown::maintenance);
    // The splash is marked as discarded at once, while the object itself is deleted a little later
    // from the event loop. The mark covers the time between.
    EXPECT_TRUE(first->isDiscarded());
    spinFor(10ms);
    EXPECT_TRUE(first.isNull());

    // The old splash navigates nowhere, even when its wait would have ended.
    advance(200);
    EXPECT_EQ(host->navigator()->depth(), 1);
    EXPECT_EQ(topPage(), gate.data());

    // An empty snapshot changes nothing; maintenance off brings a new splash from the start.
    feed->listener(std::nullopt);
    // Maintenance stays on, so a snapshot without a document is not taken for one that holds the
    // defaults.
    EXPECT_EQ(gate->shown(), AdminConfigGate::Shown::maintenance);
    feed->deliver(R"({"maintenance_mode": false})");
    ASSERT_NE(gate->splash(), nullptr);
    EXPECT_NE(gate->splash(), first.data());
    EXPECT_EQ(topPage(), gate.data());
    // The new splash needs its own full minimum time. Nothing that the first one had waited counts
    // towards it.
    advance(SplashScreen::minimumShownMs);
    ASSERT_TRUE(spinUntil([&] { return shows(QStringLiteral("onboardStandIn")); }));
}

TEST_F(AdminConfigGateTest, DocumentAfterTheHandOverIsOnlyCachedAndInForceAtTheNextStart)
{
    auto feed = openLiveFeed();
    prefs->setBool(kTourSeenKey, true);
    cacheDocument(R"({"app_name": "Old"})");
    // The answer takes 400 ms, so the splash shown from the cache can hand over before the
    // download ends.
    serve(R"({"app_name": "New", "maintenance_mode": true})", 400);
    startApp();
    ASSERT_TRUE(waitFor(AdminConfigGate::Shown::splash));
    ASSERT_TRUE(spinUntil([&] { return gate->isWatching(); }));
    spinFor(30ms);
    advance(SplashScreen::minimumShownMs);
    ASSERT_TRUE(spinUntil([&] { return shows(QStringLiteral("onboardStandIn")); }));
    // The hand-over destroys the gate, so whatever arrives from here on has no gate to apply it.
    ASSERT_TRUE(spinUntil([&] { return gate.isNull(); }));

    // The late download lands in the cache only; the live document is no longer followed.
    ASSERT_TRUE(spinUntil([&] { return prefs->getString(kAdminCacheKey).value_or(QString()).contains("New"); }));
    spinFor(20ms);
    // Delivered with the gate already gone, this must neither reach the provider nor bring the
    // maintenance page back.
    feed->deliver(R"({"app_name": "Live", "maintenance_mode": true})");
    EXPECT_EQ(inForce().appName, QStringLiteral("Old"));
    EXPECT_FALSE(inForce().maintenanceMode);
    EXPECT_TRUE(shows(QStringLiteral("onboardStandIn")));
    EXPECT_EQ(host->navigator()->depth(), 1);

    // The next start finds it.
    server.route("GET", QStringLiteral("/config.json"), ScriptedResponse::json("{}", 500));
    // The host now fails, so the new name and the maintenance page can only come from the document
    // cached during the previous run.
    startApp();
    ASSERT_TRUE(waitFor(AdminConfigGate::Shown::maintenance));
    EXPECT_EQ(inForce().appName, QStringLiteral("New"));
}

TEST_F(AdminConfigGateTest, RegisteringTheLandedScreensFillsTheGateAndTourEntries)
{
    ScreenRegistry& registry = ScreenRegistry::instance();
    EXPECT_FALSE(registry.adminConfigGate.isReady());
    EXPECT_FALSE(registry.onboardingTourScreen.isReady());
    // Registration needs no more than a provider graph, with no window or started application, so
    // an otherwise unused one will do.
    ProviderGraph graphOnly;
    registerLandedScreens(registry, graphOnly);
    EXPECT_TRUE(registry.adminConfigGate.isReady());
    EXPECT_TRUE(registry.onboardingTourScreen.isReady());
}

TEST_F(AdminConfigGateTest, AConfigurationSuppliedOnTheMachineComesBeforeTheCacheAndTheHost)
{
    // The cache and the host both say maintenance, so a splash can only come from the
    // configuration supplied on the machine.
    cacheDocument(kMaintenance);
    serve(kMaintenance);
    AdminConfigModel local;
    local.appName = QStringLiteral("Local");
    local.onramp = AdminOnRampConfig{.transakEnabled = true, .transakApiKey = QStringLiteral("local-test-key")};
    LocalAdminBridge::supplyForTesting(local);
    // A failed ASSERT returns from the test at once. The destructor still withdraws the supplied
    // configuration then, so it cannot carry over into the next test.
    struct Unsupply {
        ~Unsupply() { LocalAdminBridge::supplyForTesting(std::nullopt); }
    } unsupply;
    startApp();
    ASSERT_TRUE(waitFor(AdminConfigGate::Shown::splash));
    EXPECT_EQ(inForce().appName, QStringLiteral("Local"));
    EXPECT_EQ(gate->appliedCount(), 1);
    // The count of one shows that nothing else was applied. The empty request list adds that the
    // host was not even asked.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/config.json")).isEmpty()) << "the host was asked all the same";
    // The on-ramp takes its direct checkout from it: what shows the buy page's Transak card.
    auto* onRamp = graph->readAs<OnRampProvider>(ProviderGraph::Slot::onRamp);
    ASSERT_NE(onRamp, nullptr);
    // Awaited because the on-ramp provider may take up the new configuration a little after the
    // gate has applied it.
    EXPECT_TRUE(spinUntil([&] { return onRamp->hasDirectTransakCheckout(); }));
    EXPECT_EQ(onRamp->transakConfig().apiKey, QStringLiteral("local-test-key"));

    // Without one the gate asks the cache and the host again.
    LocalAdminBridge::supplyForTesting(std::nullopt);
    closeWindow();
    startApp();
    ASSERT_TRUE(waitFor(AdminConfigGate::Shown::maintenance));
    // The cached document has no on-ramp part, so an empty value shows that nothing of the local
    // configuration was left in the provider.
    EXPECT_FALSE(inForce().onramp.has_value());
}

} // namespace
