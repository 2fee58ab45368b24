// The wallets, home assets and security settings screens over real wallet state: reached from
// the program's own rows, and what each shows and changes, through the widgets.
#include "features/security/app_lock_service.h"
#include "features/settings/home_assets_settings_screen.h"
#include "features/settings/security_center_screen.h"
#include "features/settings/security_settings_screen.h"
#include "features/settings/settings_screens_registration.h"
#include "features/settings/wallets_settings_screen.h"
#include "core/security/secure_clipboard_service.h"
#include "core/vault_service.h"
#include "features/redesign/shell_bottom_bar.h"
#include "ui_kit/components/wallet_switch.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/secure_screen.h"
#include "ui_kit/snack_bar_host.h"

#include "support/drawn_layout_check.h"
#include "support/wallet_provider_lifecycle_test_access.h"
#include "ui/home_shell_fixture.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

namespace corvane::test {
namespace {

using Answer = ScriptedLocalAuthentication::Answer;
const QString kFirst = QStringLiteral("0x1111111111111111111111111111111111111111");
const QString kSecond = QStringLiteral("0x2222222222222222222222222222222222222222");
// Mixed case on purpose: the account card has to shorten the address without changing its letters.
// Its first eight characters and last six make "0xAbCdEf...CDEF01", which the rename test expects
// as the third subtitle.
const QString kThird = QStringLiteral("0xAbCdEf0123456789abcdef0123456789ABCDEF01");

// Drives the settings pages with real clicks and keys, then compares what the widgets show with
// what the wallet, preferences, secure store and clipboard hold. A test either builds the whole
// shell with makeShell() or pushes a single page with open(). Screens have to be registered before
// either one needs them. Most steps finish on the event loop, so checks wait with spinUntil and
// not straight after a click.
class SettingsScreensTest : public HomeShellTest {
protected:
    void TearDown() override
    {
        // The widgets go first, while the wallet and graph they were built over are still there.
        // The short spin then lets work queued by their destruction run before the clipboard
        // service and the base fixture are reset.
        host.reset();
        spinFor(10ms);
        SecureClipboardService::resetForTests();
        HomeShellTest::TearDown();
    }

    /// `entry`'s page as its openers push it, over a page to go back to.
    template <typename Screen>
    Screen* open(const ScreenEntry<>& entry, QSize size = {900, 1000})
    {
        // A second open() in the same test replaces the host, so the page returned by the first
        // call is gone and its pointer must not be used again. The session-only test does this
        // when it moves from the wallets page to the security page.
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        // Messages are collected as they are shown because the current snack bar may already have
        // changed by the time a test looks.
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        host->navigator()->push(new Route([] { return new QWidget; }));
        await(openScreen(entry, QPointer<Navigator>(host->navigator()), QPointer<QWidget>()));
        // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
        // value. If the page never appears the result is null, so callers check it with ASSERT_NE
        // before using it.
        EXPECT_TRUE(spinUntil([&] { return host->findChild<Screen*>() != nullptr; }));
        spinFor(10ms);
        return host->findChild<Screen*>();
    }
    // The last overlay in the host's list, or null when none is open. Tests wait for null to know
    // that a sheet or dialog has really closed before they touch the page under it.
    Overlay* overlay() const
    {
        const auto open = host->overlays();
        return open.empty() ? nullptr : open.back();
    }
    // Looks in the open overlay first and falls back to the whole host, so a sheet's widget wins
    // over one of the same name on the page. Hidden widgets are found too, which is why a test can
    // ask a hidden card for isVisible(). The result is null when nothing matches.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        if (Overlay* o = overlay())
            if (T* w = o->findChild<T*>(name)) return w;
        return host->findChild<T*>(name);
    }
    // Clicks the centre of `w` after scrolling it into view in each scroll area above it, then
    // spins so the handlers can run. A null widget is reported here, but the ASSERT leaves only
    // this helper: the calling test carries on with its next line.
    void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(p)) scroll->ensureWidgetVisible(w);
        spinFor(5ms);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        spinFor(15ms);
    }
    // Texts of the labels under `root` that are visible and have a size, in child order, so
    // value(2) is the third account's. Callers use value(), which gives an empty string when the
    // list is too short, and so can poll while cards are still being built.
    QStringList shownTexts(QWidget* root, const QString& name = {}) const
    {
        QStringList out;
        for (QLabel* l : root->findChildren<QLabel*>(name))
            if (l->isVisible() && l->width() > 0 && l->height() > 0) out.append(l->text());
        return out;
    }
    // Empty when no snack bar is up, so it can be polled from spinUntil before the message
    // arrives.
    QString snackText() const
    {
        SnackBarView* view = host->snackBars()->current();
        return view ? view->message() : QString();
    }
    // Checks the layout at three widths and saves a picture of each. Problems are reported with
    // EXPECT, so the picture of a faulty layout is still written. The host ends at 900 by 1000,
    // the default size of open(), whatever size it had before.
    void pictures(const QString& name)
    {
        for (const int width : {720, 900, 1280}) {
            host->resize(width, 1000);
            spinFor(20ms);
            const QStringList problems = drawnLayoutProblems(host.get());
            EXPECT_TRUE(problems.isEmpty()) << name.toStdString() << " " << width << ": " << problems.join(u'\n').toStdString();
            savePicture(*host, QStringLiteral("%1_%2").arg(name).arg(width));
        }
        host->resize(900, 1000);
        spinFor(10ms);
    }
    // Puts the wallet into the given state directly, with the first account active, and notifies
    // once at the end so that listeners see the finished state and none of the steps between.
    // `accounts` must not be empty, as its first entry becomes the active address.
    void makeHdWallet(QStringList accounts, bool backedUp)
    {
        WalletProviderTestAccess access{*wallet};
        access.setHdWallet(true);
        access.setWatchOnly(false);
        access.setAccounts(accounts);
        access.setAddress(accounts.first());
        access.setAccountIndex(0);
        access.setBackupConfirmed(backedUp);
        access.notifyNow();
    }
    // Finds a security row by its accessible name among the visible ones. Null means that no such
    // row is showing now, which lets a test wait for "Set PIN" to give way to "Change PIN".
    QWidget* row(QWidget* root, const QString& title) const
    {
        for (QWidget* w : root->findChildren<QWidget*>())
            if (w->accessibleName() == title && w->isVisible() && w->objectName() == QStringLiteral("securityRow")) return w;
        return nullptr;
    }

    // Grows for the whole test and is not cleared by a new host. Finding a message here proves
    // that it was shown at some point, not that it is on screen now.
    QStringList notices;
};

