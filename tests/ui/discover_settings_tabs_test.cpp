// The Discover and Settings tabs inside a real shell over wallet state: what they draw, where
// taps lead, and wallet removal through the widgets.
#include "features/premium/insights_screens_registration.h"
#include "features/premium/screens/insights_screen.h"
#include "features/redesign/discover_tab.h"
#include "features/redesign/settings_tab.h"
#include "features/redesign/shell_tab_widgets.h"
#include "features/redesign/tracked_market_board.h"
#include "features/security/app_lock_service.h"
#include "features/settings/settings_screen.h"
#include "features/settings/settings_screens_registration.h"
#include "ui_kit/components/page_app_bar.h"
#include "state/premium_provider.h"
#include "ui_kit/components/wallet_switch.h"
#include "ui_kit/snack_bar_host.h"

#include "support/wallet_provider_prices_test_access.h"
#include "ui/home_shell_fixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

namespace corvane::test {
namespace {

QWidget* standIn(const QString& name)
{
    auto* w = new QLabel(name);
    w->setObjectName(name);
    return w;
}

// Finds descendants of type T by exact object name and drops the hidden ones, since a rebuilt or
// filtered page may still hold widgets that are not on screen. Tests index into the result, so the
// order is that of findChildren. The root must not be null.
template <typename T = QWidget>
QList<T*> shown(QWidget* root, const QString& name)
{
    QList<T*> out;
    // isVisibleTo looks at the chain up to root, while isVisible also needs everything above root,
    // window included, to be showing.
    for (T* w : root->findChildren<T*>(name))
        if (w->isVisibleTo(root) && w->isVisible()) out.append(w);
    return out;
}

// Keeps order and duplicates, so an index found in one list of labels can be used in a parallel
// list from the same rows.
QStringList texts(const QList<QLabel*>& labels)
{
    QStringList out;
    for (QLabel* l : labels) out.append(l->text());
    return out;
}

class TabsTest : public HomeShellTest {
protected:
    void SetUp() override
    {
        HomeShellTest::SetUp();
        ScreenRegistry& registry = ScreenRegistry::instance();
        // Only the address and the chain are recorded. The optional string in the middle is
        // ignored, so no test here can check it.
        registry.browserScreen.registerScreen([this](QString url, std::optional<QString>, qint64 chainId) -> QWidget* {
            browserOpens.append({url, chainId});
            return standIn(QStringLiteral("browserStandIn"));
        });
        registry.tokenDetailScreen.registerScreen([this](TokenModel token) -> QWidget* {
            tokenDetails.append(token.symbol);
            return standIn(QStringLiteral("tokenDetailStandIn"));
        });
        registry.onboardScreen.registerScreen([] { return standIn(QStringLiteral("onboardStandIn")); });
        registry.walletConnectScreen.registerScreen(
            [](std::optional<QString>, bool) { return standIn(QStringLiteral("walletConnectStandIn")); });
    }

    // Sends the click straight to the middle of the widget, then turns the event loop for 10 ms so
    // that queued work such as a page rebuild runs. On a null widget the assertion leaves only
    // this helper: the test is marked failed but goes on with its next line.
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        spinFor(10ms);
    }

    // Edits a copy of the config the provider now holds and applies that copy as a new object.
    // Fields the edit does not touch keep their current values, so a test changes only the flags
    // it is about.
    void applyAdmin(std::function<void(AdminConfigModel&)> edit)
    {
        auto model = std::make_shared<AdminConfigModel>(graph->adminConfigProvider().config());
        edit(*model);
        graph->adminConfigProvider().applyConfig(model);
        spinFor(10ms);
    }

    // Builds a shell of the given size, switches to the tab and lets it settle before looking it
    // up. The result is null if no such tab exists, which is why several tests assert on it first.
    DiscoverTab* openDiscover(QSize size = {900, 860}, CorvaneRedesignShell::Options options = {})
    {
        makeShell(std::move(options), size);
        shell().changeTab(QStringLiteral("discover"));
        spinFor(10ms);
        return shell().findChild<DiscoverTab*>();
    }

    // Overrides the shell's settings builder so that the tab reads from the given sources. The
    // builder holds its own copy of them, but anything a source captured by reference, such as a
    // session counter, still belongs to the test and must outlive the shell.
    SettingsTab* openSettings(SettingsTabSources sources = {}, QSize size = {900, 860})
    {
        CorvaneRedesignShell::Options options;
        options.settingsTab = [sources](CorvaneRedesignShell& s) -> QWidget* { return new SettingsTab(s, sources); };
        makeShell(options, size);
        shell().changeTab(QStringLiteral("settings"));
        spinFor(10ms);
        return shell().findChild<SettingsTab*>();
    }

    // Gives an empty string when no snack bar is up, so comparing with a message also proves that
    // a bar is showing.
    QString snackText() const
    {
        SnackBarView* view = host->snackBars()->current();
        return view ? view->message() : QString();
    }

    // The last route is the one on top. An empty stack gives an empty string rather than a read
    // past the end.
    QString topRouteName() const
    {
        const auto& routes = host->navigator()->routes();
        return routes.empty() ? QString() : routes.back()->name();
    }

