/*
 * Opens the preferences page inside an overlay host, clicks its switches with simulated input and
 * checks the result in three places: the switch, the provider and the stored preferences. The
 * fixture gives each test its own host and provider, and open() loads the provider before it
 * pushes the page. Writes finish asynchronously, so a test spins the event loop until the stored
 * value changes before it asserts on the outcome. Events emitted through the notification service
 * show whether a stored switch really gates later alerts.
 */
#include "core/notifications/notification_center_service.h"
#include "features/premium/screens/notification_preferences_screen.h"
#include "features/premium/widgets/premium_state_chip.h"
#include "state/notification_provider.h"
#include "ui_kit/components/wallet_switch.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_test_support.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using T = NotificationPreferenceType;

namespace {

class NotificationPreferencesScreenTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(760, 900);
        provider = std::make_unique<NotificationProvider>();
    }
    void TearDown() override
    {
        // The page in the host was built on the provider, so the host has to go first. Left to the
        // destructors, the members would go in reverse order of declaration, with the provider
        // destroyed before the page that uses it.
        host.reset();
        provider.reset();
        UiTest::TearDown();
    }
    // Returns null when the current page is of another type. Preferences a test wants in place at
    // the start must be written before this call, since the refresh here is what loads them into
    // the provider.
    NotificationPreferencesScreen* open()
    {
        await(provider->refresh());
        host->navigator()->push(NotificationPreferencesScreen::route(*provider));
        host->show();
        QApplication::processEvents();
        return qobject_cast<NotificationPreferencesScreen*>(host->navigator()->currentRoute()->page());
    }
    // A key that was never written counts as on, so a false result proves that an off value was
    // really saved.
    bool stored(const QString& key) const { return prefs->getBool(key).value_or(true); }

    std::unique_ptr<OverlayHost> host;
    std::unique_ptr<NotificationProvider> provider;
};

TEST_F(NotificationPreferencesScreenTest, ShowsThePolicyCardTheRowsAndTheirChips)
{
    NotificationPreferencesScreen* screen = open();
    ASSERT_NE(screen, nullptr);
    QStringList shown;
    for (QLabel* label : screen->findChildren<QLabel*>()) shown.append(label->text());
    for (const char* text : {"Notification Preferences", "Notification policy", "Transaction notifications",
                             "Security and system alerts",
                             "Security warnings, session expiry and critical account events. These cannot be disabled.",
                             "Gas and execution alerts", "Execution timing alerts for gas and route quality.",
                             "Price and market alerts", "Asset movement and volatility monitoring.", "Low balance alerts",
                             "Get notified when a wallet balance drops below a threshold.", "Promotional announcements"}) {
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    }
    QStringList chips;
    for (PremiumStateChip* chip : screen->findChildren<PremiumStateChip*>()) {
        chips.append(chip->label());
        EXPECT_FALSE(chip->isLocked()) << "every chip here is in the active look";
    }
    // The list is compared whole, so an extra chip, a missing one or a changed order fails the
    // test.
    EXPECT_EQ(chips, QStringList({QStringLiteral("Quiet mode"), QStringLiteral("Always on"), QStringLiteral("Quiet mode")}));
    savePicture(*host, QStringLiteral("notification_preferences_screen"));
}

TEST_F(NotificationPreferencesScreenTest, TransactionsSwitchDrivesAllThreeTransactionSwitches)
{
    // With pending and confirmed stored as off and the failed key left unset, which reads as on,
    // one of the three is on. That is enough for the combined switch to show on.
    prefs->setBool(NotificationCenterService::kTxPendingKey, false);
    prefs->setBool(NotificationCenterService::kTxConfirmedKey, false);
    NotificationPreferencesScreen* screen = open();
    WalletSwitch* transactions = screen->switchFor(T::transactions);
    ASSERT_TRUE(transactions->isChecked()) << "only the failed switch on still shows on";

    QTest::mouseClick(transactions, Qt::LeftButton);
    // The failed key is the one that starts on, so it is the one whose change can be waited for.
    // The other two are then read with no further wait, so they must already hold their final
    // value when it changes.
    ASSERT_TRUE(spinUntil([&] { return !stored(NotificationCenterService::kTxFailedKey); }));
    EXPECT_FALSE(stored(NotificationCenterService::kTxPendingKey));
    EXPECT_FALSE(stored(NotificationCenterService::kTxConfirmedKey));
    EXPECT_FALSE(transactions->isChecked());

    QTest::mouseClick(transactions, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return stored(NotificationCenterService::kTxFailedKey); }));
    EXPECT_TRUE(stored(NotificationCenterService::kTxPendingKey));
    EXPECT_TRUE(stored(NotificationCenterService::kTxConfirmedKey));
    EXPECT_TRUE(provider->txPending() && provider->txConfirmed() && provider->txFailed());
}

