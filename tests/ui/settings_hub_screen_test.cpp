// The settings hub over real wallet state: what it draws, where its rows lead, the settings it
// edits in place, the watch-only import and the wallet removal, through the widgets.
#include "features/analytics/portfolio_analytics_screen.h"
#include "features/approvals/token_approval_manager_screen.h"
#include "features/bitcoin/bitcoin_wallet_screen.h"
#include "features/bridge/bridge_screen.h"
#include "features/contacts/contacts_screen.h"
#include "features/nft/nft_screen.h"
#include "features/notifications/notifications_screen.h"
#include "features/onramp/buy_crypto_screen.h"
#include "features/premium/screens/notification_preferences_screen.h"
#include "features/premium/screens/tax_reports_screen.h"
#include "features/referral/referral_screen.h"
#include "features/settings/about_settings_screen.h"
#include "features/settings/backup_recovery_screen.h"
#include "features/settings/backup_sync_screen.h"
#include "features/settings/connected_dapps_screen.h"
#include "features/settings/home_assets_settings_screen.h"
#include "features/settings/networks_settings_screen.h"
#include "features/settings/price_alerts_screen.h"
#include "features/settings/security_center_screen.h"
#include "features/settings/security_settings_screen.h"
#include "features/settings/settings_screen.h"
#include "features/settings/settings_screens_registration.h"
#include "features/settings/wallets_settings_screen.h"
#include "features/solana/solana_staking_screen.h"
#include "features/solana/solana_wallet_screen.h"
#include "features/sui/sui_wallet_screen.h"
#include "features/support/support_screen.h"
#include "features/token/token_management_screen.h"
#include "features/tron/tron_wallet_screen.h"
#include "ui_kit/failed_view_fallback.h"
#include "ui_kit/secure_screen.h"
#include "core/config/deployment_settings.h"
#include "features/redesign/shell_tab_widgets.h"
#include "core/notifications/notification_center_service.h"
#include "core/security/secure_clipboard_service.h"
#include "core/vault_service.h"
#include "features/security/app_lock_service.h"
#include "state/app_config_provider.h"
#include "state/notification_provider.h"
#include "ui_kit/components/wallet_switch.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/user_facing_error.h"