    // One call of the browser builder, kept so that a test can check both where a dApp leads and
    // on which chain.
    struct BrowserOpen {
        QString url;
        qint64 chainId;
    };
    // Grows with each browser opening. Tests clear it between steps so that a size of 1 means
    // exactly one opening since the last clear.
    QList<BrowserOpen> browserOpens;
    // Holds the symbols exactly as the tapped token carried them, without trimming or a change of
    // case.
    QStringList tokenDetails;
};

// Visits both tabs before looking, then searches inside slots 3 and 4 instead of the whole shell,
// so a tab put in the wrong slot would fail. No placeholder may be left anywhere.
TEST_F(TabsTest, ShellFillsDiscoverAndSettingsSlotsWithTheTabs)
{
    makeShell();
    shell().changeTab(QStringLiteral("discover"));
    shell().changeTab(QStringLiteral("settings"));
    spinFor(10ms);
    EXPECT_NE(shell().tabSlot(3)->findChild<DiscoverTab*>(), nullptr);
    EXPECT_NE(shell().tabSlot(4)->findChild<SettingsTab*>(), nullptr);
    EXPECT_EQ(shell().findChild<QWidget*>(QStringLiteral("tabPlaceholder")), nullptr);
}

// Runs the same search story at three window sizes, each with a new shell, because the card grid
// has to fit every width as well as filter properly.
TEST_F(TabsTest, ChipsFilterTheDappsAndTheCloseIconRestoresThem)
{
    for (const QSize size : {QSize(720, 760), QSize(900, 860), QSize(1280, 900)}) {
        // Adds the window width to any failure message, as the same lines run three times.
        SCOPED_TRACE(size.width());
        DiscoverTab* tab = openDiscover(size);
        ASSERT_NE(tab, nullptr);
        tab->setSegment(QStringLiteral("dapps"));
        spinFor(10ms);
        QStringList chipLabels;
        for (ShellPill* chip : shown<ShellPill>(tab, QStringLiteral("discoverQuickChip"))) chipLabels.append(chip->label());
        EXPECT_EQ(chipLabels, discover_tab::quickSearchChips(std::nullopt));
        EXPECT_EQ(shown(tab, QStringLiteral("discoverDappCard")).size(), 8);

        // Stays null if no visible chip has this label, and click then reports the failure.
        ShellPill* defi = nullptr;
        for (ShellPill* chip : shown<ShellPill>(tab, QStringLiteral("discoverQuickChip")))
            if (chip->label() == QLatin1String("DeFi")) defi = chip;
        click(defi);
        // A chip filters by writing its label into the search text, so the chip and typing share
        // one path.
        EXPECT_EQ(tab->searchText(), QStringLiteral("DeFi"));
        // The list comparison checks the order too: of the 8 built-in cards, exactly these two are
        // left.
        EXPECT_EQ(texts(shown<QLabel>(tab, QStringLiteral("dappName"))), (QStringList{QStringLiteral("Aave"), QStringLiteral("DefiLlama")}));
        EXPECT_EQ(shown(tab, QStringLiteral("dappCategoryTag")).size(), 6);
        // Cards stay inside the window at every width.
        for (QWidget* card : shown(tab, QStringLiteral("discoverDappCard"))) {
            // Card positions are relative to their parent, so they are mapped to the window first.
            // QRect::right() is left + width - 1: a card that fills a 720 wide window from 0 ends
            // at 719.
            const QRect r(card->mapTo(host.get(), QPoint(0, 0)), card->size());
            EXPECT_GE(r.left(), 0);
            EXPECT_LE(r.right(), host->width());
        }
        QWidget* close = tab->findChild<QWidget*>(QStringLiteral("discoverSearchClear"));
        ASSERT_TRUE(close->isVisible());
        if (size.width() == 900) savePicture(*host, QStringLiteral("discover_dapps_defi"));
        click(close);
        EXPECT_TRUE(tab->searchText().isEmpty());
        EXPECT_FALSE(close->isVisible());
        EXPECT_EQ(shown(tab, QStringLiteral("discoverDappCard")).size(), 8);

        // A text that matches nothing removes all cards and brings up the empty message, while the
        // note below the list stays.
        tab->setSearchText(QStringLiteral("zzz-no-such"));
        spinFor(10ms);
        EXPECT_EQ(shown(tab, QStringLiteral("discoverDappCard")).size(), 0);
        EXPECT_EQ(shown(tab, QStringLiteral("discoverNoDapps")).size(), 1);
        EXPECT_EQ(shown(tab, QStringLiteral("discoverDappNote")).size(), 1);
        if (size.width() == 900) savePicture(*host, QStringLiteral("discover_dapps_empty"));
        // The browser button still opens the first dApp of the whole list, on chain 1.
        click(tab->findChild<QWidget*>(QStringLiteral("discoverOpenBrowser")));
        spinFor(20ms);
        // The search still matches nothing at this point, so the address cannot have come from the
        // filtered list.
        ASSERT_EQ(browserOpens.size(), 1);
        EXPECT_EQ(browserOpens[0].url, discover_tab::builtInDapps().first().url);
        EXPECT_EQ(browserOpens[0].chainId, 1);
        // The next width expects exactly one opening again, so this one must not be carried over.
        browserOpens.clear();
        // The window and its shell go away before the next pass builds its own, so lookups cannot
        // find widgets of the previous size.
        host.reset();
    }
}

// Covers the chain a card opens on, the reload after the browser closes, and links from the
// operator config. Only an address the app accepts may reach the browser; the others end in a
// snack bar.
TEST_F(TabsTest, DappCardsOpenOnTheirChainAndUnsafeOperatorLinksOnlyWarn)
{
    DiscoverTab* tab = openDiscover();
    // Start-up work is finished first, so that its refreshes are not mistaken for the one caused
    // by closing the browser.
    settleStartup();
    tab->setSegment(QStringLiteral("dapps"));
    tab->setSearchText(QStringLiteral("magic"));
    spinFor(10ms);
    // value(0) gives null on an empty list instead of reading out of range, and click turns that
    // into a test failure.
    click(shown(tab, QStringLiteral("discoverDappCard")).value(0));
    spinFor(20ms);
    ASSERT_EQ(browserOpens.size(), 1);
    // The card matched by this search passes its own chain, 101, and not the default of 1 that the
    // operator card gets below.
    EXPECT_EQ(browserOpens[0].chainId, 101);
    EXPECT_EQ(topRouteName(), QStringLiteral("BrowserScreen"));
    // Closing the browser runs one unforced reload.
    clock->advance(13000);  // past the start-up loads and the live-load throttle
    spinFor(30ms);
    // The count is taken after the clock has moved and the loop has turned, so anything the time
    // jump itself triggered is already included and the pop alone explains the extra one.
    const qsizetype before = refreshes.size();
    host->navigator()->pop();
    spinFor(30ms);
    EXPECT_EQ(refreshes.size(), before + 1);

    browserOpens.clear();
    // The three operator entries take the place of the built-in list, since exactly three cards
    // are expected afterwards. They differ only in their address: a full https link, a script link
    // and a host without a scheme.
    applyAdmin([](AdminConfigModel& m) {
        m.adminDapps = QList<AdminDAppConfig>{
            AdminDAppConfig{.name = QStringLiteral("Good"), .url = QStringLiteral("https://good.example.org/app")},
            AdminDAppConfig{.name = QStringLiteral("Evil"), .url = QStringLiteral("javascript:alert(document.cookie)")},
            AdminDAppConfig{.name = QStringLiteral("Bare"), .url = QStringLiteral("bare.example.org")},
        };
    });
    // The earlier search for "magic" would still be filtering the new cards, so it is removed
    // before they are counted.
    tab->setSearchText(QString());
    spinFor(10ms);
    const auto cards = shown(tab, QStringLiteral("discoverDappCard"));
    ASSERT_EQ(cards.size(), 3);
    // The operator entries name no network, so the label has to stay empty instead of showing a
    // made-up one.
    for (QLabel* network : shown<QLabel>(tab, QStringLiteral("dappNetwork"))) EXPECT_TRUE(network->text().isEmpty());
    savePicture(*host, QStringLiteral("discover_dapps_operator"));
    // Cards 1 and 2 are the script link and the bare host. The list is looked up again on each
    // pass because a rebuild may have replaced the widgets.
    for (int i : {1, 2}) {
        click(shown(tab, QStringLiteral("discoverDappCard")).value(i));
        spinFor(20ms);
        EXPECT_EQ(snackText(), DiscoverTab::kUnableToOpenDapp);
        // Without this the second pass could succeed on the message left by the first.
        host->snackBars()->clear();
    }
    EXPECT_TRUE(browserOpens.isEmpty());
    click(shown(tab, QStringLiteral("discoverDappCard")).value(0));
    spinFor(20ms);
    ASSERT_EQ(browserOpens.size(), 1);
    EXPECT_EQ(browserOpens[0].chainId, 1);
    EXPECT_EQ(browserOpens[0].url, QStringLiteral("https://good.example.org/app"));
}

// A tracked asset the wallet has as a token leads to the token detail screen, and one it does not
// have leads to the shell's asset overlay. The test also checks that typing does not compute the
// tracked list again.
TEST_F(TabsTest, WatchlistRowsOpenTheOverlayOrTheTokenDetail)
{
    // The symbol is lower case with spaces around it on purpose: the row must still match it as
    // SOL, while the detail screen must receive the token's own text.
    WalletProviderAssetsTestAccess(*wallet).setTokens(
        {TokenModel{.address = QStringLiteral("0xsol"), .symbol = QStringLiteral(" sol "), .name = QStringLiteral("Wrapped SOL"),
                    .decimals = 9, .balance = 0, .priceUsd = 150.0, .priceChange24h = 2.5}});
    DiscoverTab* tab = openDiscover();
    // No market snapshots: only the token row prices a tracked symbol.
    shell().clearAppCaches();
    tab->setSegment(QStringLiteral("watchlist"));
    spinFor(20ms);
    ASSERT_FALSE(shown(tab, QStringLiteral("discoverAssetRow")).isEmpty());
    QStringList values = texts(shown<QLabel>(tab, QStringLiteral("rowValue")));
    QStringList symbols = texts(shown<QLabel>(tab, QStringLiteral("rowSymbol")));
    // Symbols and values come from the same rows in the same order, so this index also picks the
    // matching value and, further down, the row to tap.
    const qsizetype sol = symbols.indexOf(QStringLiteral("SOL"));
    ASSERT_GE(sol, 0);
    EXPECT_EQ(values[sol], QStringLiteral("$150.00"));
    const qsizetype btc = symbols.indexOf(QStringLiteral("BTC"));
    ASSERT_GE(btc, 0);
    // With the snapshots cleared and no token row for BTC there is no price at all, which shows as
    // dashes and not as zero.
    EXPECT_EQ(values[btc], QStringLiteral("--"));
    savePicture(*host, QStringLiteral("discover_watchlist"));

    // Typing rebuilds the page but not the tracked list.
    TrackedAssetsMemo& memo = TrackedAssetsMemo::of(shell());
    // Taken after the page has been drawn, so the first computation is already counted and any
    // increase comes from the typing.
    const int computed = memo.computeCount();
    const TrackedAssetList first = memo.get(trackedInputsOf(shell(), shell().assets()));
    tab->setSearchText(QStringLiteral("b"));
    spinFor(10ms);
    tab->setSearchText(QString());
    spinFor(10ms);
    EXPECT_EQ(memo.computeCount(), computed);
    // Compares addresses, not contents: an equal list computed anew would fail here.
    EXPECT_EQ(memo.get(trackedInputsOf(shell(), shell().assets())).get(), first.get());

    click(shown(tab, QStringLiteral("discoverAssetRow"))[btc]);
    EXPECT_EQ(shell().activeScreen(), QStringLiteral("asset"));
    ASSERT_TRUE(shell().selectedAsset().has_value());
    EXPECT_EQ(shell().selectedAsset()->symbol, QStringLiteral("BTC"));
    // The wallet has no BTC, so the overlay opens with an amount of 0 instead of being refused.
    EXPECT_EQ(shell().selectedAsset()->amount, 0);
    shell().backToTab();
    spinFor(10ms);

    click(shown(tab, QStringLiteral("discoverAssetRow"))[sol]);
    spinFor(20ms);
    // The row shows SOL, but the untouched token is handed on, spaces and lower case included.
    EXPECT_EQ(tokenDetails, QStringList{QStringLiteral(" sol ")});
    EXPECT_EQ(topRouteName(), QStringLiteral("TokenDetailScreen"));
}

// Hiding fiat covers the money values but must leave the percentage changes readable. The first
// check also proves that the wallet's currency sign is used, with a price of 150.0 drawn as
// €150.00.
TEST_F(TabsTest, FiatOffMasksOnlyTheValuesAndTheCurrencyFollowsTheWallet)
{
    WalletProviderAssetsTestAccess(*wallet).setTokens(
        {TokenModel{.address = QStringLiteral("0xsol"), .symbol = QStringLiteral("SOL"), .name = QStringLiteral("Solana"),
                    .decimals = 9, .balance = 0, .priceUsd = 150.0, .priceChange24h = 2.5}});
    WalletProviderPricesTestAccess(*wallet).setFiatCurrency(QStringLiteral("EUR"));
    DiscoverTab* tab = openDiscover();
    tab->setSegment(QStringLiteral("watchlist"));
    spinFor(20ms);
    EXPECT_TRUE(texts(shown<QLabel>(tab, QStringLiteral("rowValue"))).contains(QStringLiteral("€150.00")));
    await(graph->settingsProvider().toggleShowFiat(false));
    spinFor(20ms);
    for (QLabel* value : shown<QLabel>(tab, QStringLiteral("rowValue"))) EXPECT_EQ(value->text(), QStringLiteral("••••"));
    for (QLabel* change : shown<QLabel>(tab, QStringLiteral("rowChange"))) EXPECT_FALSE(change->text().isEmpty());
}

// Goes through all four combinations of the two flags on one living tab, so it also checks that
// tiles come back after having been hidden.
TEST_F(TabsTest, HeroRowFollowsTheOperatorFlags)
{
    DiscoverTab* tab = openDiscover();
    struct Case {
        bool bridge, pump;
        int tiles;
    };
    for (const Case c : {Case{true, true, 2}, Case{false, true, 1}, Case{true, false, 1}, Case{false, false, 0}}) {
        applyAdmin([c](AdminConfigModel& m) {
            m.bridgeEnabled = c.bridge;
            m.pumpfunEnabled = c.pump;
        });
        spinFor(10ms);
        // The row may be missing or merely empty when both flags are off, so a null here is
        // accepted in that case only.
        QWidget* row = shown(tab, QStringLiteral("discoverHeroRow")).value(0);
        const int tiles = static_cast<int>(shown(tab, QStringLiteral("discoverHeroBridge")).size() +
                                           shown(tab, QStringLiteral("discoverHeroLaunchpad")).size());
        EXPECT_EQ(tiles, c.tiles);
        if (c.tiles == 0) {
            EXPECT_TRUE(row == nullptr || row->height() == 0) << "the row takes no space";
        } else {
            ASSERT_NE(row, nullptr);
        }
        if (c.tiles == 1) {
            QWidget* only = shown(tab, c.bridge ? QStringLiteral("discoverHeroBridge") : QStringLiteral("discoverHeroLaunchpad"))[0];
            // A single tile stretches over the whole row instead of keeping half of it. Two pixels
            // are allowed for rounding in the layout.
            EXPECT_GE(only->width(), row->width() - 2);
        }
        savePicture(*host, QStringLiteral("discover_hero_%1_%2").arg(c.bridge).arg(c.pump));
    }
}

// The search text is set while the NFT page is open and must neither hide its note nor bring up
// asset rows.
TEST_F(TabsTest, NftsSegmentIgnoresTheSearch)
{
    DiscoverTab* tab = openDiscover();
    tab->setSegment(QStringLiteral("nfts"));
    tab->setSearchText(QStringLiteral("anything at all"));
    spinFor(10ms);
    EXPECT_EQ(shown(tab, QStringLiteral("discoverNftsNote")).size(), 1);
    EXPECT_TRUE(shown(tab, QStringLiteral("discoverAssetRow")).isEmpty());
    savePicture(*host, QStringLiteral("discover_nfts"));
    tab->setSegment(QStringLiteral("tokens"));
    tab->setSearchText(QString());
    spinFor(10ms);
    savePicture(*host, QStringLiteral("discover_tokens"));
}

// ---- settings -------------------------------------------------------------------------------

QStringList sectionTitles(QWidget* tab, const QString& section)
{
    QWidget* box = shown(tab, QStringLiteral("settingsSection_") + section).value(0);
    if (!box) return {};
    return texts(shown<QLabel>(box, QStringLiteral("settingsRowTitle")));
}

// Finds the row by its accessible name. An empty result means that the row has no visible
// subtitle, while the marker at the end means that there is no such row, so the two cases stay
// apart in failure messages.
QString subtitleOf(QWidget* tab, const QString& title)
{
    for (QWidget* row : shown(tab, QStringLiteral("settingsRow"))) {
        if (row->accessibleName() != title) continue;
        const auto subs = shown<QLabel>(row, QStringLiteral("settingsRowSubtitle"));
        return subs.isEmpty() ? QString() : subs[0]->text();
    }
    return QStringLiteral("<missing>");
}

// Checks the wording that depends on counts, singular for 1 and plural for 2, and that turning
// WalletConnect off removes its row, taking the Wallet section from five rows to four.
TEST_F(TabsTest, SettingsRowsFollowWalletConnectAccountsAndTaxCountry)
{
    int sessions = 1;
    SettingsTabSources sources;
    sources.walletConnectSessionCount = [&sessions] { return sessions; };
    sources.selectedTaxYear = [] { return 2025; };
    sources.selectedTaxCountry = [] { return QStringLiteral("JP"); };
    WalletProviderAssetsTestAccess(*wallet).setAccounts({QStringLiteral("0xa")});
    SettingsTab* tab = openSettings(sources);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(sectionTitles(tab, QStringLiteral("Wallet")).size(), 5);
    EXPECT_EQ(subtitleOf(tab, QStringLiteral("Connected DApps")), QStringLiteral("1 active session"));
    EXPECT_EQ(subtitleOf(tab, QStringLiteral("Manage Wallets")), QStringLiteral("1 wallet"));
    EXPECT_EQ(subtitleOf(tab, QStringLiteral("Tax Reports")), QStringLiteral("2025 · JP"));
    EXPECT_EQ(subtitleOf(tab, QStringLiteral("Recovery Phrase")), QStringLiteral("Backup required"));
    savePicture(*host, QStringLiteral("settings_walletconnect"));

    QWidget* dapps = nullptr;
    for (QWidget* row : shown(tab, QStringLiteral("settingsRow")))
        if (row->accessibleName() == QLatin1String("Connected DApps")) dapps = row;
    click(dapps);
    spinFor(20ms);
    EXPECT_EQ(topRouteName(), QStringLiteral("WalletConnectScreen"));
    host->navigator()->pop();
    spinFor(20ms);

    WalletProviderAssetsTestAccess(*wallet).setAccounts({QStringLiteral("0xa"), QStringLiteral("0xb")});
    applyAdmin([](AdminConfigModel& m) { m.walletconnectEnabled = false; });
    spinFor(20ms);
    EXPECT_EQ(sectionTitles(tab, QStringLiteral("Wallet")),
              (QStringList{QStringLiteral("Manage Wallets"), QStringLiteral("Manage Tokens"), QStringLiteral("Add Token"),
                           QStringLiteral("Contacts")}));
    EXPECT_EQ(subtitleOf(tab, QStringLiteral("Manage Wallets")), QStringLiteral("2 wallets"));
    savePicture(*host, QStringLiteral("settings_no_walletconnect"));
}

// A rebuild must update the existing widgets in place. Replacing them would lose focus or a
// running switch animation, so the test follows each widget by pointer and also checks the new
// texts.
TEST_F(TabsTest, AShellRebuildKeepsTheRowWidgetsAndShowsTheNewValues)
{
    int sessions = 1;
    SettingsTabSources sources;
    sources.walletConnectSessionCount = [&sessions] { return sessions; };
    WalletProviderAssetsTestAccess(*wallet).setAccounts({QStringLiteral("0xa")});
    SettingsTab* tab = openSettings(sources);
    ASSERT_NE(tab, nullptr);
    // The test works from whatever the setting is at the start and flips it, so its expectations
    // do not depend on the default.
    const bool hiddenBefore = graph->settingsProvider().hideZeroBalance();
    auto hideZero = [&]() -> WalletSwitch* {
        for (WalletSwitch* sw : shown<WalletSwitch>(tab, QStringLiteral("settingsSwitch")))
            if (sw->accessibleName() == QLatin1String("Hide Zero-Balance Tokens")) return sw;
        return nullptr;
    };
    // A QPointer turns null when its widget is deleted, which makes any replacement visible
    // afterwards.
    QList<QPointer<QWidget>> before;
    for (QWidget* w : tab->findChildren<QWidget*>()) before.append(w);
    QPointer<WalletSwitch> switchBefore = hideZero();
    ASSERT_NE(switchBefore, nullptr);
    EXPECT_EQ(switchBefore->isChecked(), hiddenBefore);
    const int refreshes = tab->refreshCount();

    WalletProviderAssetsTestAccess(*wallet).setAccounts({QStringLiteral("0xa"), QStringLiteral("0xb")});
    // This is a plain variable that notifies nobody, so the new count can only appear when the tab
    // asks its source again.
    sessions = 3;
    await(graph->settingsProvider().setHideZeroBalance(!hiddenBefore));
    shell().rebuild();
    // Waits for both a further refresh and the new text, because a refresh alone might have been
    // queued before the changes.
    ASSERT_TRUE(spinUntil([&] { return tab->refreshCount() > refreshes && subtitleOf(tab, QStringLiteral("Manage Wallets")) ==
                                                                            QStringLiteral("2 wallets"); }));
    spinFor(20ms);  // deferred deletions, had anything been replaced
    EXPECT_EQ(subtitleOf(tab, QStringLiteral("Connected DApps")), QStringLiteral("3 active sessions"));
    const QStringList subtitles = texts(shown<QLabel>(tab, QStringLiteral("settingsRowSubtitle")));
    // If zero balances were shown before, they are hidden now and exactly one subtitle says so; if
    // they were hidden before, that text is gone and the next check expects the other one.
    EXPECT_EQ(subtitles.filter(QStringLiteral("0.01 are hidden")).size(), hiddenBefore ? 0 : 1);
    EXPECT_EQ(subtitles.contains(QStringLiteral("All tokens shown")), hiddenBefore);
    EXPECT_EQ(hideZero(), switchBefore.data());
    EXPECT_EQ(switchBefore->isChecked(), !hiddenBefore);
    // Setting the switch from code could fire its change handler and write the old value back; the
    // stored setting shows that this did not happen.
    EXPECT_EQ(graph->settingsProvider().hideZeroBalance(), !hiddenBefore) << "showing the state toggles nothing back";
    int gone = 0;
    for (const QPointer<QWidget>& w : before) gone += w.isNull();
    EXPECT_EQ(gone, 0) << "of " << before.size() << " widgets";
    EXPECT_EQ(tab->buildCount(), 1);
}

// Clicks each disabled switch and expects neither the switch nor the stored settings to move, then
// clicks an enabled one to show that the same kind of click does work.
TEST_F(TabsTest, DisabledSwitchesCallNothingAndTheCurrencyShows)
{
    WalletProviderPricesTestAccess(*wallet).setFiatCurrency(QStringLiteral("EUR"));
    // Fiat and zero-balance hiding are set before the tab opens, so the texts checked below start
    // from a known state.
    await(graph->settingsProvider().toggleShowFiat(true));
    await(graph->settingsProvider().setHideZeroBalance(true));
    SettingsTab* tab = openSettings();
    const bool reqBio = graph->settingsProvider().requireBiometricForTx();
    int disabled = 0;
    // Clicked without turning the event loop, so no rebuild replaces the switches meanwhile.
    for (WalletSwitch* sw : shown<WalletSwitch>(tab, QStringLiteral("settingsSwitch"))) {
        if (sw->isEnabled()) continue;
        ++disabled;
        const bool before = sw->isChecked();
        QTest::mouseClick(sw, Qt::LeftButton, {}, sw->rect().center());
        EXPECT_EQ(sw->isChecked(), before) << sw->accessibleName().toStdString();
    }
    spinFor(20ms);
    EXPECT_EQ(disabled, 3);
    EXPECT_TRUE(graph->settingsProvider().showFiat());
    EXPECT_EQ(graph->settingsProvider().requireBiometricForTx(), reqBio);
    const QStringList subtitles = texts(shown<QLabel>(tab, QStringLiteral("settingsRowSubtitle")));
    EXPECT_TRUE(subtitles.contains(QStringLiteral("EUR")));
    EXPECT_FALSE(subtitles.contains(QStringLiteral("USD")));
    // The threshold is worded in the wallet's currency, so EUR gives €0.01 and not a dollar sign.
    EXPECT_TRUE(subtitles.contains(QStringLiteral("Tokens under €0.01 are hidden")));

    // The enabled fiat switch stores its new value.
    WalletSwitch* fiat = nullptr;
    for (WalletSwitch* sw : shown<WalletSwitch>(tab, QStringLiteral("settingsSwitch")))
        if (sw->accessibleName() == QLatin1String("Show Fiat Value")) fiat = sw;
    click(fiat);
    spinFor(20ms);
    EXPECT_FALSE(graph->settingsProvider().showFiat());
    EXPECT_TRUE(texts(shown<QLabel>(tab, QStringLiteral("settingsRowSubtitle"))).contains(QStringLiteral("Hidden")));
}

// Without a health score the panel shows two values and no health figure; with one it shows three
// and a bar.
TEST_F(TabsTest, CommandCenterShowsInsightOrStartsWithWhales)
{
    struct Case {
        CommandCenterData data;
        QStringList values;
        const char* picture;
    };
    const QList<Case> cases{
        {{std::nullopt, 0, 0}, {QStringLiteral("Monitoring"), QStringLiteral("All clear")}, "settings_command_center_empty"},
        {{39, 1, 2}, {QStringLiteral("39/100"), QStringLiteral("1 live"), QStringLiteral("2 this session")},
         "settings_command_center_insight"},
    };
    for (const Case& c : cases) {
        SettingsTabSources sources;
        // Each source gets its own copy of the data, so it does not depend on the loop variable.
        sources.commandCenter = [d = c.data] { return d; };
        SettingsTab* tab = openSettings(sources);
        QWidget* center = shown(tab, QStringLiteral("commandCenter")).value(0);
        ASSERT_NE(center, nullptr);
        EXPECT_EQ(texts(shown<QLabel>(center, QStringLiteral("statValue"))), c.values);
        EXPECT_EQ(shown(center, QStringLiteral("statHealth")).size(), c.data.healthScore ? 1 : 0);
        if (c.data.healthScore) {
            QWidget* bar = shown(center, QStringLiteral("statBar")).value(0);
            ASSERT_NE(bar, nullptr);
            const QImage image = bar->grab().toImage();
            // The sample is taken near the left end, inside the filled part of the bar. A score of
            // 39 has to be drawn in the error colour; a distance of up to 8 allows for small
            // rendering differences.
            EXPECT_LE(colourDistance(image.pixelColor(4, 3), QColor::fromRgba(WalletUiColors::error)), 8);
        }
        savePicture(*host, QString::fromLatin1(c.picture));
        host.reset();
    }
}

// Uses makeShell and not openSettings, because the latter would replace the very builder whose
// wiring is being checked. Wallet data is in place before the shell exists, so the insight has
// something to work on.
TEST_F(TabsTest, TheShellFeedsTheSettingsTabFromTheInsightsState)
{
    WalletProviderTestAccess(*wallet).setAddress(QStringLiteral("0x1111111111111111111111111111111111111111"));
    // A balance of 1,000,000 with 6 decimals is 1 token; at a price of 500 it is worth 500, the
    // same as the portfolio total set below.
    WalletProviderAssetsTestAccess(*wallet).setTokens({TokenModel{.address = QStringLiteral("0xaaa0000000000000000000000000000000000000"),
                                                                  .symbol = QStringLiteral("AAA"),
                                                                  .name = QStringLiteral("AAA"),
                                                                  .decimals = 6,
                                                                  .balance = BigInt(1'000'000),
                                                                  .priceUsd = 500.0}});
    WalletProviderPricesTestAccess(*wallet).setPortfolio(500, 0);
    makeShell();
    shell().changeTab(QStringLiteral("settings"));
    auto* tab = shell().findChild<SettingsTab*>();
    ASSERT_NE(tab, nullptr);
    // The graph made the insights state for the tab and fed it wallet state.
    ASSERT_TRUE(graph->isCreated(ProviderGraph::Slot::premium));
    PremiumProvider& premium = *graph->readAs<PremiumProvider>(ProviderGraph::Slot::premium);
    ASSERT_TRUE(spinUntil([&] { return premium.insight().has_value(); }));
    const QString score = QString::number(premium.insight()->healthScore.value) + QStringLiteral("/100");
    QLabel* shownScore = nullptr;
    // The label is looked up again on every turn, since the panel may not show the score yet and
    // earlier text may sit in the same place.
    ASSERT_TRUE(spinUntil([&] {
        QWidget* center = shown(tab, QStringLiteral("commandCenter")).value(0);
        shownScore = center ? shown<QLabel>(center, QStringLiteral("statValue")).value(0) : nullptr;
        return shownScore && shownScore->text() == score;
    }));
    EXPECT_GT(shownScore->width(), 0);
    // The text being right is not enough: the label, mapped to window coordinates, must lie fully
    // inside the window.
    EXPECT_TRUE(QRect(QPoint(0, 0), host->size()).contains(QRect(shownScore->mapTo(host.get(), QPoint(0, 0)), shownScore->size())));

    const int lastYear = PremiumTaxReportsService::currentYear() - 1;
    await(premium.updateTaxYear(lastYear, *wallet));
    await(premium.updateTaxCountry(QStringLiteral("DE"), *wallet));
    // The country is stored as a code but displayed by name, so DE has to arrive in the row as
    // Germany.
    const QString expected = QString::number(lastYear) + QStringLiteral(" · Germany");
    EXPECT_TRUE(spinUntil([&] { return subtitleOf(tab, QStringLiteral("Tax Reports")) == expected; }))
        << subtitleOf(tab, QStringLiteral("Tax Reports")).toStdString();
    savePicture(*host, QStringLiteral("settings_insights_state"));
}

// The button must empty the shell's own maps as well as show its message, so both are checked.
TEST_F(TabsTest, ClearCacheEmptiesTheShellMapsAndSays)
{
    SettingsTab* tab = openSettings();
    click(shown(tab, QStringLiteral("settingsClearCache")).value(0));
    spinFor(20ms);
    EXPECT_EQ(snackText(), SettingsTab::kCacheCleared);
    EXPECT_TRUE(shell().trackedSnapshots().isEmpty());
    EXPECT_TRUE(shell().miniBalances().isEmpty());
}

// The real settings screens are registered here, over the fixture's set-up, because the pushed
// page's class is what matters.
TEST_F(TabsTest, TheAllSettingsRowOpensTheSettingsHub)
{
    registerSettingsScreens(ScreenRegistry::instance(), *graph);
    SettingsTab* tab = openSettings();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(sectionTitles(tab, QStringLiteral("More")), QStringList{QStringLiteral("All Settings")});
    QWidget* row = nullptr;
    for (QWidget* r : shown(tab, QStringLiteral("settingsRow")))
        if (r->accessibleName() == QLatin1String("All Settings")) row = r;
    // Depth is compared with its value before the tap, so the test does not rely on how many
    // routes the shell starts with.
    const int depth = host->navigator()->depth();
    click(row);
    ASSERT_TRUE(spinUntil([&] { return host->navigator()->depth() == depth + 1; }));
    EXPECT_NE(qobject_cast<SettingsScreen*>(host->navigator()->currentRoute()->page()), nullptr)
        << host->navigator()->currentRoute()->page()->metaObject()->className();
}

// The same dashboard appears in two places: pushed as a page it needs a bar with a way back, while
// inside the shell's tab it must not show one.
TEST_F(TabsTest, TheInsightsCardPushesTheDashboardWithABackButtonTheTabDoesNotNeed)
{
    registerInsightsScreens(ScreenRegistry::instance(), *graph);
    DiscoverTab* tab = openDiscover();
    ASSERT_NE(tab, nullptr);
    const int depth = host->navigator()->depth();
    click(shown(tab, QStringLiteral("discoverInsightsCard")).value(0));
    ASSERT_TRUE(spinUntil([&] { return host->navigator()->depth() == depth + 1; }));
    spinFor(10ms);
    auto* pushed = qobject_cast<InsightsScreen*>(host->navigator()->currentRoute()->page());
    ASSERT_NE(pushed, nullptr);
    ASSERT_TRUE(pushed->appBar()->isVisible());
    QAbstractButton* back = nullptr;
    for (QAbstractButton* b : pushed->appBar()->findChildren<QAbstractButton*>())
        if (b->accessibleName() == QLatin1String("Back") && b->isVisible()) back = b;
    ASSERT_NE(back, nullptr);
    savePicture(*host, QStringLiteral("discover_insights_page"));
    click(back);
    EXPECT_TRUE(spinUntil([&] { return host->navigator()->depth() == depth; }));
    EXPECT_EQ(shell().activeTab(), QStringLiteral("discover"));

    // Inside the shell's own Insights tab the bottom bar stays and the dashboard has no bar.
    shell().changeTab(QStringLiteral("insights"));
    InsightsScreen* inTab = nullptr;
    // More than one dashboard may exist in the shell, so the visible one is taken, and the wait
    // covers a tab that is built late.
    ASSERT_TRUE(spinUntil([&] {
        for (InsightsScreen* s : shell().findChildren<InsightsScreen*>())
            if (s->isVisible()) inTab = s;
        return inTab != nullptr;
    }));
    EXPECT_FALSE(inTab->appBar()->isVisible());
}

// Adds a stored PIN and a confirmed backup, so that removal has something to erase and a test can
// tell erased from never set.
class RemovalTest : public TabsTest {
protected:
    // The order matters. The PIN data is stored first, then the old service is dropped, the new
    // instance is given to the graph, and only then does it initialize and read that data.
    // Resetting after the graph is filled would leave the graph with a dead pointer.
    void SetUp() override
    {
        TabsTest::SetUp();
        secureStore->items().insert(QStringLiteral("app_lock.pin_hash"), QStringLiteral("stored-hash"));
        prefs->setBool(QStringLiteral("app_lock.has_pin"), true);
        prefs->setBool(QStringLiteral("wallet.backup_confirmed"), true);
        AppLockService::resetInstanceForTests();
        graph->fillExisting(ProviderGraph::Slot::appLock, &AppLockService::instance());
        await(AppLockService::instance().initialize());
    }
    // The service is reset last, after the base has torn down, because the graph was given a
    // pointer to it.
    void TearDown() override
    {
        TabsTest::TearDown();
        AppLockService::resetInstanceForTests();
    }

