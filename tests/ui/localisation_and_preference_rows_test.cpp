#include "features/premium/screens/notification_preferences_screen.h"
#include "features/premium/widgets/premium_state_chip.h"
#include "l10n/app_localizations.h"
#include "state/notification_provider.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class LocalisationTest : public UiTest {};

TEST_F(LocalisationTest, EnglishLoadsAtOnceAndOtherLanguagesAreRefused)
{
    const AppLocalizationsDelegate& delegate = AppLocalizations::delegate();
    for (const char* name : {"en", "en_US", "en-GB"}) {
        const QLocale locale(QString::fromLatin1(name));
        EXPECT_TRUE(delegate.isSupported(locale)) << name;
        EXPECT_EQ(delegate.load(locale).localeName(), QStringLiteral("en")) << name;
    }
    EXPECT_FALSE(delegate.shouldReload());

    const QLocale german(QStringLiteral("de_DE"));
    EXPECT_FALSE(delegate.isSupported(german));
    try {
        delegate.load(german);
        ADD_FAILURE() << "German loaded";
    } catch (const UnsupportedLocaleError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("de_DE")));
        EXPECT_TRUE(error.message().contains(QStringLiteral("unsupported locale")));
    }
}

TEST_F(LocalisationTest, RowsFollowTheSwitchesAndLockSecurityAndPromotions)
{
    NotificationProvider provider;
    await(provider.setTxPending(false));
    await(provider.setTxConfirmed(false));
    const QList<NotificationPreference> rows = notificationPreferenceRows(provider);
    ASSERT_EQ(rows.size(), 6);
    using T = NotificationPreferenceType;
    const QList<T> order = {T::transactions, T::security, T::gas, T::market, T::lowBalance, T::promo};
    for (int i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].type, order[i]);
    EXPECT_TRUE(rows[0].value) << "the failed switch alone keeps transactions on";
    EXPECT_EQ(rows[1].badge, std::optional<QString>(QStringLiteral("Always on")));
    EXPECT_TRUE(rows[1].locked);
    EXPECT_TRUE(rows[1].value);
    EXPECT_TRUE(rows[5].locked);
    EXPECT_EQ(rows[5].badge, std::optional<QString>(QStringLiteral("Quiet mode")));
    for (int i : {0, 2, 3, 4}) {
        EXPECT_FALSE(rows[i].locked);
        EXPECT_EQ(rows[i].badge, std::nullopt);
    }
}

TEST_F(LocalisationTest, ChipLooksDifferInIconSizeAndLabel)
{
    PremiumStateChip active(QStringLiteral("Always on"), false);
    PremiumStateChip locked(QStringLiteral("Always on"), true);
    EXPECT_EQ(active.label(), QStringLiteral("Always on"));
    EXPECT_FALSE(active.isLocked());
    EXPECT_TRUE(locked.isLocked());
    // The lock icon is 13 points against the dot's 10.
    EXPECT_EQ(locked.sizeHint().width() - active.sizeHint().width(), 3);
    active.resize(active.sizeHint());
    const QImage image = active.grab().toImage();
    const QColor centre = image.pixelColor(10 + 5, image.height() / 2);
    EXPECT_EQ(centre.rgb(), WalletUiColors::primary().rgb()) << "active chip shows a brand-colour dot";
}

} // namespace