#include "support/drawn_layout_check.h"
#include "ui/home_shell_fixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace corvane::test {
namespace {

const QString kPhrase = QStringLiteral("test test test test test test test test test test test junk");

/// The browser's stand-in: the real one needs the web engine.
class BrowserStandIn : public QLabel {
public:
    // The class has no Q_OBJECT macro, so it is recognised with dynamic_cast, and its meta-object
    // still reports the class name QLabel.
    BrowserStandIn() : QLabel(QStringLiteral("browser")) {}
};

/// What a page must be: the screen itself, not a page of that route's name.
using PageCheck = std::function<bool(QWidget* page)>;

/// The page is the screen `T`, or the screen-capture guard around one.
template <typename T>
PageCheck isScreen()
{
    // Unwrapping the guard first lets one check serve both guarded and plain pages. A null page or
    // an empty guard gives false, because dynamic_cast of a null pointer yields null.
    return [](QWidget* page) {
        if (auto* guard = qobject_cast<SecureScreen*>(page)) page = guard->child();
        return dynamic_cast<T*>(page) != nullptr;
    };
}

// Names what a page really holds, for failure messages and for the test that expects the fallback
// page.
QString describe(QWidget* page)
{
    if (!page) return QStringLiteral("no page");
    // Both lookups are needed: findChild searches only descendants, so a page that is itself the
    // fallback view is caught by the cast. This runs before the guard is unwrapped, so a fallback
    // inside a guard is found as a descendant.
    if (page->findChild<FailedViewFallback*>() || qobject_cast<FailedViewFallback*>(page)) return QStringLiteral("the fallback page");
    if (auto* guard = qobject_cast<SecureScreen*>(page); guard && guard->child()) page = guard->child();
    return QString::fromLatin1(page->metaObject()->className());
}

// Adds hub-specific helpers to the home shell fixture. The helpers that go through the host or the
// hub need openHub() to have run first; only hub() itself copes with a missing host.
class SettingsHubTest : public HomeShellTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the registration below dereferences the graph.
        HomeShellTest::SetUp();
        ScreenRegistry& registry = ScreenRegistry::instance();
        registerSettingsScreens(registry, *graph);
        // Each browser open is recorded instead of performed, so a test can compare the URL and
        // chain the hub passed on.
        registry.browserScreen.registerScreen([this](QString url, std::optional<QString> address, qint64 chainId) -> QWidget* {
            browserOpens.append({url, address, chainId});
            return new QLabel(QStringLiteral("browser"));
        });
        // Removing a wallet leads to onboarding, so this route needs a page that can be built
        // here.
        registry.onboardScreen.registerScreen([] {
            auto* w = new QLabel(QStringLiteral("onboard"));
            w->setObjectName(QStringLiteral("onboardStandIn"));
            return w;
        });
    }
    void TearDown() override
    {
        // These three settings are static and would outlive the test. Clearing them here keeps a
        // fallback page or a deployment override set by one test from reaching the next.
        Route::setFallbackPageBuilder({});
        DeploymentSettings::overrideForTesting(std::nullopt);
        SecureClipboardService::resetForTests();
        HomeShellTest::TearDown();
    }

    // Builds a fresh host and pushes the hub as its first route, so the hub sits at depth 1.
    // popToHub() and the depth check after a wallet removal rely on that.
    SettingsScreen* openHub(QSize size = {900, 1000})
    {
        host = std::make_unique<OverlayHost>();
        // With overlay and navigator animations both off, pages and dialogs need not run through a
        // transition before a test clicks on them.
        host->setAnimationsEnabled(false);
        host->navigator()->setAnimationsEnabled(false);
        host->resize(size);
        host->show();
        // Messages are collected as they appear, because the snack bar exposes only its current
        // one. The list is not cleared between calls within a test.
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        const ScreenEntry<>& entry = ScreenRegistry::instance().settingsScreen;
        // The route takes both its page and its name from the registry entry, and topRoute() later
        // compares that name with "SettingsScreen".
        host->navigator()->push(new WalletPageRoute(entry.pageBuilder(), entry.name()));
        // EXPECT is used because gtest's ASSERT macros need a function returning void. If the hub
        // never appears, the test is marked failed and the caller receives null.
        EXPECT_TRUE(spinUntil([&] { return hub() != nullptr; }));
        spinFor(10ms);
        return hub();
    }
    // Looks the hub up afresh on each call instead of caching a pointer, so the result is null
    // before openHub() and after the host is reset.
    SettingsScreen* hub() const { return host ? host->findChild<SettingsScreen*>() : nullptr; }

    /// Every landed screen as the program registers it, the browser's stand-in and the
    /// fallback page the program shows for a screen that cannot be built.
    void registerAsTheProgramDoes()
    {
        ScreenRegistry& registry = ScreenRegistry::instance();
        registerLandedScreens(registry, *graph);
        registry.browserScreen.registerScreen([this](QString url, std::optional<QString> address, qint64 chainId) -> QWidget* {
            browserOpens.append({url, address, chainId});
            return new BrowserStandIn;
        });
        // The builder is static state shared by all routes; TearDown() clears it.
        Route::setFallbackPageBuilder([]() -> QWidget* { return FailedViewFallback::page(); });
    }
    QWidget* topPage() const
    {
        // The current route can be null when nothing is on the navigator, and callers then get a
        // null page, which the page checks report as a failure.
        Route* route = host->navigator()->currentRoute();
        return route ? route->page() : nullptr;
    }
    /// Taps `row` and checks that it pushed a page and that the page is the screen `check`
    /// wants; a page carrying the right route name with something else in it fails.
    ::testing::AssertionResult opens(QWidget* row, const PageCheck& check)
    {
        if (!row) return ::testing::AssertionFailure() << "no row";
        // The depth is read before the click, so a push is recognised by growth. With the hub at
        // depth 1, the wait ends once the depth reaches 2.
        const int depth = host->navigator()->depth();
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        if (!spinUntil([&] { return host->navigator()->depth() > depth; }))
            return ::testing::AssertionFailure() << "nothing was pushed";
        // A short spin after the push lets pending events run before the page is inspected.
        spinFor(15ms);
        // The failure text gives both the route name and the actual content, since the two can
        // disagree when a screen falls back.
        if (!check(topPage()))
            return ::testing::AssertionFailure() << topRoute().toStdString() << " showed " << describe(topPage()).toStdString();
        return ::testing::AssertionSuccess();
    }
    /// The visible back control of the top page.
    QAbstractButton* backControl() const
    {
        QWidget* page = topPage();
        if (!page) return nullptr;
        // Matches on the accessible name and skips hidden buttons, so a back control that exists
        // but cannot be seen counts as absent.
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
            if (b->accessibleName() == QLatin1String("Back") && b->isVisible()) return b;
        return nullptr;
    }

    // Returns the name of the last route on the stack, or an empty string when there is none, so a
    // comparison with a screen name simply fails.
    QString topRoute() const
    {
        const auto& routes = host->navigator()->routes();
        return routes.empty() ? QString() : routes.back()->name();
    }
    Overlay* dialog() const
    {
        // The last open overlay is taken as the dialog. Null means nothing is open, which tests
        // use to confirm that a dialog has closed.
        const auto open = host->overlays();
        return open.empty() ? nullptr : open.back();
    }
    QString snackText() const
    {
        SnackBarView* view = host->snackBars()->current();
        return view ? view->message() : QString();
    }

    void click(QWidget* w)
    {
        // A null widget fails the test here, but ASSERT returns only from this helper, so the
        // calling test carries on with its next statement.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        spinFor(15ms);
    }
    /// The hub's tappable rows titled `title`.
    QList<QWidget*> rows(const QString& title) const
    {
        // Several rows may share a title, so all visible matches are returned. Callers that want
        // one use value(0), which yields null on an empty list and makes click() or opens() report
        // the missing row.
        QList<QWidget*> out;
        for (QWidget* w : hub()->findChildren<QWidget*>(QStringLiteral("settingsRow")))
            if (w->accessibleName() == title && w->isVisible()) out.append(w);
        return out;
    }
    /// The titles of a section's rows, in order.
    QStringList sectionRows(const QString& section) const
    {
        QStringList out;
        QWidget* card = hub()->findChild<QWidget*>(QStringLiteral("hubSection_") + section);
        // The marker text separates a missing card from a card without rows. Both would otherwise
        // be an empty list, and the feature flag test expects exactly an empty Explore card.
        if (!card) return {QStringLiteral("<no section>")};
        for (QLabel* l : card->findChildren<QLabel*>(QStringLiteral("settingsRowTitle")))
            if (l->isVisible()) out.append(l->text());
        return out;
    }
    QStringList visibleTexts() const
    {
        QStringList out;
        // A label can be visible to Qt and still be squeezed to zero width or height, so the size
        // is checked too.
        for (QLabel* l : hub()->findChildren<QLabel*>())
            if (l->isVisible() && l->width() > 0 && l->height() > 0) out.append(l->text());
        return out;
    }
    void popToHub()
    {
        while (host->navigator()->depth() > 1) host->navigator()->pop();
        // When the page's own back button has already closed it, the loop above has nothing to pop
        // and this only confirms that the hub is on top.
        EXPECT_TRUE(spinUntil([&] { return topRoute() == QStringLiteral("SettingsScreen"); }));
        spinFor(5ms);
    }
    // Presses the button with this object name in the topmost dialog. A missing dialog or an
    // unknown name fails the test instead of being ignored.
    void answer(const QString& button)
    {
        Overlay* d = dialog();
        ASSERT_NE(d, nullptr);
        click(d->findChild<QWidget*>(button));
        spinFor(20ms);
    }
    void typeWatch(const QString& text)
    {
        Overlay* d = dialog();
        ASSERT_NE(d, nullptr);
        auto* field = d->findChild<QLineEdit*>(QStringLiteral("watchField"));
        ASSERT_NE(field, nullptr);
        // Selecting everything makes the typed text replace what an earlier attempt left in the
        // field instead of being appended to it.
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    /// A wallet from a recovery phrase whose backup is not confirmed.
    void makeUnbackedHdWallet()
    {
        // Sets the wallet's fields directly through the test access, so no real phrase or key is
        // created. Listeners are told once, after all fields are set, so they do not see a
        // half-built wallet.
        WalletProviderTestAccess access{*wallet};
        access.setHdWallet(true);
        access.setWatchOnly(false);
        access.setAccounts({QStringLiteral("0x1111111111111111111111111111111111111111")});
        access.setAddress(QStringLiteral("0x1111111111111111111111111111111111111111"));
        access.setBackupConfirmed(false);
        access.notifyNow();
        // Confirms that these fields together really trigger the backup reminder, which the
        // warning texts in the tests depend on.
        ASSERT_TRUE(wallet->shouldShowBackupReminder());
    }

    // One recorded request to open the browser. The address is optional because the screen entry
    // passes it that way.
    struct BrowserOpen {
        QString url;
        std::optional<QString> address;
        qint64 chainId;
    };
    QList<BrowserOpen> browserOpens;
    QStringList notices;
};