    // The last overlay is the topmost one. Null means that nothing is open, which the tests use to
    // prove that a dialog has closed or never appeared.
    Overlay* dialog() const
    {
        const auto open = host->overlays();
        return open.empty() ? nullptr : open.back();
    }

    // Taps the named button of the open dialog, then waits longer than click does so that the
    // dialog can close and its answer can be acted on.
    void answer(const QString& button)
    {
        Overlay* d = dialog();
        ASSERT_NE(d, nullptr);
        click(d->findChild<QWidget*>(button));
        spinFor(30ms);
    }
};

// Cancelling must leave the stored data alone. Confirming must erase the secure items, the PIN and
// the backup flag, and leave onboarding as the only route.
TEST_F(RemovalTest, CancelKeepsTheWalletAndRemoveLeavesOnlyOnboarding)
{
    SettingsTab* tab = openSettings();
    // Proves that the seeded PIN was really loaded; otherwise its absence after removal would mean
    // nothing.
    ASSERT_TRUE(AppLockService::instance().hasPin());
    QWidget* button = shown(tab, QStringLiteral("settingsRemoveWallet")).value(0);
    click(button);
    ASSERT_NE(dialog(), nullptr);
    // The dialog has to be answered with one of its buttons and cannot simply be dismissed.
    EXPECT_FALSE(dialog()->isDismissible());
    savePicture(*host, QStringLiteral("settings_remove_dialog"));
    answer(QStringLiteral("removeWalletCancel"));
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(secureStore->items().contains(QStringLiteral("app_lock.pin_hash")));
    EXPECT_FALSE(tab->isRemovingWallet());

    click(shown(tab, QStringLiteral("settingsRemoveWallet")).value(0));
    answer(QStringLiteral("removeWalletConfirm"));
    ASSERT_TRUE(spinUntil([&] { return topRouteName() == QStringLiteral("OnboardScreen"); }));
    spinFor(10ms);
    EXPECT_TRUE(secureStore->items().isEmpty());
    // A missing key counts as false, so the check holds whether removal deletes the flag or writes
    // false.
    EXPECT_FALSE(prefs->getBool(QStringLiteral("app_lock.has_pin")).value_or(false));
    EXPECT_FALSE(prefs->getBool(QStringLiteral("wallet.backup_confirmed")).value_or(false));
    EXPECT_FALSE(AppLockService::instance().hasPin());
    EXPECT_FALSE(AppLockService::instance().isLocked());
    // One route means that there is nothing left to go back to: the shell's route was removed, not
    // just covered.
    ASSERT_EQ(host->navigator()->depth(), 1);
    EXPECT_EQ(topRouteName(), QStringLiteral("OnboardScreen"));
    EXPECT_EQ(shellPtr, nullptr);
}

// Holds a removal open halfway to check that it cannot be started twice, then lets it fail and
// checks that the error is shown, the PIN and the shell remain, and the button can be used again.
TEST_F(RemovalTest, FailedEraseShowsTheMessageAndTheButtonWorksAgain)
{
    int calls = 0;
    SettingsTabSources sources;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    // The coroutine stops at the gate until the test opens it, which gives a fixed moment to look
    // at the running state. Its captures live in the function object and not in the coroutine's
    // frame, so the stored function has to outlive the run.
    sources.removeWallet = [&calls, gate](WalletProvider& w) -> QCoro::Task<void> {
        ++calls;
        co_await gate->wait();
        co_await w.removeWalletFromDevice();
    };
    SettingsTab* tab = openSettings(sources);
    // The keyring refuses the erase and the preferences refuse the clear.
    secureStore->failDeletes = true;
    prefs->failWrites = true;
    click(shown(tab, QStringLiteral("settingsRemoveWallet")).value(0));
    answer(QStringLiteral("removeWalletConfirm"));
    EXPECT_TRUE(tab->isRemovingWallet());
    // A second tap while the removal runs opens nothing.
    click(shown(tab, QStringLiteral("settingsRemoveWallet")).value(0));
    EXPECT_EQ(dialog(), nullptr);
    gate->open();
    EXPECT_TRUE(spinUntil([&] { return !tab->isRemovingWallet(); }));
    spinFor(10ms);
    // Counts runs of the source, so the second tap is shown to have started nothing behind the
    // scenes either.
    EXPECT_EQ(calls, 1);
    const QString message = snackText();
    EXPECT_FALSE(message.isEmpty());
    ASSERT_NE(host->snackBars()->current(), nullptr);
    EXPECT_EQ(host->snackBars()->current()->spec().background, QColor::fromRgba(WalletUiColors::error));
    EXPECT_TRUE(AppLockService::instance().hasPin());
    EXPECT_NE(shellPtr, nullptr);
    EXPECT_NE(topRouteName(), QStringLiteral("OnboardScreen"));

    // With storage working again, a further tap must bring up the dialog, which shows that the
    // failed run left no lock on the button.
    secureStore->failDeletes = false;
    prefs->failWrites = false;
    click(shown(tab, QStringLiteral("settingsRemoveWallet")).value(0));
    EXPECT_NE(dialog(), nullptr);
}

} // namespace
} // namespace corvane::test
