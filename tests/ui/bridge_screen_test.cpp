// The bridge hub: six application cards and the five newest transfers, drawn at three widths,
// the operator's switch, and the running program's way to it (the Discover tab's Bridge
// tile over the provider graph's bridge state), whose cards open the in-app browser on
// chain 1. The activity history's bridge section reads the same state from slot 9.
#include "ui/home_flow_fixture.h"

#include "core/bridge/bridge_settings.h"
#include "core/bridge/bridge_status_service.h"
#include "core/config/admin_config_model.h"
#include "features/bridge/bridge_screen.h"
#include "features/bridge/bridge_screen_registration.h"
#include "features/history/history_screen.h"
#include "features/history/history_screens_registration.h"
#include "features/redesign/shell_bottom_bar.h"
#include "state/bridge_provider.h"
#include "ui_kit/components/styled_label.h"
#include "features/security/app_lock_service.h"
#include "platform/app_lifecycle_state.h"
#include "support/drawn_layout_check.h"

#include <QApplication>
#include <QLabel>

namespace corvane::test {
namespace {

// Tests the bridge page at three distances from the running program: alone over an in-memory
// transfer list, inside the shell the home-flow fixture builds, and over a provider graph mounted
// by the test itself. The lone page is driven by FixedTransfers, whose signal makes it redraw; the
// other two groups get their transfers as JSON text put in the preferences before the shell or the
// graph is made. The lists come from transfer(), and what the user would see is read back with
// drawn(). Clicks then lead from the Discover tab to the hub.
constexpr qint64 kSecondUs = 1'000'000;

// Keeps the list in a public field, so a test can assign it silently before a page exists, or use
// set() when an open page has to hear of the change.
class FixedTransfers : public BridgeTransferSource {
public:
    QList<BridgeTransferModel> transfers;
    QList<BridgeTransferModel> history() const override { return transfers; }
    void set(QList<BridgeTransferModel> next)
    {
        // The list is replaced before the signal goes out, so a listener that calls history() from
        // its slot already reads the new transfers.
        transfers = std::move(next);
        Q_EMIT changed();
    }
};

// One number shapes the whole record: i = 0 gives t-0, 1 USDC to chain 8453, dated now; i = 1
// gives t-1, 2 USDC to 42161, dated 60 seconds earlier. A list appended with rising i therefore
// runs from newest to oldest, the order the row checks expect.
BridgeTransferModel transfer(int i, qint64 nowUs, BridgeTransferStatus status = BridgeTransferStatus::completed)
{
    BridgeTransferModel t;
    t.id = QStringLiteral("t-%1").arg(i);
    t.provider = QStringLiteral("Across");
    t.sourceChainId = 1;
    t.destinationChainId = i % 2 ? 42161 : 8453;
    t.assetSymbol = QStringLiteral("USDC");
    t.amountIn = i + 1;
    t.status = status;
    t.statusSource = QStringLiteral("Recorded");
    t.createdAt = bridgeTransferTime(nowUs - i * 60 * kSecondUs, &t.createdAtSubMs);
    t.updatedAt = t.createdAt;
    t.updatedAtSubMs = t.createdAtSubMs;
    return t;
}

/// The texts of the shown, non-empty labels of that name under `root`.
QStringList drawn(const QWidget* root, const QString& name)
{
    QStringList out;
    for (const QLabel* l : root->findChildren<QLabel*>(name)) {
        // Visibility is judged relative to the window, so a label counts when neither it nor a
        // parent below the window is hidden, even if the window itself is not on screen. The size
        // test drops labels that got no room; a label with empty text but some size is still
        // listed. The order is that of findChildren, on which the list comparisons rest.
        if (l->isVisibleTo(root->window()) && l->width() > 0 && l->height() > 0) out.append(l->text());
    }
    return out;
}

class BridgeScreenTest : public UiTest {
protected:
    void TearDown() override
    {
        // The page goes while admin, source and the base fixture's services still exist, since it
        // was built on the first two.
        screen.reset();
        UiTest::TearDown();
    }
    BridgeScreen& open(int width = 900)
    {
        // The new page is complete before the assignment destroys the old one, so a reference from
        // an earlier open() is dead after this line, and for a moment both pages share the same
        // source.
        screen = std::make_unique<BridgeScreen>(admin, &source);
        screen->resize(width, 1400);
        screen->show();
        QApplication::processEvents();
        return *screen;
    }
    void switchBridge(bool on)
    {
        auto model = std::make_shared<AdminConfigModel>(admin.config());
        model->bridgeEnabled = on;
        admin.applyConfig(model);
        QApplication::processEvents();
    }

