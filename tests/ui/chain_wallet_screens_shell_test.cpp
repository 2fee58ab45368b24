// The running program's ways to the chain wallet screens: the registry as the program fills
// it, and the settings hub's "Bitcoin Wallet", "Tron Wallet", "Solana Wallet", "Sui Wallet" and
// "Solana Staking" rows.
#include "ui/home_shell_fixture.h"

#include "features/bitcoin/bitcoin_wallet_screen.h"
#include "features/solana/solana_staking_screen.h"
#include "features/tron/tron_wallet_screen.h"
#include "ui_kit/navigation/wallet_page_route.h"

#include <QLabel>
#include <QTest>

namespace corvane::test {
namespace {

// Opens the chain wallet pages and the staking page from the settings hub's rows, using the
// registry filled for the fixture's graph. Each round finds a row, clicks it, waits for the
// expected route on top, checks what the page draws and pops back to the hub. The rounds share one
// host and navigator, so each must end on the hub before the next can find its row.
class ChainWalletShellTest : public HomeShellTest {
protected:
    bool draws(const QWidget* root, const QString& text) const
    {
        // Needs an exact text match on a label that is visible and has a nonzero size, so a label
        // collapsed by layout does not count.
        for (const QLabel* l : root->findChildren<QLabel*>())
            if (l->text() == text && l->isVisible() && l->width() > 0 && l->height() > 0) return true;
        return false;
    }
    QString topRoute() const
    {
        // An empty stack gives an empty name, since back() on an empty container is undefined; a
        // polling caller then simply keeps waiting.
        const auto& routes = host->navigator()->routes();
        return routes.empty() ? QString() : routes.back()->name();
    }
};

TEST_F(ChainWalletShellTest, TheSettingsHubRowsOpenTheRegisteredChainScreens)
{
    ScreenRegistry::resetForTesting();
    registerLandedScreens(ScreenRegistry::instance(), *graph);
    ScreenRegistry& registry = ScreenRegistry::instance();
    ASSERT_TRUE(registry.bitcoinWalletScreen.isRegistered());
    ASSERT_TRUE(registry.tronWalletScreen.isRegistered());
    ASSERT_TRUE(registry.solanaWalletScreen.isRegistered());
    ASSERT_TRUE(registry.suiWalletScreen.isRegistered());
    ASSERT_TRUE(registry.solanaStakingScreen.isRegistered());

    host = std::make_unique<OverlayHost>();
    host->setAnimationsEnabled(false);
    host->navigator()->setAnimationsEnabled(false);
    host->resize(900, 1000);
    host->show();
    host->navigator()->push(new WalletPageRoute(registry.settingsScreen.pageBuilder(), registry.settingsScreen.name()));

    struct Case {
        QString row;
        QString route;
        QString heading;
    };
    // Each entry ties a row's accessible name to the route it must open and a heading its view
    // must draw: clicking "Tron Wallet" must put "TronWalletScreen" on top and show "Tron
    // Account". Staking is handled separately below because its page is looked up as a
    // SolanaStakingScreen, with no view() to wait for.
    const QList<Case> cases{{QStringLiteral("Bitcoin Wallet"), QStringLiteral("BitcoinWalletScreen"), QStringLiteral("Bitcoin Account")},
                            {QStringLiteral("Tron Wallet"), QStringLiteral("TronWalletScreen"), QStringLiteral("Tron Account")},
                            {QStringLiteral("Solana Wallet"), QStringLiteral("SolanaWalletScreen"), QStringLiteral("Solana Account")},
                            {QStringLiteral("Sui Wallet"), QStringLiteral("SuiWalletScreen"), QStringLiteral("Sui Account")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row.toStdString());
        QWidget* row = nullptr;
        // Searched again on each poll, because the row counts only once it is visible.
        ASSERT_TRUE(spinUntil([&] {
            for (QWidget* w : host->findChildren<QWidget*>(QStringLiteral("settingsRow")))
                if (w->accessibleName() == c.row && w->isVisible()) row = w;
            return row != nullptr;
        }));
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        ASSERT_TRUE(spinUntil([&] { return topRoute() == c.route; }));
        QWidget* page = host->navigator()->currentRoute()->page();
        ASSERT_NE(page, nullptr);
        // findChild looks at descendants only, so the cast covers a page that is itself the
        // screen.
        auto* screen = page->findChild<ChainWalletScreen*>();
        if (!screen) screen = qobject_cast<ChainWalletScreen*>(page);
        ASSERT_NE(screen, nullptr);
        // view() can still be null while the screen builds; testing it first keeps draws() from
        // searching a null root.
        ASSERT_TRUE(spinUntil([&] { return screen->view() && draws(screen->view(), c.heading); }));
        EXPECT_TRUE(spinUntil([&] { return draws(screen->view(), QStringLiteral("No account loaded")); }));
        host->navigator()->pop();
        ASSERT_TRUE(spinUntil([&] { return topRoute() == registry.settingsScreen.name(); }));
    }

    // The staking preview: its own page, each opening with state of its own.
    QList<QPointer<SolanaStakingScreen>> openings;
    // Two rounds are the minimum that can show a fresh page: in the first the list of earlier
    // openings is empty, in the second it holds the first screen, which must be gone by then.
    for (int opening = 0; opening < 2; ++opening) {
        QWidget* row = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            for (QWidget* w : host->findChildren<QWidget*>(QStringLiteral("settingsRow")))
                if (w->accessibleName() == QStringLiteral("Solana Staking") && w->isVisible()) row = w;
            return row != nullptr;
        }));
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        ASSERT_TRUE(spinUntil([&] { return topRoute() == QStringLiteral("SolanaStakingScreen"); }));
        QWidget* page = host->navigator()->currentRoute()->page();
        auto* screen = page->findChild<SolanaStakingScreen*>();
        if (!screen) screen = qobject_cast<SolanaStakingScreen*>(page);
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(spinUntil([&] { return draws(screen, QStringLiteral("Your Staked SOL")) && draws(screen, QStringLiteral("Top Validators")); }));
        for (const QPointer<SolanaStakingScreen>& earlier : openings) EXPECT_TRUE(earlier.isNull()) << "gone with its page";
        openings.append(screen);
        host->navigator()->pop();
        ASSERT_TRUE(spinUntil([&] {
            // Qt holds back deleteLater() until control returns to a suitable event loop, so
            // pending deletions are delivered explicitly here. The null check in the next round
            // relies on the popped page really being destroyed.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return topRoute() == registry.settingsScreen.name();
        }));
    }
}

} // namespace
} // namespace corvane::test