// Goes through the shell as a user would: the settings tab, each row, the wallet card's chip and
// the hub. It checks that each leads to the expected page under the expected route name.
TEST_F(SettingsScreensTest, TheProgramsRowsOpenTheScreens)
{
    ScreenRegistry& registry = ScreenRegistry::instance();
    registerLandedScreens(registry, *graph);
    ASSERT_TRUE(registry.securityCenterScreen.isRegistered());
    EXPECT_FALSE(registry.securityCenterScreen.isReady()) << "its own module, loaded on first open";

    // Counts visible pages only, so null can mean that the page was never opened, is covered or
    // has been popped.
    auto shownScreen = [this](const QString& objectName) -> QWidget* {
        for (QWidget* w : host->findChildren<QWidget*>(objectName))
            if (w->isVisible()) return w;
        return nullptr;
    };
    CorvaneRedesignShell& shell = makeShell();
    click(shell.bottomBar()->item(QStringLiteral("settings")));
    // Waits for the row, since the tab may still be building its rows after the click. On a
    // timeout it reports the title and returns null, which click() then reports as well.
    auto tabRow = [&](const QString& title) -> QWidget* {
        QWidget* found = nullptr;
        EXPECT_TRUE(spinUntil([&] {
            for (QWidget* w : host->findChildren<QWidget*>(QStringLiteral("settingsRow")))
                if (w->accessibleName() == title && w->isVisible()) found = w;
            return found != nullptr;
        })) << title.toStdString();
        return found;
    };
    // Row title, object name of the page and route name. The titles need not resemble the pages:
    // "App Lock" opens the security settings screen.
    const QList<std::tuple<QString, QString, QString>> rows{
        {QStringLiteral("Security Center"), QStringLiteral("securityCenterScreen"), QStringLiteral("SecurityCenterScreen")},
        {QStringLiteral("App Lock"), QStringLiteral("securitySettingsScreen"), QStringLiteral("SecuritySettingsScreen")},
        {QStringLiteral("Manage Wallets"), QStringLiteral("walletsSettingsScreen"), QStringLiteral("WalletsSettingsScreen")},
    };
    for (const auto& [title, screenName, route] : rows) {
        SCOPED_TRACE(title.toStdString());
        click(tabRow(title));
        ASSERT_TRUE(spinUntil([&] { return shownScreen(screenName) != nullptr; }));
        EXPECT_EQ(host->navigator()->routes().back()->name(), route);
        host->navigator()->pop();
        // The page has to be gone before the next round, or the next click could meet a page that
        // is still leaving.
        ASSERT_TRUE(spinUntil([&] { return shownScreen(screenName) == nullptr; }));
    }
    // The wallet card's chip, and screen-capture protection around the wallets and security screens.
    click(host->findChild<QWidget*>(QStringLiteral("settingsManageChip")));
    ASSERT_TRUE(spinUntil([&] { return shownScreen(QStringLiteral("walletsSettingsScreen")) != nullptr; }));
    EXPECT_NE(qobject_cast<SecureScreen*>(shownScreen(QStringLiteral("walletsSettingsScreen"))->parentWidget()), nullptr);
    host->navigator()->pop();
    ASSERT_TRUE(spinUntil([&] { return shownScreen(QStringLiteral("walletsSettingsScreen")) == nullptr; }));

    // The hub's "Home Spotlight Assets" and the center's overview over slot 2's wallet state.
    await(openScreen(registry.settingsScreen, QPointer<Navigator>(host->navigator()), QPointer<QWidget>()));
    click(tabRow(QStringLiteral("Home Spotlight Assets")));
    ASSERT_TRUE(spinUntil([&] { return shownScreen(QStringLiteral("homeAssetsSettingsScreen")) != nullptr; }));
    EXPECT_EQ(host->navigator()->routes().back()->name(), QStringLiteral("HomeAssetsSettingsScreen"));
    host->navigator()->pop();
    spinFor(10ms);
    click(tabRow(QStringLiteral("Security Center")));
    SecurityCenterScreen* center = nullptr;
    // Being visible is not enough here. The snapshot is read right after this wait, so the center
    // must have reached its content view first.
    ASSERT_TRUE(spinUntil([&] {
        center = qobject_cast<SecurityCenterScreen*>(shownScreen(QStringLiteral("securityCenterScreen")));
        return center && center->view() == SecurityCenterScreen::View::content;
    }));
    EXPECT_EQ(center->snapshot()->autoLockMinutes, wallet->autoLockMinutes());
    click(center->findChild<QWidget*>(QStringLiteral("securityActionControls")));
    ASSERT_TRUE(spinUntil([&] { return shownScreen(QStringLiteral("securitySettingsScreen")) != nullptr; }));
}

