// The running program's ways to the browser: the Discover tab's "Open dApp Browser" and the
// home screen's Bridge open the registered screen over the graph's wallet state.
#include "ui/home_flow_fixture.h"

#include "features/browser/browser_screen.h"
#include "features/browser/browser_screen_registration.h"
#include "features/browser/status_pill.h"
#include "features/browser/wc_badge_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "features/redesign/discover_tab.h"

#include "support/fake_web_view.h"
#include "support/ui_test.h"

#include <QLineEdit>

namespace corvane::test {
namespace {

// Reaches the browser as a user does, by clicking through the home shell, and then inspects the
// screen that the registry built. The fake web view records the loads, so the tests can tell which
// address each entry point asked for.
class BrowserShellTest : public HomeFlowTest {
protected:
    // The base fixture comes first because the registration needs its graph. The factory must be
    // in place before a click builds a browser.
    void SetUp() override
    {
        HomeFlowTest::SetUp();
        FakeWebView::installFactory();
        registerBrowserScreens(ScreenRegistry::instance(), *graph);
    }
    // The base fixture is torn down while the fake factory is still installed, the reverse of
    // SetUp.
    void TearDown() override
    {
        HomeFlowTest::TearDown();
        FakeWebView::removeFactory();
    }
    // Null when there is no route or the current page is another kind of screen, so tests can poll
    // it until the browser is on top.
    BrowserScreen* shownBrowser() const
    {
        Route* route = host->navigator()->currentRoute();
        return route ? qobject_cast<BrowserScreen*>(route->page()) : nullptr;
    }
    // Every pill and the address field draw inside the window at a real size.
    void expectDrawn(BrowserScreen& screen)
    {
        const QRect window = host->rect();
        for (StatusPill* pill : screen.statusPills()) {
            // A fatal failure ends only this helper, before it measures a pill that is not shown.
            ASSERT_TRUE(pill->isVisibleTo(host.get())) << pill->label().toStdString();
            const QRect box(pill->mapTo(host.get(), QPoint(0, 0)), pill->size());
            EXPECT_GT(box.width(), 20) << pill->label().toStdString();
            EXPECT_TRUE(window.contains(box)) << pill->label().toStdString();
        }
        QLineEdit* field = screen.addressField();
        const QRect fieldBox(field->mapTo(host.get(), QPoint(0, 0)), field->size());
        EXPECT_TRUE(window.contains(fieldBox));
        // The field shares its row with other controls, so staying inside the window is not
        // enough: it must also keep a usable width.
        EXPECT_GT(fieldBox.width(), 120);
    }
};

TEST_F(BrowserShellTest, DiscoverAndBridgeOpenTheBrowserOverTheGraphsWalletState)
{
    makeFlowShell();
    click(find(QStringLiteral("secondary_Bridge")));
    BrowserScreen* bridge = nullptr;
    // The condition assigns as it polls, so `bridge` already holds the screen when the wait
    // succeeds.
    ASSERT_TRUE(spinUntil([&] { return (bridge = shownBrowser()) != nullptr; }));
    ASSERT_TRUE(FakeWebView::last());
    // first() needs a non-empty list, hence the fatal check before it.
    ASSERT_FALSE(FakeWebView::last()->loads().isEmpty());
    EXPECT_EQ(FakeWebView::last()->loads().first(), QUrl(CorvaneRedesignShell::kBridgeUrl));
    EXPECT_EQ(bridge->currentHost(), QUrl(CorvaneRedesignShell::kBridgeUrl).host());
    expectDrawn(*bridge);
    popTop();

    shell().changeTab(QStringLiteral("discover"));
    auto* discover = shell().findChild<DiscoverTab*>();
    ASSERT_NE(discover, nullptr);
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("discoverSegment_dapps")) != nullptr; }));
    click(find(QStringLiteral("discoverSegment_dapps")));
    // The button may not exist yet just after the segment is clicked, so each pass looks it up
    // again and accepts it only when visible.
    ASSERT_TRUE(spinUntil([&] {
        QWidget* button = find(QStringLiteral("discoverOpenBrowser"));
        return button && button->isVisible();
    }));
    click(find(QStringLiteral("discoverOpenBrowser")));
    BrowserScreen* browser = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (browser = shownBrowser()) != nullptr; }));
    // last() now means the view of the second browser, so its first load is the Discover tab's own
    // choice and not the bridge address.
    EXPECT_EQ(FakeWebView::last()->loads().first(), QUrl(discover_tab::builtInDapps().first().url));

    for (const int width : {720, 900, 1280}) {
        host->resize(width, 860);
        spinFor(20ms);
        expectDrawn(*browser);
        savePicture(*host, QStringLiteral("browser_screen_%1").arg(width));
    }
}

/// Stands in for the WalletConnect state in the graph's slot.
class StandInWalletConnectState : public QObject {
    Q_OBJECT
public:
    // The adapter reads this at call time. Changing it has no effect on the badge until notify()
    // is called.
    int sessions = 2;
    void notify() { Q_EMIT changed(); }
Q_SIGNALS:
    void changed();
};

TEST_F(BrowserShellTest, TheRegisteredBrowserFollowsTheGraphsWalletConnectStateThroughTheAdapter)
{
    auto* owned = new StandInWalletConnectState;
    // Lives as long as the graph that holds it.
    owned->setParent(graph.get());
    StandInWalletConnectState& state = *owned;
    // The slot is filled before the shell and the browser are built, so the state is there when
    // the screen is created.
    graph->fillExisting(ProviderGraph::Slot::walletConnect, owned);
    // The adapter turns the graph's untyped object into the browser's sources. It is set globally,
    // so the test clears it at the end.
    setBrowserWalletConnectAdapter([](QObject& object) {
        auto* stand = qobject_cast<StandInWalletConnectState*>(&object);
        // Only the state and the session list are filled in; the domain lookup and the disconnect
        // action stay empty, and the browser has to work without them.
        BrowserWalletConnectSources sources;
        sources.state = &object;
        QPointer<StandInWalletConnectState> held(stand);
        sources.sessions = [held] {
            QList<WcSession> list;
            // Testing `held` in the condition gives an empty list when the state is gone or was of
            // another type. Blank sessions are enough, as only their number is checked.
            for (int i = 0; held && i < held->sessions; ++i) list.append(WcSession{});
            return list;
        };
        return sources;
    });
    makeFlowShell();
    click(find(QStringLiteral("secondary_Bridge")));
    BrowserScreen* browser = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (browser = shownBrowser()) != nullptr; }));
    EXPECT_EQ(browser->walletConnectBadge()->sessionCount(), 2);
    state.sessions = 12;
    state.notify();
    // The notice takes the count from 2 to 12 without spinning, and 12 is past nine, so the badge
    // text is "9+".
    EXPECT_EQ(WcBadgeButton::badgeText(browser->walletConnectBadge()->sessionCount()), QStringLiteral("9+"));
    for (QWidget* action : {static_cast<QWidget*>(browser->walletConnectBadge()), static_cast<QWidget*>(browser->connectButton()),
                            static_cast<QWidget*>(browser->menuButton())}) {
        ASSERT_TRUE(action->isVisibleTo(host.get()));
        EXPECT_TRUE(host->rect().contains(QRect(action->mapTo(host.get(), QPoint(0, 0)), action->size())));
    }
    // The browser is closed before the adapter it was built with is cleared.
    popTop();
    setBrowserWalletConnectAdapter({});
}

} // namespace
} // namespace corvane::test

#include "browser_shell_test.moc"