TEST_F(SettingsHubTest, FeatureFlagsDecideTheActionExploreAndNetworkRows)
{
    for (const QString& key : {QStringLiteral("bitcoin_enabled"), QStringLiteral("bridge_enabled"), QStringLiteral("browser_enabled"),
                               QStringLiteral("buy_crypto_enabled"), QStringLiteral("nft_module_enabled"),
                               QStringLiteral("sui_enabled"), QStringLiteral("tron_enabled")}) {
        // The overrides are stored before the hub is opened, so its first build already sees the
        // features switched off.
        prefs->setBool(AppConfigProvider::kOverridePrefix + key, false);
    }
    AppConfigProvider& config = graph->appConfigProvider();
    // Waits until the provider reports a flag as off; opening the hub earlier could show rows that
    // still follow the old values.
    ASSERT_TRUE(spinUntil([&] { return !config.isFeatureEnabled(AppFeatureFlag::tron); }));
    openHub();
    // What remains are the rows these seven flags do not govern: Add Custom Token here and the two
    // Solana rows under Networks.
    EXPECT_EQ(sectionRows(QStringLiteral("Wallet Actions")), QStringList{QStringLiteral("Add Custom Token")});
    // An empty list means the card exists without rows; a missing card would give the "<no
    // section>" marker and fail.
    EXPECT_EQ(sectionRows(QStringLiteral("Explore")), QStringList{});
    QWidget* explore = hub()->findChild<QWidget*>(QStringLiteral("hubSection_Explore"));
    ASSERT_NE(explore, nullptr);
    EXPECT_TRUE(explore->isVisible());
    EXPECT_GT(explore->height(), 0) << "the card keeps its title";
    EXPECT_EQ(sectionRows(QStringLiteral("Networks")), (QStringList{QStringLiteral("Solana Wallet"), QStringLiteral("Solana Staking")}));

    // Turning the flags back on rebuilds the page with every row.
    for (const QString& key : {QStringLiteral("bridge_enabled"), QStringLiteral("buy_crypto_enabled"), QStringLiteral("browser_enabled"),
                               QStringLiteral("nft_module_enabled"), QStringLiteral("bitcoin_enabled"),
                               QStringLiteral("sui_enabled"), QStringLiteral("tron_enabled")}) {
        // Removing the override, instead of storing true, lets each flag return to the value it
        // has without one.
        prefs->remove(AppConfigProvider::kOverridePrefix + key);
    }
    await(config.refresh());
    // The page rebuilds asynchronously. The two Solana rows plus Bitcoin, Tron and Sui make five,
    // so reaching that size shows the new rows are in place.
    ASSERT_TRUE(spinUntil([&] { return sectionRows(QStringLiteral("Networks")).size() == 5; }));
    EXPECT_EQ(sectionRows(QStringLiteral("Wallet Actions")),
              (QStringList{QStringLiteral("Buy Crypto"), QStringLiteral("Bridge"), QStringLiteral("Add Custom Token")}));
    EXPECT_EQ(sectionRows(QStringLiteral("Explore")), (QStringList{QStringLiteral("NFT Gallery"), QStringLiteral("DApp Browser")}));
    EXPECT_EQ(sectionRows(QStringLiteral("Networks")),
              (QStringList{QStringLiteral("Solana Wallet"), QStringLiteral("Solana Staking"), QStringLiteral("Bitcoin Wallet"),
                           QStringLiteral("Tron Wallet"), QStringLiteral("Sui Wallet")}));
}