// The page is opened before there is a wallet, so the cards that follow also prove that it redraws
// on a change of wallet state. Copying and renaming are then checked against the clipboard and the
// stored labels.
TEST_F(SettingsScreensTest, WalletsShowCopyAndRenameAccounts)
{
    registerSettingsScreens(ScreenRegistry::instance(), *graph);
    auto* screen = open<WalletsSettingsScreen>(ScreenRegistry::instance().walletsSettingsScreen);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("activeAddress"))->text(), QStringLiteral("--"));
    EXPECT_FALSE(find(QStringLiteral("copyActiveAddress"))->isEnabled());
    // The card is in the widget tree even while the vault works normally, and is only hidden, so
    // find() returns it here and the check is on its visibility.
    EXPECT_FALSE(find(QStringLiteral("volatileVaultCard"))->isVisible());

    makeHdWallet({kFirst, kSecond, kThird}, true);
    ASSERT_TRUE(spinUntil([&] { return screen->findChildren<QWidget*>(QStringLiteral("accountCard")).size() == 3; }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("activeAddress"))->text(), kFirst);
    EXPECT_EQ(shownTexts(screen, QStringLiteral("accountTitle")),
              (QStringList{QStringLiteral("Account 1"), QStringLiteral("Account 2"), QStringLiteral("Account 3")}));
    EXPECT_EQ(shownTexts(screen, QStringLiteral("accountSubtitle")).value(2), QStringLiteral("0xAbCdEf...CDEF01"));
    // makeHdWallet() made index 0 the active account, so exactly one of the three cards may carry
    // the check mark.
    EXPECT_EQ(screen->findChildren<QWidget*>(QStringLiteral("currentAccountCheck")).size(), 1);
    pictures(QStringLiteral("wallets_settings"));

    // The copy goes through the self-clearing clipboard and is wiped after 60 s.
    click(find(QStringLiteral("copyActiveAddress")));
    ASSERT_TRUE(spinUntil([&] { return !clipboard->history.isEmpty(); }));
    EXPECT_EQ(clipboard->history.last(), kFirst);
    EXPECT_TRUE(clipboard->sensitive.last());
    ASSERT_TRUE(spinUntil([&] { return snackText() == QStringLiteral("Address copied. Clipboard will be cleared in 60s."); }));
    // The test clock moves, not real time. At 59 s the address must still be there, and the spin
    // gives a timer that is due too early its chance to fire. The further 1,000 ms reach the full
    // 60 s.
    clock->advance(59'000);
    spinFor(20ms);
    EXPECT_EQ(clipboard->text(), kFirst);
    clock->advance(1'000);
    ASSERT_TRUE(spinUntil([&] { return clipboard->text().isEmpty(); }));

    // Saving the prefilled default keeps it as the account's own label.
    QList<QWidget*> renames = screen->findChildren<QWidget*>(QStringLiteral("renameAccount"));
    ASSERT_EQ(renames.size(), 3);
    click(renames[2]);
    ASSERT_TRUE(spinUntil([&] { return find<QLineEdit>(QStringLiteral("renameField")) != nullptr; }));
    auto* field = find<QLineEdit>(QStringLiteral("renameField"));
    EXPECT_EQ(field->text(), QStringLiteral("Account 3"));
    EXPECT_EQ(field->maxLength(), 32);
    EXPECT_TRUE(spinUntil([&] { return field->hasFocus(); }));
    click(find(QStringLiteral("renameSave")));
    // Labels are keyed by the account index, which starts at 0, so "Account 3" is stored under 2.
    // The wait is on the stored label because the card would read "Account 3" with or without one.
    ASSERT_TRUE(spinUntil([&] { return wallet->accountLabels().value(2) == QStringLiteral("Account 3"); }));

    // A label, then blanks through Enter: the label goes and the card reads "Account 2" again.
    auto rename = [&](int index, const QString& text) {
        click(screen->findChildren<QWidget*>(QStringLiteral("renameAccount"))[index]);
        ASSERT_TRUE(spinUntil([&] { return find<QLineEdit>(QStringLiteral("renameField")) != nullptr; }));
        QLineEdit* edit = find<QLineEdit>(QStringLiteral("renameField"));
        // The field opens with the present title in it. Selecting everything makes the typed text
        // replace that title instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        // The sheet has to close before the next call, which would otherwise find this sheet's
        // field and type into it.
        ASSERT_TRUE(spinUntil([&] { return overlay() == nullptr; }));
        spinFor(10ms);
    };
    rename(1, QStringLiteral("Savings"));
    ASSERT_TRUE(spinUntil([&] { return shownTexts(screen, QStringLiteral("accountTitle")).value(1) == QStringLiteral("Savings"); }));
    rename(1, QStringLiteral("   "));
    ASSERT_TRUE(spinUntil([&] { return shownTexts(screen, QStringLiteral("accountTitle")).value(1) == QStringLiteral("Account 2"); }));
    // Three blanks count as no label: the entry is removed from the map and not kept as an empty
    // or blank string.
    EXPECT_FALSE(wallet->accountLabels().contains(1));

    // Cancel stores nothing.
    click(screen->findChildren<QWidget*>(QStringLiteral("renameAccount"))[0]);
    ASSERT_TRUE(spinUntil([&] { return find<QLineEdit>(QStringLiteral("renameField")) != nullptr; }));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("renameField")), QStringLiteral("Ignored"));
    click(find(QStringLiteral("renameCancel")));
    ASSERT_TRUE(spinUntil([&] { return overlay() == nullptr; }));
    EXPECT_FALSE(wallet->accountLabels().contains(0));
}

