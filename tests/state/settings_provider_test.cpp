/*
 * Checks how user settings are loaded, cleaned, saved and announced, by putting values into the
 * fixture's preference store and building a SettingsProvider on top of it. Loading happens during
 * construction, while its changed() notice comes on a later turn of the event loop, so tests
 * either connect a spy at once to catch it or spin first to let it pass. Setters are coroutines
 * run to their end by await(), after which the getter, the stored key and the notice count are
 * compared. The default locale, the installed store and the AppZone hook are shared by the
 * process, so the fixture sets them up and puts them back around each test.
 */
#include "state/settings_provider.h"

#include "core/observability/app_zone.h"
#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <limits>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::await;
using test::spinFor;

class Settings : public test::PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        // A fixed default locale keeps results independent of the machine's language; tests that
        // need another one replace it before constructing the provider.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::system());
        // Drops a hook a test may have set. Such a hook can hold a reference to a local of the
        // test body, which is gone by now.
        AppZone::resetForTesting();
        PlatformTest::TearDown();
    }
};

TEST_F(Settings, AFreshInstallHasTheDefaults)
{
    // A German system must still give English and USD, so neither default is taken from the
    // locale. It is set before construction because loading happens there.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SettingsProvider settings;
    EXPECT_TRUE(settings.showFiat());
    EXPECT_EQ(settings.currency(), QStringLiteral("USD"));
    EXPECT_EQ(settings.languageCode(), QStringLiteral("en"));
    EXPECT_EQ(settings.locale().language(), QLocale::English);
    EXPECT_FALSE(settings.requireTrustedForLargeSends());
    EXPECT_EQ(settings.largeSendThresholdNative(), 1.0);
    EXPECT_TRUE(settings.hideZeroBalance());
    EXPECT_TRUE(settings.requireBiometricForTx());
    EXPECT_EQ(SettingsProvider::supportedLanguageCodes(), QStringList({QStringLiteral("en")}));
}

TEST_F(Settings, StoredValuesAreReadAtOnceUnderTheirKeys)
{
    prefs->setBool(QStringLiteral("showFiat"), false);
    prefs->setString(QStringLiteral("currency"), QStringLiteral("EUR"));
    prefs->setBool(QStringLiteral("send.require_trusted_large"), true);
    prefs->setDouble(QStringLiteral("send.large_threshold_native"), 2.5);
    prefs->setBool(QStringLiteral("settings.hide_zero_balance"), false);
    prefs->setBool(QStringLiteral("settings.require_biometric_for_tx"), false);
    // The getters are checked with no event loop turn in between, so the constructor itself has to
    // read the store.
    SettingsProvider settings;
    EXPECT_FALSE(settings.showFiat());
    EXPECT_EQ(settings.currency(), QStringLiteral("EUR"));
    EXPECT_TRUE(settings.requireTrustedForLargeSends());
    EXPECT_EQ(settings.largeSendThresholdNative(), 2.5);
    EXPECT_FALSE(settings.hideZeroBalance());
    EXPECT_FALSE(settings.requireBiometricForTx());

    // Listeners connected right after construction get one notice, on the next turn.
    QSignalSpy changed(&settings, &SettingsProvider::changed);
    EXPECT_EQ(changed.count(), 0);
    spinFor(5ms);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(Settings, LanguageCodesOutsideTheSupportedListReadAsEnglish)
{
    // An empty `stored` leaves the key out altogether, which differs from a stored empty string;
    // `system` becomes the default locale for that row.
    struct Case {
        std::optional<QString> stored;
        QLocale system;
    };
    const Case cases[] = {
        {QStringLiteral("de"), QLocale(QLocale::English)},
        {QStringLiteral("EN"), QLocale(QLocale::English)},
        {QStringLiteral(""), QLocale(QLocale::English)},
        {QStringLiteral("en"), QLocale(QLocale::German)},
        {std::nullopt, QLocale(QLocale::German)},
        {std::nullopt, QLocale(QStringLiteral("iw"))},  // a retired code, read as "he"
        {std::nullopt, QLocale(QLocale::English, QLocale::UnitedKingdom)},
    };
    for (const Case& c : cases) {
        // Without this, a row with no stored code would read the code left by the row before it.
        prefs->clear();
        if (c.stored) prefs->setString(QStringLiteral("locale"), *c.stored);
        QLocale::setDefault(c.system);
        SettingsProvider settings;
        EXPECT_EQ(settings.languageCode(), QStringLiteral("en")) << c.stored.value_or("-").toStdString();
    }
}

TEST_F(Settings, ThresholdsThatAreNotPositiveAndFiniteBecomeOne)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Negative zero equals zero and so is not positive. NaN fails every ordered comparison, so a
    // check written as "reject when <= 0" would let it through.
    for (double bad : {0.0, -0.0, -3.0, inf, -inf, nan}) {
        prefs->clear();
        prefs->setDouble(QStringLiteral("send.large_threshold_native"), bad);
        SettingsProvider loaded;
        EXPECT_EQ(loaded.largeSendThresholdNative(), 1.0) << bad;

        QSignalSpy changed(&loaded, &SettingsProvider::changed);
        // The setter has to clean its argument too: the store must receive 1.0, not the bad value
        // for the next load to repair.
        await(loaded.setLargeSendThresholdNative(bad));
        EXPECT_EQ(loaded.largeSendThresholdNative(), 1.0) << bad;
        EXPECT_EQ(prefs->getDouble(QStringLiteral("send.large_threshold_native")), 1.0) << bad;
        // The loop was not spun after construction, yet the total by now is one notice, not one
        // for the load and another for the setter.
        EXPECT_EQ(changed.count(), 1) << bad;
    }
    SettingsProvider settings;
    // A quarter is positive and finite, so it is stored as given: 1.0 is the fallback for unusable
    // values, not a minimum.
    await(settings.setLargeSendThresholdNative(0.25));
    EXPECT_EQ(prefs->getDouble(QStringLiteral("send.large_threshold_native")), 0.25);
}