TEST_F(SettingsHubTest, InPlaceSettingsShowAndStoreWhatTheyShould)
{
    SettingsProvider& settings = graph->settingsProvider();
    // XAU is a stored currency that the drop-down does not offer, which sets up the check that the
    // hub shows USD without overwriting the stored value.
    await(settings.setCurrency(QStringLiteral("XAU")));
    NotificationCenterService center;
    for (int i = 0; i < 3; ++i) await(center.emitSecurityWarning(QStringLiteral("Warning %1").arg(i), QStringLiteral("Body")));
    NotificationProvider& notifications = graph->notificationProvider();
    // The warnings were emitted through a separate service object, so the provider is refreshed to
    // pick up all three before the hub draws its count.
    await(notifications.refresh());
    ASSERT_TRUE(spinUntil([&] { return notifications.unreadCount() == 3; }));
    openHub();

    auto* currency = hub()->findChild<QComboBox*>(QStringLiteral("hubCurrency"));
    ASSERT_NE(currency, nullptr);
    EXPECT_EQ(currency->count(), 39);
    EXPECT_EQ(currency->currentText(), QStringLiteral("USD"));
    EXPECT_EQ(prefs->getString(QStringLiteral("currency")), QStringLiteral("XAU")) << "showing USD stores nothing";
    // The unread count is part of the row's title, so three unread warnings give "Notification
    // Center (3)". With none unread the title has no number.
    EXPECT_EQ(rows(QStringLiteral("Notification Center (3)")).size(), 1);
    auto* language = hub()->findChild<QComboBox*>(QStringLiteral("hubLanguage"));
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->currentText(), QStringLiteral("English"));

    // The push switch cannot be toggled here.
    auto* push = hub()->findChild<WalletSwitch*>(QStringLiteral("hubPushSwitch"));
    ASSERT_NE(push, nullptr);
    // The switch is compared with its own earlier state, so the test does not depend on whether
    // push starts on or off.
    const bool pushBefore = push->isChecked();
    EXPECT_FALSE(push->isEnabled());
    click(push);
    EXPECT_EQ(push->isChecked(), pushBefore);
    EXPECT_EQ(notifications.isPushEnabled(), pushBefore);

    // A currency choice goes to the settings and to wallet state.
    const int eur = currency->findText(QStringLiteral("EUR"));
    currency->setCurrentIndex(eur);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex(), so the signal
    // is sent by hand to stand for the user picking the entry.
    Q_EMIT currency->activated(eur);
    EXPECT_TRUE(spinUntil([&] { return settings.currency() == QStringLiteral("EUR") && wallet->fiatCurrency() == QStringLiteral("EUR"); }));
    // Wallet state keeps its own copy under this key, separate from the "currency" key checked
    // above, so both have to follow the choice.
    EXPECT_EQ(prefs->getString(QStringLiteral("wallet.fiat_currency")), QStringLiteral("EUR"));

    // The fiat switch and the threshold drop-down reach the settings.
    auto* fiat = hub()->findChild<WalletSwitch*>(QStringLiteral("hubShowFiatSwitch"));
    ASSERT_NE(fiat, nullptr);
    // The check looks for a change from this value, so it holds whichever way the setting starts.
    const bool fiatBefore = settings.showFiat();
    click(fiat);
    EXPECT_TRUE(spinUntil([&] { return settings.showFiat() != fiatBefore; }));
    auto* threshold = hub()->findChild<QComboBox*>(QStringLiteral("hubThreshold"));
    ASSERT_NE(threshold, nullptr);
    const int five = threshold->findText(QStringLiteral("5.0"));
    // findText() returns -1 when there is no match, and setting that index would clear the
    // selection, so the test stops here instead.
    ASSERT_GE(five, 0);
    threshold->setCurrentIndex(five);
    Q_EMIT threshold->activated(five);
    // Exact comparison works because 5.0 has an exact binary representation.
    EXPECT_TRUE(spinUntil([&] { return settings.largeSendThresholdNative() == 5.0; }));
}