// One failed read of the secure store must switch the vault to memory for good, and both the
// wallets page and the security page must say so.
TEST_F(SettingsScreensTest, AVaultWithoutSecureStorageIsShownAsSessionOnly)
{
    registerSettingsScreens(ScreenRegistry::instance(), *graph);
    makeHdWallet({kFirst}, true);
    // The secure store refuses a read: the wallet's vault answers from memory from then on.
    // Whether that read reports the refusal or answers with nothing is the vault's own affair.
    secureStore->failReads = true;
    WalletProviderLifecycleTestAccess access{*wallet};
    try {
        const std::optional<SecretBytes> secret = await(access.vault().loadMnemonic());
        EXPECT_FALSE(secret.has_value());
    } catch (...) {
    }
    // The store works again from here, yet the vault must still report volatile mode: one refusal
    // is enough, and a store that recovers does not undo it.
    secureStore->failReads = false;
    ASSERT_TRUE(wallet->isVaultInVolatileMode());

    auto* wallets = open<WalletsSettingsScreen>(ScreenRegistry::instance().walletsSettingsScreen);
    ASSERT_NE(wallets, nullptr);
    EXPECT_TRUE(find(QStringLiteral("volatileVaultCard"))->isVisible());
    EXPECT_TRUE(shownTexts(wallets).contains(QStringLiteral("Secure storage unavailable")));
    pictures(QStringLiteral("wallets_settings_volatile_vault"));

    auto* security = open<SecuritySettingsScreen>(ScreenRegistry::instance().securitySettingsScreen);
    ASSERT_NE(security, nullptr);
    EXPECT_TRUE(shownTexts(security).contains(QStringLiteral("Session only \u00B7 Not persisted")));
    click(row(security, QStringLiteral("Vault security")));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("vaultSecurityDialog")) != nullptr; }));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("vaultDialogText"))->text().startsWith(QStringLiteral("This device/platform does not")));
    click(find(QStringLiteral("vaultDialogOk")));
    EXPECT_TRUE(spinUntil([&] { return overlay() == nullptr; }));
}