TEST_F(Settings, EachSetterStoresItsKeyAndNotifiesOnce)
{
    SettingsProvider settings;
    spinFor(5ms);  // the construction notice is out of the way
    // `set` starts one setter and `stored` reads back the result. The checks use getBool() ==
    // false rather than a negation, so a missing key does not pass for a stored false.
    struct Case {
        std::function<QCoro::Task<void>()> set;
        std::function<bool()> stored;
    };
    const Case cases[] = {
        {[&] { return settings.toggleShowFiat(false); },
         [&] { return prefs->getBool(QStringLiteral("showFiat")) == false && !settings.showFiat(); }},
        {[&] { return settings.setCurrency(QStringLiteral("JPY")); },
         [&] { return prefs->getString(QStringLiteral("currency")) == QStringLiteral("JPY") && settings.currency() == QStringLiteral("JPY"); }},
        {[&] { return settings.setLanguage(QStringLiteral("en")); },
         [&] { return prefs->getString(QStringLiteral("locale")) == QStringLiteral("en"); }},
        {[&] { return settings.setRequireTrustedForLargeSends(true); },
         [&] { return prefs->getBool(QStringLiteral("send.require_trusted_large")) == true; }},
        {[&] { return settings.setHideZeroBalance(false); },
         [&] { return prefs->getBool(QStringLiteral("settings.hide_zero_balance")) == false; }},
        {[&] { return settings.setRequireBiometricForTx(false); },
         [&] { return prefs->getBool(QStringLiteral("settings.require_biometric_for_tx")) == false; }},
    };
    int i = 0;
    for (const Case& c : cases) {
        // A new spy for each row starts its count at zero, so notices from earlier setters are not
        // counted again.
        QSignalSpy changed(&settings, &SettingsProvider::changed);
        await(c.set());
        EXPECT_TRUE(c.stored()) << i;
        EXPECT_EQ(changed.count(), 1) << i;
        // Turning the loop once more exposes a second, queued notice that the first count would
        // have missed.
        spinFor(2ms);
        EXPECT_EQ(changed.count(), 1) << i;
        ++i;
    }

    // A setter before the next turn is not undone by a late load.
    prefs->setBool(QStringLiteral("showFiat"), true);
    // The store says true when this provider is built. If the deferred step after construction
    // read the store's old value again, it would overwrite the false set below.
    SettingsProvider early;
    await(early.toggleShowFiat(false));
    spinFor(5ms);
    EXPECT_FALSE(early.showFiat());
}

TEST_F(Settings, AnUnsupportedLanguageChangesNothing)
{
    SettingsProvider settings;
    spinFor(5ms);
    QSignalSpy changed(&settings, &SettingsProvider::changed);
    // Comparing the write counter also catches a write to another key, or of an unchanged value,
    // which the check for the "locale" key would not show.
    const int writes = prefs->writeCount;
    await(settings.setLanguage(QStringLiteral("de")));
    EXPECT_EQ(settings.languageCode(), QStringLiteral("en"));
    EXPECT_FALSE(prefs->contains(QStringLiteral("locale")));
    EXPECT_EQ(prefs->writeCount, writes);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Settings, AFailedWriteKeepsTheValueInMemoryWithoutANotice)
{
    SettingsProvider settings;
    spinFor(5ms);
    prefs->failingKeys.insert(QStringLiteral("currency"));
    QSignalSpy changed(&settings, &SettingsProvider::changed);
    // The failure reaches the caller through the awaited task. The new value is already in memory
    // by then, while the notice would only follow a write that succeeded.
    EXPECT_THROW(await(settings.setCurrency(QStringLiteral("GBP"))), StorageError);
    EXPECT_EQ(settings.currency(), QStringLiteral("GBP"));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Settings, WithoutAStoreTheDefaultsStayAndTheZoneHearsOfIt)
{
    QStringList zone;
    AppZone::setHook([&zone](std::exception_ptr e) { zone.append(errorTypeName(e)); });
    // Removing the store before construction makes the load fail. The constructor must not throw;
    // the error goes to the zone hook instead, and the notice that normally follows a load is not
    // sent.
    PreferencesStore::install(nullptr);
    SettingsProvider settings;
    QSignalSpy changed(&settings, &SettingsProvider::changed);
    spinFor(5ms);
    EXPECT_EQ(zone, QStringList({QStringLiteral("StorageException")}));
    EXPECT_EQ(settings.currency(), QStringLiteral("USD"));
    EXPECT_EQ(changed.count(), 0);
}

} // namespace
} // namespace corvane