TEST_F(SettingsHubTest, WatchDialogChecksTheShapeAndTheImportReportsItsOutcome)
{
    openHub();
    click(rows(QStringLiteral("Watch Address")).value(0));
    ASSERT_NE(dialog(), nullptr);
    savePicture(*host, QStringLiteral("settings_hub_watch_dialog"));
    struct Refused {
        QString text;
        const char* why;
    };
    // The first text has 2 + 39 = 41 characters and fails on length. The second has the full 42
    // but starts with "0X", so it fails on the prefix alone.
    for (const Refused& c : {Refused{QStringLiteral("0x") + QString(39, u'a'), "41 characters"},
                             Refused{QStringLiteral("0X") + QString(40, u'a'), "an upper-case prefix"}}) {
        typeWatch(c.text);
        click(dialog()->findChild<QWidget*>(QStringLiteral("watchConfirm")));
        // A refused address must leave the dialog open so that the user can correct it.
        ASSERT_NE(dialog(), nullptr) << c.why;
        auto* error = dialog()->findChild<QLabel*>(QStringLiteral("watchError"));
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(error->isVisible()) << c.why;
        EXPECT_EQ(error->text(), QStringLiteral("Enter a valid 0x… address (42 chars)")) << c.why;
        // An edit clears it.
        QTest::keyClick(dialog()->findChild<QLineEdit*>(QStringLiteral("watchField")), Qt::Key_Backspace);
        EXPECT_FALSE(error->isVisible()) << c.why;
    }
    savePicture(*host, QStringLiteral("settings_hub_watch_dialog_error"));

    // 42 characters that are not hexadecimal pass the dialog and fail in wallet state.
    const QString notHex = QStringLiteral("0x") + QString(40, u'g');
    QString expected;
    try {
        // The same import is run directly to learn which error it raises, and the expected notice
        // is derived from that error instead of being written out here.
        await(wallet->importWatchOnlyAddress(notHex));
    } catch (...) {
        expected = UserFacingError::from(std::current_exception(), UserFacingContext::import_);
    }
    // If the import had not thrown, the text would still be empty and the comparison below would
    // prove nothing.
    ASSERT_FALSE(expected.isEmpty());
    typeWatch(notHex);
    click(dialog()->findChild<QWidget*>(QStringLiteral("watchConfirm")));
    EXPECT_TRUE(spinUntil([&] { return notices.contains(expected); }));
    // The dialog closes once the shape is accepted; the failure arrives afterwards as a notice,
    // and the wallet must not have become watch-only.
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(wallet->isWatchOnly());

    // A valid address is watched; the row then shows the badge and the address start.
    const QString address = QStringLiteral("0x1234567890abcdef1234567890abcdef12345678");
    // The dialog closed after the previous attempt, so it has to be opened again.
    click(rows(QStringLiteral("Watch Address")).value(0));
    typeWatch(address);
    click(dialog()->findChild<QWidget*>(QStringLiteral("watchConfirm")));
    // The notice shortens the address to its first six and last four characters, while the row
    // below shows the first ten: 0x12345678.
    EXPECT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Now watching 0x1234…5678")); }));
    // The hub has to rebuild before the badge exists, so the wait covers both the wallet state and
    // the widget.
    ASSERT_TRUE(spinUntil([&] { return wallet->isWatchOnly() && hub()->findChild<QWidget*>(QStringLiteral("hubWatchOnlyBadge")); }));
    spinFor(10ms);
    EXPECT_TRUE(visibleTexts().contains(QStringLiteral("Currently viewing: 0x12345678…")));
    EXPECT_TRUE(hub()->findChild<QWidget*>(QStringLiteral("hubWatchOnlyBadge"))->isVisible());
}

TEST_F(SettingsHubTest, WatchingOverKeyMaterialAsksFirstAndCancelImportsNothing)
{
    // A stored recovery phrase is the key material that makes the import ask before it replaces
    // the wallet.
    await(VaultService().storeMnemonic(SecretBytes(QByteArrayView(kPhrase.toUtf8()))));
    // The snapshot is taken after the phrase is stored, so equality at the end shows that
    // cancelling neither removed nor changed a secret.
    const QHash<QString, QString> before = secureStore->items();
    openHub();
    click(rows(QStringLiteral("Watch Address")).value(0));
    typeWatch(QStringLiteral("0x1234567890abcdef1234567890abcdef12345678"));
    click(dialog()->findChild<QWidget*>(QStringLiteral("watchConfirm")));
    ASSERT_TRUE(spinUntil([&] { return dialog() && dialog()->findChild<QWidget*>(QStringLiteral("walletReplaceQuestion")); }));
    answer(QStringLiteral("walletReplaceCancel"));
    spinFor(20ms);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(wallet->isWatchOnly());
    // A key that was never written counts as false, so the check accepts both an absent flag and a
    // stored false.
    EXPECT_FALSE(prefs->getBool(QStringLiteral("wallet.is_watch_only")).value_or(false));
    EXPECT_EQ(secureStore->items(), before);
    EXPECT_FALSE(notices.contains(QStringLiteral("Now watching 0x1234…5678")));
}