// Holds the switches and the wallet's spotlight set against each other in both directions,
// including an emptied set, a notification without a change and a failed write.
TEST_F(SettingsScreensTest, SpotlightSwitchesFollowTheSetAndAnEmptiedSetComesBack)
{
    registerSettingsScreens(ScreenRegistry::instance(), *graph);
    auto* screen = open<HomeAssetsSettingsScreen>(ScreenRegistry::instance().homeAssetsSettingsScreen);
    ASSERT_NE(screen, nullptr);
    // Collected in the order of spotlightItems(), so the comparison checks the order of the items
    // as well as which ones start switched on.
    QStringList on;
    for (const auto& item : HomeAssetsSettingsScreen::spotlightItems())
        if (screen->switchFor(item.symbol)->isChecked()) on.append(item.symbol);
    EXPECT_EQ(on, (QStringList{QStringLiteral("BTC"), QStringLiteral("ETH"), QStringLiteral("SOL")}));
    EXPECT_EQ(shownTexts(screen, QStringLiteral("spotlightName")).value(5), QStringLiteral("Tether USD"));
    pictures(QStringLiteral("home_assets_settings"));

    click(screen->switchFor(QStringLiteral("USDC")));
    // Waiting for wallet state between the two clicks makes sure that the second one turns USDC
    // off from a set that already holds it.
    ASSERT_TRUE(spinUntil([&] { return wallet->homeSpotlightSymbols().contains(QStringLiteral("USDC")); }));
    click(screen->switchFor(QStringLiteral("USDC")));
    ASSERT_TRUE(spinUntil([&] { return !wallet->homeSpotlightSymbols().contains(QStringLiteral("USDC")); }));

    // Every item that is on turned off: wallet state brings BTC, ETH and SOL back, and so do the switches.
    for (const QString& symbol : {QStringLiteral("BTC"), QStringLiteral("ETH"), QStringLiteral("SOL")}) click(screen->switchFor(symbol));
    ASSERT_TRUE(spinUntil([&] { return wallet->homeSpotlightSymbols().size() == 3; }));
    EXPECT_EQ(wallet->homeSpotlightSymbols(), (QStringList{QStringLiteral("BTC"), QStringLiteral("ETH"), QStringLiteral("SOL")}));
    // The stored set and the switches are waited for separately. SOL was the last one clicked off,
    // so its switch has to be turned back on by the redraw that follows the refilled set.
    ASSERT_TRUE(spinUntil([&] { return screen->switchFor(QStringLiteral("SOL"))->isChecked(); }));
    EXPECT_TRUE(screen->switchFor(QStringLiteral("BTC"))->isChecked());
    EXPECT_TRUE(screen->switchFor(QStringLiteral("ETH"))->isChecked());

    // A change of wallet state that leaves the set alone draws nothing again.
    const int redraws = screen->redraws();
    WalletProviderTestAccess{*wallet}.notifyNow();
    spinFor(10ms);
    EXPECT_EQ(screen->redraws(), redraws);

    // A store that refuses the write: the switch goes back to what the set holds.
    prefs->failWrites = true;
    click(screen->switchFor(QStringLiteral("TRX")));
    ASSERT_TRUE(spinUntil([&] { return !screen->switchFor(QStringLiteral("TRX"))->isChecked(); }));
    prefs->failWrites = false;
}