TEST_F(NotificationPreferencesScreenTest, LockedSwitchesCannotBeMoved)
{
    NotificationPreferencesScreen* screen = open();
    // Lets work queued by opening the page finish, so that the value taken as the starting point
    // is settled.
    spinFor(std::chrono::milliseconds(10));
    for (T type : {T::security, T::promo}) {
        WalletSwitch* locked = screen->switchFor(type);
        const bool before = locked->isChecked();
        EXPECT_FALSE(locked->isEnabled());
        QTest::mouseClick(locked, Qt::LeftButton);
        // Space is tried as well as the mouse, because a switch could refuse clicks and still
        // answer the keyboard.
        QTest::keyClick(locked, Qt::Key_Space);
        spinFor(std::chrono::milliseconds(10));
        EXPECT_EQ(locked->isChecked(), before);
    }
    EXPECT_TRUE(screen->switchFor(T::security)->isChecked());
    // Reads the raw preference because stored() would return true both for a missing key and for a
    // written true. Only nullopt shows that no value was saved.
    EXPECT_EQ(prefs->getBool(NotificationCenterService::kPromoAnnouncementsKey), std::nullopt)
        << "the screen never writes the promotional switch";
}

TEST_F(NotificationPreferencesScreenTest, EachSwitchStoresItsOwnKeyAndGasGatesTheNextAlert)
{
    NotificationPreferencesScreen* screen = open();
    const struct {
        T type;
        QString key;
    } rows[] = {{T::gas, NotificationCenterService::kGasAlertsKey},
                {T::market, NotificationCenterService::kMarketAlertsKey},
                {T::lowBalance, NotificationCenterService::kLowBalanceAlertsKey}};
    // No key is set at the start, so each reads as on and a single click must store false. Waiting
    // on the row's own key ties each switch to its preference.
    for (const auto& row : rows) {
        QTest::mouseClick(screen->switchFor(row.type), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !stored(row.key); })) << row.key.toStdString();
    }
    // With gas alerts off, the emitted alert must leave no event behind. After the switch goes
    // back on, the same call must leave exactly one. Each call uses a new service object, so the
    // result depends on stored state and not on a particular instance.
    await(NotificationCenterService().emitGasAlert(QStringLiteral("Ethereum"), QStringLiteral("high")));
    EXPECT_TRUE(await(NotificationCenterService().loadEvents()).isEmpty());

    QTest::mouseClick(screen->switchFor(T::gas), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return stored(NotificationCenterService::kGasAlertsKey); }));
    await(NotificationCenterService().emitGasAlert(QStringLiteral("Ethereum"), QStringLiteral("high")));
    EXPECT_EQ(await(NotificationCenterService().loadEvents()).size(), 1);
}

TEST_F(NotificationPreferencesScreenTest, SwitchesFollowTheProviderAndAFailedWriteKeepsTheValueShown)
{
    NotificationPreferencesScreen* screen = open();
    // The change comes from the provider and not from a click, so it shows that the switch listens
    // to the provider. It is checked straight after the await, with no extra spin.
    await(provider->setPriceAlerts(false));
    EXPECT_FALSE(screen->switchFor(T::market)->isChecked());

    // From here on writes are refused. After the click the test expects off in both the switch and
    // the provider, and the short spin gives a late change time to show before the provider is
    // read.
    prefs->failWrites = true;
    QTest::mouseClick(screen->switchFor(T::lowBalance), Qt::LeftButton);
    // The refused write moves the switch back.
    EXPECT_TRUE(spinUntil([&] { return !screen->switchFor(T::lowBalance)->isChecked(); }));
    spinFor(std::chrono::milliseconds(5));
    EXPECT_FALSE(provider->lowBalanceAlerts());
}

} // namespace