    AdminConfigProvider admin;
    FixedTransfers source;
    std::unique_ptr<BridgeScreen> screen;
};

TEST_F(BridgeScreenTest, TheHubDrawsItsSixApplicationsAndTheFiveNewestTransfersAtEveryWidth)
{
    QList<BridgeTransferModel> seven;
    for (int i = 0; i < 7; ++i) seven.append(transfer(i, clock->nowUs(), i == 0 ? BridgeTransferStatus::inTransit : BridgeTransferStatus::completed));
    for (int width : {720, 900, 1280}) {
        // From the second width on, this clears the seven transfers of the previous round without
        // a signal; the page that showed them is about to be replaced.
        source.transfers.clear();
        BridgeScreen& s = open(width);
        EXPECT_FALSE(s.recentSection()->isVisibleTo(&s));
        EXPECT_EQ(drawn(&s, QStringLiteral("bridgeProviderName")),
                  QStringList({"LI.FI Jumper", "deBridge", "Wormhole Portal", "Stargate", "Across", "Hop Protocol"}));
        // Index 3 is Stargate in the name list above. value() gives an empty string when the list
        // is short, so a missing label fails the check instead of stopping the program.
        EXPECT_EQ(drawn(&s, QStringLiteral("bridgeProviderTags")).value(3), QStringLiteral("EVM only"));
        EXPECT_EQ(drawn(&s, QStringLiteral("bridgeHeroTitle")), QStringList({"Cross-chain bridges"}));
        const QList<QWidget*> badges = s.findChildren<QWidget*>(QStringLiteral("bridgeBadge"));
        ASSERT_EQ(badges.size(), 1);
        EXPECT_GT(badges[0]->width(), 0);
        EXPECT_EQ(badges[0]->accessibleName(), QStringLiteral("Recommended"));
        // The column is centred and at most 860 wide.
        const QRect card = s.providerCards()[0]->geometry().translated(s.providerCards()[0]->parentWidget()->mapTo(&s, QPoint()));
        EXPECT_LE(card.width(), 860);
        // The card's rectangle was moved from its parent's coordinates into the page's, so its
        // centre can be held against half the page: 640 at width 1280, give or take 12. The 860
        // limit means something only at 900 and 1280, as a 720 page is narrower anyway.
        EXPECT_NEAR(card.center().x(), width / 2, 12);
        savePicture(s, QStringLiteral("bridge_hub_empty_%1").arg(width));

        source.set(seven);
        QApplication::processEvents();
        EXPECT_TRUE(s.recentSection()->isVisibleTo(&s));
        // Seven go in and five rows come out; amounts 1.0 to 5.0 show that i = 5 and i = 6, the
        // oldest, are the ones left out.
        EXPECT_EQ(s.transferRows().size(), 5);
        EXPECT_EQ(drawn(&s, QStringLiteral("bridgeTransferAmount")),
                  QStringList({"1.0 USDC", "2.0 USDC", "3.0 USDC", "4.0 USDC", "5.0 USDC"}));
        EXPECT_EQ(drawn(&s, QStringLiteral("bridgeTransferRoute")).value(1), QStringLiteral("Chain 1 → 42161"));
        EXPECT_EQ(drawn(&s, QStringLiteral("bridgeTransferStatus")).value(0), QStringLiteral("inTransit"));
        EXPECT_EQ(drawn(&s, QStringLiteral("bridgeRecentTitle")), QStringList({"Recent bridge transfers"}));
        s.resize(width, 1800);
        QApplication::processEvents();
        EXPECT_EQ(drawnLayoutProblems(&s), QStringList()) << width;
        savePicture(s, QStringLiteral("bridge_hub_transfers_%1").arg(width));
    }
}

TEST_F(BridgeScreenTest, RowsAreRebuiltOnlyWhenTheKeyChanges)
{
    QList<BridgeTransferModel> seven;
    for (int i = 0; i < 7; ++i) seven.append(transfer(i, clock->nowUs()));
    // The key is the record count, then one part for a record: id, status number and destination
    // hash, parted by colons. Here the status is completed, shown as 2, and the hash is empty, so
    // the part ends in a colon.
    EXPECT_TRUE(BridgeScreen::rebuildKey(seven).startsWith(QStringLiteral("7|t-0:2:|t-1:2:")));
    source.transfers = seven;
    BridgeScreen& s = open();
    const int builds = s.transferRebuilds();

    // A change past the fifth record, or of a field the key does not hold, rebuilds nothing.
    seven[6].status = BridgeTransferStatus::failed;
    seven[0].statusSource = QStringLiteral("Later");
    source.set(seven);
    EXPECT_EQ(s.transferRebuilds(), builds);
    seven[1].destinationTxHash = QStringLiteral("0xdd");
    source.set(seven);
    // No events are processed between set() and this check, so the rebuild has to happen while the
    // signal is being handled.
    EXPECT_EQ(s.transferRebuilds(), builds + 1);
    EXPECT_EQ(BridgeScreen::rebuildKey(seven).section(u'|', 2, 2), QStringLiteral("t-1:2:0xdd"));

    EXPECT_EQ(BridgeScreen::amountText(2), QStringLiteral("2.0"));
    EXPECT_EQ(BridgeScreen::amountText(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(BridgeScreen::amountText(1234.5678), QStringLiteral("1234.5678"));
}

TEST_F(BridgeScreenTest, SwitchedOffShowsOnlyTheNoticeAlsoWithTransfers)
{
    for (int i = 0; i < 3; ++i) source.transfers.append(transfer(i, clock->nowUs()));
    switchBridge(false);
    for (int width : {720, 900, 1280}) {
        BridgeScreen& s = open(width);
        s.resize(width, 860);
        QApplication::processEvents();
        EXPECT_TRUE(s.isShowingUnavailable());
        EXPECT_EQ(drawn(&s, QStringLiteral("bridgeUnavailableTitle")), QStringList({"Bridge temporarily unavailable"}));
        EXPECT_EQ(drawn(&s, QStringLiteral("bridgeUnavailableText")),
                  QStringList({"This feature has been disabled by the operator. Please check back later."}));
        EXPECT_TRUE(drawn(&s, QStringLiteral("bridgeProviderName")).isEmpty());
        EXPECT_TRUE(drawn(&s, QStringLiteral("bridgeTransferAmount")).isEmpty());
        EXPECT_EQ(drawnLayoutProblems(&s), QStringList()) << width;
        savePicture(s, QStringLiteral("bridge_hub_off_%1").arg(width));
    }
    // The page of the last width is still open; switching on must turn it back to the hub in
    // place, with the three transfers that were there all along.
    switchBridge(true);
    EXPECT_FALSE(screen->isShowingUnavailable());
    EXPECT_EQ(screen->transferRows().size(), 3);
}

class BridgeShellTest : public HomeFlowTest {
protected:
    void SetUp() override
    {
        HomeFlowTest::SetUp();
        // Static settings are cleared ahead of the registration, and the base SetUp has to come
        // first because the registration uses its graph.
        BridgeHubSettings::resetForTesting();
        registerBridgeScreens(ScreenRegistry::instance(), *graph);
        registerHistoryScreens(ScreenRegistry::instance(), *graph);
    }
    void TearDown() override
    {
        HomeFlowTest::TearDown();
        BridgeHubSettings::resetForTesting();
    }
    void storeTransfers(const QList<BridgeTransferModel>& list)
    {
        QByteArray text("[");
        // A size above 1 means something already follows the opening bracket, so the comma comes
        // from the second record on; an empty list gives plain [].
        for (const auto& t : list) text += (text.size() > 1 ? "," : "") + t.toJsonText();
        prefs->setString(QString::fromLatin1(BridgeStatusService::storageKey), QString::fromUtf8(text + "]"));
    }
};

TEST_F(BridgeShellTest, TheDiscoverTabsBridgeTileOpensTheHubOverSlotNineAndItsCardsOpenTheBrowser)
{
    storeTransfers({transfer(0, clock->nowUs()), transfer(1, clock->nowUs(), BridgeTransferStatus::failed)});
    makeFlowShell();
    click(shell().bottomBar()->item(QStringLiteral("discover")));
    QWidget* tile = nullptr;
    // The lookup runs again on each try and leaves its last find in tile, since the tile may not
    // exist yet right after the tab is tapped.
    ASSERT_TRUE(spinUntil([&] { return (tile = find(QStringLiteral("discoverHeroBridge"))) && tile->isVisible(); }));
    click(tile);
    ASSERT_TRUE(spinUntil([&] { return topPage() == QStringLiteral("bridgeScreen"); }));
    auto* hub = qobject_cast<BridgeScreen*>(host->navigator()->currentRoute()->page());
    ASSERT_NE(hub, nullptr);
    auto* state = graph->readAs<BridgeProvider>(ProviderGraph::Slot::bridge);
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(spinUntil([&] { return hub->transferRows().size() == 2; }));
    EXPECT_EQ(drawn(hub, QStringLiteral("bridgeTransferStatus")), QStringList({"completed", "failed"}));
    for (int width : {720, 900, 1280}) {
        host->resize(width, 860);
        spinFor(10ms);
        savePicture(*host, QStringLiteral("bridge_shell_%1").arg(width));
    }

    // Stargate's card opens its page in the browser on chain 1, with no account given.
    QWidget* card = hub->providerCards()[3];
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    ASSERT_TRUE(spinUntil([&] { return topPage() == QStringLiteral("browserStandIn"); }));
    ASSERT_EQ(browsers.size(), 1);
    EXPECT_EQ(browsers[0].url, QStringLiteral("https://stargate.finance/bridge"));
    EXPECT_EQ(browsers[0].account, std::nullopt);
    EXPECT_EQ(browsers[0].chainId, 1);
    popTop();

    // The activity history's bridge section lists the same transfers.
    std::unique_ptr<QWidget> history(ScreenRegistry::instance().historyScreen.build());
    auto* historyScreen = qobject_cast<HistoryScreen*>(history.get());
    ASSERT_NE(historyScreen, nullptr);
    history->resize(900, 1200);
    history->show();
    ASSERT_TRUE(spinUntil([&] {
        QWidget* section = historyScreen->header()->findChild<QWidget*>(QStringLiteral("bridgeSection"));
        return section && section->isVisibleTo(history.get()) && section->height() > 0;
    }));
}


/// The program's own start: the provider graph and the landed screens exactly as its entry
/// makes them, with no options or sources put in.
class BridgeProgramTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        ScreenRegistry::resetForTesting();
        http = std::make_shared<RefusingHttpClient>();
        HttpClient::install(http);
        ClockTimer::setPollStepForTests(2ms);
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
    }
    void TearDown() override
    {
        // The host goes first because its pages use the graph. The graph is null when a test
        // stopped before making it; otherwise the wallet is disposed and the network settled
        // before keepUntilExit takes the graph over.
        host.reset();
        spinFor(5ms);
        if (graph) {
            graph->walletProvider().dispose();
            settleNetwork();
            keepUntilExit(graph);
        }
        ScreenRegistry::resetForTesting();
        ClockTimer::setPollStepForTests(0ms);
        HttpClient::install(nullptr);
        ChainRegistry::resetInstanceForTests();
        UiTest::TearDown();
    }

    std::shared_ptr<RefusingHttpClient> http;
    std::unique_ptr<ProviderGraph> graph;
    std::unique_ptr<OverlayHost> host;
};

TEST_F(BridgeProgramTest, TheRunningProgramsDiscoverTabOpensTheHubOverTheGraphsBridgeState)
{
    BridgeTransferModel stored = transfer(0, clock->nowUs(), BridgeTransferStatus::failed);
    prefs->setString(QString::fromLatin1(BridgeStatusService::storageKey), QString::fromUtf8("[" + stored.toJsonText() + "]"));
    graph = std::make_unique<ProviderGraph>();
    // The slot takes the shared lock service only when nothing fills it yet, and it is filled
    // before mount() runs.
    if (!graph->isFilled(ProviderGraph::Slot::appLock)) {
        graph->fillExisting(ProviderGraph::Slot::appLock, &AppLockService::instance());
    }
    graph->mount();
    registerLandedScreens(ScreenRegistry::instance(), *graph);
    WalletProvider& wallet = graph->walletProvider();
    ASSERT_TRUE(spinUntil([&] { return !wallet.isBootstrapping(); }));

    host = std::make_unique<OverlayHost>();
    host->setAnimationsEnabled(false);
    host->navigator()->setAnimationsEnabled(false);
    host->resize(960, 860);
    host->show();
    const ScreenRegistry& registry = ScreenRegistry::instance();
    ASSERT_TRUE(registry.homeShell.isReady());
    host->navigator()->push(new Route(registry.homeShell.pageBuilder(), registry.homeShell.name()));
    CorvaneRedesignShell* shell = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (shell = host->findChild<CorvaneRedesignShell*>()) && shell->isVisible(); }));
    QWidget* discover = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (discover = shell->bottomBar()->item(QStringLiteral("discover"))) && discover->isVisible(); }));
    QTest::mouseClick(discover, Qt::LeftButton, {}, discover->rect().center());
    QWidget* tile = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // More than one widget may bear this name, so the last one that is shown with some width
        // is taken.
        for (QWidget* w : host->findChildren<QWidget*>(QStringLiteral("discoverHeroBridge")))
            if (w->isVisible() && w->width() > 0) tile = w;
        return tile != nullptr;
    }));
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    BridgeScreen* hub = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        Route* top = host->navigator()->currentRoute();
        return top && (hub = qobject_cast<BridgeScreen*>(top->page())) != nullptr;
    }));
    auto* state = graph->readAs<BridgeProvider>(ProviderGraph::Slot::bridge);
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(spinUntil([&] { return hub->transferRows().size() == 1 && hub->isVisible(); }));
    EXPECT_EQ(state->history().value(0).id, stored.id);
    EXPECT_EQ(drawn(hub, QStringLiteral("bridgeTransferStatus")), QStringList({"failed"}));
    EXPECT_EQ(drawn(hub, QStringLiteral("bridgeProviderName")).size(), 6);
}

} // namespace
} // namespace corvane::test