TEST_F(SettingsHubTest, RemovingAnUnbackedWalletWarnsAndLeavesOnlyOnboarding)
{
    makeUnbackedHdWallet();
    // A PIN is planted as stored data, so that the removal can be seen to clear the app lock along
    // with the wallet.
    secureStore->items().insert(QStringLiteral("app_lock.pin_hash"), QStringLiteral("stored-hash"));
    prefs->setBool(QStringLiteral("app_lock.has_pin"), true);
    // The service is a single shared instance, so it is recreated to start from the planted
    // values, and the graph's slot is then pointed at the new instance.
    AppLockService::resetInstanceForTests();
    graph->fillExisting(ProviderGraph::Slot::appLock, &AppLockService::instance());
    await(AppLockService::instance().initialize());
    // Without this check the later expectation that no PIN is left could pass simply because none
    // was ever loaded.
    ASSERT_TRUE(AppLockService::instance().hasPin());
    openHub();
    // Taken before the first dialog opens, so it can show that cancelling leaves the stored
    // secrets as they were.
    const QHash<QString, QString> before = secureStore->items();

    click(hub()->findChild<QWidget*>(QStringLiteral("hubRemoveWallet")));
    ASSERT_NE(dialog(), nullptr);
    auto* text = dialog()->findChild<QLabel*>(QStringLiteral("removeWalletText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("⚠️ Your recovery phrase has NOT been backed up.\n\nIf you remove this wallet now, you "
                                           "will permanently lose access to your funds with no way to recover them.\n\nBack up "
                                           "your recovery phrase before removing."));
    auto* confirm = dialog()->findChild<ShellPill*>(QStringLiteral("removeWalletConfirm"));
    ASSERT_NE(confirm, nullptr);
    // The label depends on the backup state: an unconfirmed phrase gives "Remove Anyway", while
    // the test of a failed erase expects a plain "Remove".
    EXPECT_EQ(confirm->label(), QStringLiteral("Remove Anyway"));
    savePicture(*host, QStringLiteral("settings_hub_remove_dialog"));
    answer(QStringLiteral("removeWalletCancel"));
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(secureStore->items(), before);
    EXPECT_EQ(topRoute(), QStringLiteral("SettingsScreen"));

    click(hub()->findChild<QWidget*>(QStringLiteral("hubRemoveWallet")));
    answer(QStringLiteral("removeWalletConfirm"));
    ASSERT_TRUE(spinUntil([&] { return topRoute() == QStringLiteral("OnboardScreen"); }));
    spinFor(10ms);
    // Depth 1 means onboarding has replaced the stack, so going back cannot lead to the settings
    // of a removed wallet.
    EXPECT_EQ(host->navigator()->depth(), 1);
    EXPECT_TRUE(secureStore->items().isEmpty());
    EXPECT_FALSE(AppLockService::instance().hasPin()) << "the shared reset ran";
    // Drops the shared instance so that the next test does not inherit this one's app lock state.
    AppLockService::resetInstanceForTests();
}