// Starts from an HD wallet without a confirmed backup and walks through the rows: fixed switches,
// the auto-lock sheet behind device authentication, and the backup row in its three states.
TEST_F(SettingsScreensTest, SecurityScreenShowsItsSettingsAndAsksBeforeTheAutoLockSheet)
{
    ScreenRegistry& registry = ScreenRegistry::instance();
    registerSettingsScreens(registry, *graph);
    makeHdWallet({kFirst}, false);
    auto* screen = open<SecuritySettingsScreen>(registry.securitySettingsScreen);
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(qobject_cast<SecureScreen*>(screen->parentWidget()), nullptr);
    EXPECT_TRUE(shownTexts(screen).contains(QStringLiteral("Lock after 15 minute(s)")));
    EXPECT_TRUE(shownTexts(screen).contains(QStringLiteral("AES-256 \u00B7 Secure Storage")));
    EXPECT_TRUE(shownTexts(screen).contains(QStringLiteral("Not confirmed")));
    QWidget* bar = screen->findChild<QWidget*>(QStringLiteral("securityTitleBar"));
    ASSERT_NE(bar, nullptr);
    // Compares the colour that covers most of the bar in the drawn picture, so the title text on
    // it does not matter. A distance below 6 leaves room for small differences in rendering.
    EXPECT_LT(colourDistance(dominantColour(host->grab().toImage(), rectIn(bar, host.get())),
                             QColor::fromRgba(SecuritySettingsScreen::kTitleBarColor)),
              6);
    pictures(QStringLiteral("security_settings"));

    // Neither switch reacts to a click.
    for (WalletSwitch* toggle : screen->findChildren<WalletSwitch*>(QStringLiteral("securitySwitch"))) {
        const bool before = toggle->isChecked();
        click(toggle);
        EXPECT_EQ(toggle->isChecked(), before) << toggle->accessibleName().toStdString();
    }
    EXPECT_FALSE(wallet->biometricProtectionEnabled());
    EXPECT_FALSE(wallet->lockOnBackground());

    // A refused prompt shows its text and opens nothing.
    localAuth->queue(Answer::rejection);
    click(row(screen, QStringLiteral("Auto-lock timer")));
    ASSERT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Authentication required to change this setting")); }));
    EXPECT_EQ(localAuth->reasons.last(), QStringLiteral("Authenticate to change auto-lock settings"));
    EXPECT_EQ(find(QStringLiteral("autoLockSheet")), nullptr);

    // Choosing 60: the row reads it, and the next sheet checks it.
    QString lastChecked;
    // Opens the sheet with an accepted prompt, then picks `minutes`, or dismisses it with Escape
    // when there is none. `lastChecked` is read before the pick, so it holds the value the sheet
    // opened with: after chooseFromSheet(60) it is still "15 minute(s)".
    auto chooseFromSheet = [&](std::optional<int> minutes) {
        localAuth->queue(Answer::success);
        click(row(screen, QStringLiteral("Auto-lock timer")));
        ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("autoLockSheet")) != nullptr; }));
        QStringList choices;
        QString checked;
        for (QWidget* w : find(QStringLiteral("autoLockSheet"))->findChildren<QWidget*>(QStringLiteral("autoLockChoice"))) {
            choices.append(w->accessibleName());
            // The check widget is found only inside the choice now in force, so its presence is
            // what marks that choice.
            if (w->findChild<QWidget*>(QStringLiteral("autoLockChoiceCheck"))) checked = w->accessibleName();
        }
        EXPECT_EQ(choices.size(), 7);
        EXPECT_EQ(choices.first(), QStringLiteral("1 minute(s)"));
        EXPECT_EQ(choices.last(), QStringLiteral("60 minute(s)"));
        lastChecked = checked;
        if (!minutes) {
            QTest::keyClick(overlay(), Qt::Key_Escape);
        } else {
            for (QWidget* w : find(QStringLiteral("autoLockSheet"))->findChildren<QWidget*>(QStringLiteral("autoLockChoice")))
                if (w->accessibleName() == QString::number(*minutes) + QStringLiteral(" minute(s)")) click(w);
        }
        ASSERT_TRUE(spinUntil([&] { return overlay() == nullptr; }));
    };
    chooseFromSheet(60);
    EXPECT_EQ(lastChecked, QStringLiteral("15 minute(s)"));
    ASSERT_TRUE(spinUntil([&] { return shownTexts(screen).contains(QStringLiteral("Lock after 60 minute(s)")); }));
    EXPECT_EQ(prefs->getInt(QStringLiteral("wallet.auto_lock_minutes")), 60);
    chooseFromSheet(std::nullopt);
    EXPECT_EQ(lastChecked, QStringLiteral("60 minute(s)"));
    EXPECT_EQ(wallet->autoLockMinutes(), 60) << "dismissing the sheet changes nothing";

    // The backup row of a wallet that owes its backup opens the recovery screen.
    click(find(QStringLiteral("seedBackupNow")));
    ASSERT_TRUE(spinUntil([&] { return host->navigator()->routes().back()->name() == registry.backupRecoveryScreen.name(); }));
    host->navigator()->pop();
    ASSERT_TRUE(spinUntil([&] { return host->navigator()->routes().back()->name() == registry.securitySettingsScreen.name(); }));
    spinFor(10ms);

    // Confirmed, then a private-key wallet, whose row does nothing.
    WalletProviderTestAccess access{*wallet};
    access.setBackupConfirmed(true);
    access.notifyNow();
    // The list is searched for a whole entry, so the earlier "Not confirmed" text cannot satisfy
    // this wait.
    ASSERT_TRUE(spinUntil([&] { return shownTexts(screen).contains(QStringLiteral("Confirmed")); }));
    EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("seedBackupConfirmed")), nullptr);
    access.setHdWallet(false);
    access.notifyNow();
    ASSERT_TRUE(spinUntil([&] { return shownTexts(screen).contains(QStringLiteral("Private-key wallet (seed flow unavailable)")); }));
    const int depth = host->navigator()->depth();
    QWidget* backupRow = nullptr;
    for (QWidget* w : screen->findChildren<QWidget*>(QStringLiteral("securityRow")))
        if (w->accessibleName() == QStringLiteral("Seed backup status") && w->isVisible()) backupRow = w;
    click(backupRow);
    // Nothing is expected to happen, so there is no condition to wait for. A fixed spin gives a
    // wrongly pushed page time to show up in the depth.
    spinFor(30ms);
    EXPECT_EQ(host->navigator()->depth(), depth);
}