TEST_F(SettingsHubTest, AFailedEraseShowsItsMessageAndTheHubStaysUsable)
{
    openHub();
    // Both kinds of storage are made to fail, so the erase cannot succeed through either of them.
    secureStore->failDeletes = true;
    prefs->failWrites = true;
    click(hub()->findChild<QWidget*>(QStringLiteral("hubRemoveWallet")));
    // The fixture's wallet has no pending backup warning here, so the confirm button carries the
    // plain label.
    auto* confirm = dialog()->findChild<ShellPill*>(QStringLiteral("removeWalletConfirm"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->label(), QStringLiteral("Remove"));
    answer(QStringLiteral("removeWalletConfirm"));
    // Waits for the hub to leave its removing state; a hub that stayed busy after an error would
    // fail here.
    ASSERT_TRUE(spinUntil([&] { return !hub()->isRemovingWallet(); }));
    spinFor(10ms);
    ASSERT_NE(host->snackBars()->current(), nullptr);
    EXPECT_FALSE(snackText().isEmpty());
    // The wording depends on the error, so the test compares the background with that of an error
    // snack bar built from the same text.
    EXPECT_EQ(host->snackBars()->current()->spec().background,
              WalletSnackBar::specFor(WalletSnackBar::Style::error, snackText()).background);
    EXPECT_EQ(topRoute(), QStringLiteral("SettingsScreen"));

    secureStore->failDeletes = false;
    prefs->failWrites = false;
    click(hub()->findChild<QWidget*>(QStringLiteral("hubRemoveWallet")));
    // The erase failures are off again, but only the reopening of the dialog is tested; the
    // removal is not confirmed a second time.
    EXPECT_NE(dialog(), nullptr) << "the button works again";
}

TEST_F(SettingsHubTest, EveryRowOpensItsScreenWhichItsBackButtonCloses)
{
    registerAsTheProgramDoes();
    openHub();
    // Pairs each row title with the screen it must open. Three titles lead to
    // TokenManagementScreen, so for those the check proves the kind of screen but not which view
    // of it was opened.
    const QList<std::pair<QString, PageCheck>> table{
        {QStringLiteral("Tax Reports"), isScreen<TaxReportsScreen>()},
        {QStringLiteral("Notification Preferences"), isScreen<NotificationPreferencesScreen>()},
        {QStringLiteral("Manage Wallets"), isScreen<WalletsSettingsScreen>()},
        {QStringLiteral("Backup & Recovery"), isScreen<BackupRecoveryScreen>()},
        {QStringLiteral("Backup & Sync"), isScreen<BackupSyncScreen>()},
        {QStringLiteral("Address Book"), isScreen<ContactsScreen>()},
        {QStringLiteral("Referral Program"), isScreen<ReferralScreen>()},
        {QStringLiteral("Connected dApps"), isScreen<ConnectedDappsScreen>()},
        {QStringLiteral("Security Center"), isScreen<SecurityCenterScreen>()},
        {QStringLiteral("Manage Tokens"), isScreen<TokenManagementScreen>()},
        {QStringLiteral("Home Spotlight Assets"), isScreen<HomeAssetsSettingsScreen>()},
        {QStringLiteral("Hidden Assets"), isScreen<TokenManagementScreen>()},
        {QStringLiteral("Token Approvals"), isScreen<TokenApprovalManagerScreen>()},
        {QStringLiteral("Portfolio Analytics"), isScreen<PortfolioAnalyticsScreen>()},
        {QStringLiteral("Buy Crypto"), isScreen<BuyCryptoScreen>()},
        {QStringLiteral("Bridge"), isScreen<BridgeScreen>()},
        {QStringLiteral("Add Custom Token"), isScreen<TokenManagementScreen>()},
        {QStringLiteral("NFT Gallery"), isScreen<NftScreen>()},
        {QStringLiteral("DApp Browser"), isScreen<BrowserStandIn>()},
        {QStringLiteral("Notification Center"), isScreen<NotificationsScreen>()},
        {QStringLiteral("Price Alerts"), isScreen<PriceAlertsScreen>()},
        {QStringLiteral("Network Preferences"), isScreen<NetworksSettingsScreen>()},
        {QStringLiteral("Security Preferences"), isScreen<SecuritySettingsScreen>()},
        {QStringLiteral("Solana Wallet"), isScreen<SolanaWalletScreen>()},
        {QStringLiteral("Solana Staking"), isScreen<SolanaStakingScreen>()},
        {QStringLiteral("Bitcoin Wallet"), isScreen<BitcoinWalletScreen>()},
        {QStringLiteral("Tron Wallet"), isScreen<TronWalletScreen>()},
        {QStringLiteral("Sui Wallet"), isScreen<SuiWalletScreen>()},
        {QStringLiteral("About App"), isScreen<AboutSettingsScreen>()},
        {QStringLiteral("Help & Support"), isScreen<SupportScreen>()},
    };
    for (const auto& [title, check] : table) {
        // Rows are looked up again for each title, and each match is tapped, so a title that
        // appears in more than one place is tested in all of them.
        const QList<QWidget*> found = rows(title);
        ASSERT_FALSE(found.isEmpty()) << title.toStdString();
        for (QWidget* row : found) {
            EXPECT_TRUE(opens(row, check)) << title.toStdString();
            // Every page but the browser's stand-in is left by its own back button.
            if (!dynamic_cast<BrowserStandIn*>(topPage())) {
                QAbstractButton* back = backControl();
                EXPECT_NE(back, nullptr) << title.toStdString() << ": no visible back button";
                if (back) QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
            }
            popToHub();
        }
    }
    // Exactly one open over the whole table shows that the DApp Browser row asked for the browser
    // once and that no other row did.
    ASSERT_EQ(browserOpens.size(), 1);
    EXPECT_EQ(browserOpens[0].url, DeploymentSettings::current().dappBrowserStartUrl);
    EXPECT_EQ(browserOpens[0].chainId, wallet->currentChain().chainId);
}

TEST_F(SettingsHubTest, ARowWhoseScreenIsNotBuiltFailsTheCheckAndItsPageCanBeLeft)
{
    registerAsTheProgramDoes();
    // Replaces the NFT entry with an empty builder, after the normal registration, which would
    // otherwise put the real screen back.
    ScreenRegistry::instance().nftScreen.registerScreen({});
    openHub();
    // Failure is the expected result here: a page is pushed, but it is not an NftScreen.
    EXPECT_FALSE(opens(rows(QStringLiteral("NFT Gallery")).value(0), isScreen<NftScreen>()));
    // The route carries the screen's name all the same: a name check would have passed.
    EXPECT_EQ(topRoute(), QStringLiteral("NftScreen"));
    EXPECT_EQ(describe(topPage()), QStringLiteral("the fallback page"));
    QAbstractButton* back = backControl();
    ASSERT_NE(back, nullptr);
    // The fallback page must offer its own way out, so the hub is reached through its back button
    // and not by popping the route from the test.
    QTest::mouseClick(back, Qt::LeftButton, {}, back->rect().center());
    EXPECT_TRUE(spinUntil([&] { return topRoute() == QStringLiteral("SettingsScreen"); }));
}

TEST_F(SettingsHubTest, OutsidePagesOpenOnlyAsWebLinks)
{
    openHub();
    click(rows(QStringLiteral("Privacy")).value(0));
    // The launch is asynchronous, so the test waits for the recorded link before comparing it.
    ASSERT_TRUE(spinUntil([&] { return urlLauncher->launched.size() == 1; }));
    EXPECT_EQ(urlLauncher->launched[0], QUrl(DeploymentSettings::current().privacyUrl));

    // A launcher that fails, and an operator value that is not a web link, both say so.
    urlLauncher->accept = false;
    click(rows(QStringLiteral("Terms")).value(0));
    // The notice includes the address that could not be opened, so the expected text is built from
    // the current deployment settings.
    EXPECT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("Unable to open ") + DeploymentSettings::current().termsUrl); }));
    DeploymentSettings unsafe = DeploymentSettings::defaults();
    unsafe.privacyUrl = QStringLiteral("file:///etc/passwd");
    // The override stays in force until TearDown() clears it.
    DeploymentSettings::overrideForTesting(unsafe);
    urlLauncher->accept = true;
    // Calls the hub's method directly with the operator value, so the check does not depend on a
    // row having been redrawn after the override.
    await(hub()->openExternalUrl(unsafe.privacyUrl));
    spinFor(10ms);
    // The two recorded launches are Privacy and Terms. The launcher records an attempt even when
    // it refuses it, so a third entry would mean the file link had been passed on.
    EXPECT_EQ(urlLauncher->launched.size(), 2) << "the file link never reaches the system";
    EXPECT_TRUE(notices.contains(QStringLiteral("Unable to open file:///etc/passwd")));
}

TEST_F(SettingsHubTest, DrawsWholeAtEachWidth)
{
    // The unbacked wallet adds the backup warning and the longer removal text, so the layout is
    // checked with more content to fit.
    makeUnbackedHdWallet();
    for (const int width : {720, 900, 1280}) {
        openHub(QSize(width, 1000));
        // The layout is checked three times at each width: the bare hub, then with the removal
        // dialog open, then with the watch dialog open.
        const QStringList problems = drawnLayoutProblems(host.get());
        EXPECT_TRUE(problems.isEmpty()) << width << ": " << problems.join(u'\n').toStdString();
        savePicture(*host, QStringLiteral("settings_hub_%1").arg(width));
        EXPECT_TRUE(visibleTexts().contains(QStringLiteral("Backup not confirmed. Complete backup now.")));
        click(hub()->findChild<QWidget*>(QStringLiteral("hubRemoveWallet")));
        ASSERT_NE(dialog(), nullptr);
        EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty()) << width;
        savePicture(*host, QStringLiteral("settings_hub_remove_dialog_%1").arg(width));
        // The dialog is cancelled before the next one opens, so that dialog() finds the right
        // overlay and the wallet survives for the following width.
        answer(QStringLiteral("removeWalletCancel"));
        click(rows(QStringLiteral("Watch Address")).value(0));
        ASSERT_NE(dialog(), nullptr);
        EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty()) << width;
        savePicture(*host, QStringLiteral("settings_hub_watch_dialog_%1").arg(width));
        answer(QStringLiteral("watchCancel"));
        // The host is destroyed after each width, so the next pass lays the hub out from scratch
        // instead of resizing an existing one.
        host.reset();
        spinFor(5ms);
    }
}

TEST_F(SettingsHubTest, TheProgramsRegistryOpensTheHubAndItsAboutAndSupportScreens)
{
    // Registered as the program's entry registers every landed screen.
    ScreenRegistry::resetForTesting();
    registerLandedScreens(ScreenRegistry::instance(), *graph);
    ScreenRegistry& registry = ScreenRegistry::instance();
    ASSERT_TRUE(registry.settingsScreen.isRegistered());
    ASSERT_TRUE(registry.priceAlertsScreen.isRegistered());
    host = std::make_unique<OverlayHost>();
    host->setAnimationsEnabled(false);
    host->navigator()->setAnimationsEnabled(false);
    host->resize(900, 1000);
    host->show();
    // A route lies beneath the hub here, as it would in use. The hub is therefore at depth 2, and
    // the test goes back with single pops because popToHub() would pop as far as the opener.
    host->navigator()->push(new Route([] { return new QLabel(QStringLiteral("opener")); }));
    // As the swap screen's settings button does.
    await(openScreen(registry.settingsScreen, QPointer<Navigator>(host->navigator()), QPointer<QWidget>()));
    ASSERT_TRUE(spinUntil([&] { return hub() != nullptr && hub()->isVisible(); }));
    click(rows(QStringLiteral("About App")).value(0));
    // Checks visibility as well as existence, so a screen that was built but not shown does not
    // pass.
    ASSERT_TRUE(spinUntil([&] { return host->findChild<AboutSettingsScreen*>() && host->findChild<AboutSettingsScreen*>()->isVisible(); }));
    host->navigator()->pop();
    ASSERT_TRUE(spinUntil([&] { return topRoute() == QStringLiteral("SettingsScreen"); }));
    click(rows(QStringLiteral("Help & Support")).value(0));
    ASSERT_TRUE(spinUntil([&] { return host->findChild<SupportScreen*>() && host->findChild<SupportScreen*>()->isVisible(); }));
    host->navigator()->pop();
    ASSERT_TRUE(spinUntil([&] { return topRoute() == QStringLiteral("SettingsScreen"); }));
    click(rows(QStringLiteral("Price Alerts")).value(0));
    // This last step only asks that the price alerts screen was created from its registered entry;
    // its content is not checked here.
    ASSERT_TRUE(spinUntil([&] { return host->findChild<PriceAlertsScreen*>() != nullptr; }));
}

} // namespace
} // namespace corvane::test