// Takes a PIN through its whole life in the sheet and checks each stage in the service, the
// preferences and the secure store. The steps build on one another: the lock row needs the PIN set
// before it, and the change needs to know the earlier digits.
TEST_F(SettingsScreensTest, APinIsSetChangedAndRemovedThroughTheScreenAndTheLockRowsAct)
{
    // The service instance and the round count are static and outlive a test, so this one starts
    // from a fresh instance and puts both back at its end. The count set here must appear again in
    // the stored hash.
    AppLockService::resetInstanceForTests();
    AppLockService::pinHashRounds = 10'000;
    ScreenRegistry& registry = ScreenRegistry::instance();
    registerSettingsScreens(registry, *graph);
    makeHdWallet({kFirst}, true);
    auto* screen = open<SecuritySettingsScreen>(registry.securitySettingsScreen);
    ASSERT_NE(screen, nullptr);
    AppLockService& appLock = AppLockService::instance();
    const QString pinHashKey = QStringLiteral("app_lock.pin_hash");
    auto typeInto = [&](const char* name, const QString& digits) {
        auto* edit = find<QLineEdit>(QLatin1String(name));
        ASSERT_NE(edit, nullptr) << name;
        // A refused save leaves the sheet open with its entries, so the field is emptied first.
        // Typing key by key sends the text through the field's own input rules, which is how
        // "12a3" ends up as "123".
        edit->clear();
        QTest::keyClicks(edit, digits);
    };
    auto lockRow = [&] {
        for (WalletSwitch* toggle : screen->findChildren<WalletSwitch*>(QStringLiteral("securitySwitch")))
            if (toggle->accessibleName() == QStringLiteral("Lock on background") && toggle->isVisible()) return toggle;
        // The cast gives both returns the same pointer type, which the lambda needs to deduce its
        // result.
        return static_cast<WalletSwitch*>(nullptr);
    };

    // Without a PIN: the screen says nothing locks, and the lock row takes no input.
    EXPECT_FALSE(shownTexts(screen, QStringLiteral("securityNoPinNotice")).isEmpty());
    ASSERT_NE(lockRow(), nullptr);
    EXPECT_FALSE(lockRow()->isEnabled());
    appLock.lock();
    EXPECT_FALSE(appLock.isLocked()) << "nothing to lock with";

    // Set: two different entries are refused; the same six digits set it.
    click(row(screen, QStringLiteral("Set PIN")));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("pinSheet")) != nullptr; }));
    // The field for the current PIN is absent while there is none to ask for. The change sheet
    // further down is recognised by having it.
    EXPECT_EQ(find(QStringLiteral("pinOld")), nullptr);
    typeInto("pinNew", QStringLiteral("123456"));
    typeInto("pinRepeat", QStringLiteral("654321"));
    click(find(QStringLiteral("pinSave")));
    ASSERT_TRUE(spinUntil([&] { return find<QLabel>(QStringLiteral("pinSheetError"))->isVisible(); }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("pinSheetError"))->text(), QStringLiteral("The PINs do not match"));
    typeInto("pinNew", QStringLiteral("12a3"));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("pinNew"))->text(), QStringLiteral("123")) << "digits only";
    typeInto("pinRepeat", QStringLiteral("123"));
    click(find(QStringLiteral("pinSave")));
    // The error label is already visible from the mismatch, so this wait has to compare the text.
    // Both entries are "123" and match, which leaves the format as the only ground for refusal.
    ASSERT_TRUE(spinUntil([&] { return find<QLabel>(QStringLiteral("pinSheetError"))->text() == AppLockService::kPinFormatError; }));
    EXPECT_FALSE(appLock.hasPin());
    typeInto("pinNew", QStringLiteral("123456"));
    typeInto("pinRepeat", QStringLiteral("123456"));
    click(find(QStringLiteral("pinSave")));
    ASSERT_TRUE(spinUntil([&] { return overlay() == nullptr; }));
    EXPECT_EQ(prefs->getBool(QStringLiteral("app_lock.has_pin")), true);
    const QString firstHash = secureStore->items().value(pinHashKey);
    EXPECT_TRUE(firstHash.startsWith(QLatin1String("pbkdf2-sha256$10000$"))) << firstHash.toStdString();
    EXPECT_FALSE(firstHash.contains(QLatin1String("123456")));
    EXPECT_FALSE(prefs->getString(pinHashKey).has_value()) << "the hash never reaches the preferences";
    ASSERT_TRUE(spinUntil([&] { return row(screen, QStringLiteral("Change PIN")) != nullptr; }));
    EXPECT_TRUE(shownTexts(screen, QStringLiteral("securityNoPinNotice")).isEmpty());

    // The same PIN set again gets another salt.
    EXPECT_NE(await(AppLockService::instance().changePin(QStringLiteral("123456"), QStringLiteral("123456"))), false);
    EXPECT_NE(secureStore->items().value(pinHashKey), firstHash);

    // Lock on background now acts: on stores "immediately", off five minutes.
    ASSERT_TRUE(lockRow()->isEnabled());
    click(lockRow());
    ASSERT_TRUE(spinUntil([&] { return appLock.autoLockInterval() == AppAutoLockInterval::immediately; }));
    EXPECT_EQ(prefs->getInt(QStringLiteral("app_lock.auto_lock_interval")), 0);
    // The switch must show "on" before it is clicked again, so that the second click means "off".
    // The row is looked up anew on each try and checked for null, as it may be missing during a
    // redraw.
    ASSERT_TRUE(spinUntil([&] { return lockRow() && lockRow()->isChecked(); }));
    click(lockRow());
    ASSERT_TRUE(spinUntil([&] { return appLock.autoLockInterval() == AppAutoLockInterval::fiveMinutes; }));
    // The stored number stands for the interval and is not a count of minutes: immediately is 0
    // and five minutes is 2. The wallet's own auto-lock key, by contrast, stores the minutes
    // themselves.
    EXPECT_EQ(prefs->getInt(QStringLiteral("app_lock.auto_lock_interval")), 2);

    // Change: a wrong current PIN is refused and counted; the right one replaces the hash.
    click(row(screen, QStringLiteral("Change PIN")));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("pinOld")) != nullptr; }));
    typeInto("pinOld", QStringLiteral("000000"));
    typeInto("pinNew", QStringLiteral("246802"));
    typeInto("pinRepeat", QStringLiteral("246802"));
    click(find(QStringLiteral("pinSave")));
    ASSERT_TRUE(spinUntil([&] { return find<QLabel>(QStringLiteral("pinSheetError"))->text() == QStringLiteral("Wrong PIN"); }));
    EXPECT_EQ(appLock.failedAttempts(), 1);
    // Only the current PIN is typed again. The two new entries are still in the sheet after the
    // refusal, and the save that follows succeeds with them.
    typeInto("pinOld", QStringLiteral("123456"));
    click(find(QStringLiteral("pinSave")));
    ASSERT_TRUE(spinUntil([&] { return overlay() == nullptr; }));
    // A correct current PIN sets the count of failed attempts back to zero.
    EXPECT_EQ(appLock.failedAttempts(), 0);
    appLock.lock();
    ASSERT_TRUE(appLock.isLocked());
    // The change must replace the PIN and not add a second one: the old digits no longer unlock,
    // and the new ones do.
    EXPECT_FALSE(await(appLock.unlock(QStringLiteral("123456"))));
    EXPECT_TRUE(await(appLock.unlock(QStringLiteral("246802"))));

    // Remove: a refused device prompt keeps the PIN; an accepted one removes flag and hash.
    localAuth->queue(Answer::rejection);
    click(row(screen, QStringLiteral("Remove PIN")));
    ASSERT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Authentication required to change this setting")); }));
    EXPECT_TRUE(appLock.hasPin());
    localAuth->queue(Answer::success);
    click(row(screen, QStringLiteral("Remove PIN")));
    ASSERT_TRUE(spinUntil([&] { return !appLock.hasPin(); }));
    EXPECT_EQ(prefs->getBool(QStringLiteral("app_lock.has_pin")), false);
    // The hash sits in the secure store, apart from the flag in the preferences, so its removal
    // gets a wait of its own.
    ASSERT_TRUE(spinUntil([&] { return !secureStore->items().contains(pinHashKey); }));
    ASSERT_TRUE(spinUntil([&] { return row(screen, QStringLiteral("Set PIN")) != nullptr; }));
    AppLockService::pinHashRounds = AppLockService::defaultPinHashRounds;
    AppLockService::resetInstanceForTests();
}

} // namespace
} // namespace corvane::test
