/*
 * Checks how wallet preferences survive a trip through a key-value store that can hold damaged
 * text or fail. A test either plants raw text or numbers in the fixture's `prefs` and loads
 * through `repo`, or saves through `repo` and reads back. The per-chain sets of one kind share a
 * single JSON object under one key, so saving one chain means reading, changing and rewriting the
 * lists of the others too; several tests guard that step. Unreadable entries are skipped on load,
 * while store failures surface as StorageError.
 */
#include "core/repositories/wallet_preferences_repository.h"

#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {
namespace {

using test::await;
using Repo = WalletPreferencesRepository;

QString key(const char* name) { return QString::fromLatin1(name); }

/// Lands every write, then throws as a store whose answer was lost would.
class LandThenThrowStore : public test::MemoryPreferencesStore {
public:
    // The base call has to come first: a throw ahead of it would leave the store untouched and
    // look the same as an ordinary failed write.
    void setString(const QString& key, const QString& value) override
    {
        MemoryPreferencesStore::setString(key, value);
        throw StorageError(QStringLiteral("Preferences could not be saved"));
    }
};

class WalletPreferencesRepositoryTest : public test::PlatformTest {
protected:
    // Reads the raw text past the repository, so an assertion sees what was written and not what a
    // loader makes of it. A missing key or text that is no JSON object gives an empty object.
    QJsonObject storedObject(const char* name)
    {
        return QJsonDocument::fromJson(prefs->getString(key(name)).value_or(QString()).toUtf8()).object();
    }
    Repo repo;
};

TEST_F(WalletPreferencesRepositoryTest, ChainSetTrimsDropsBlanksAndKeepsFirstOccurrence)
{
    // Five stored entries leave three: the padded one is trimmed to "0xAbC", the blank is dropped,
    // the second "0xAbC" is a duplicate, and the number 7 loads as the text "7". Letter case is
    // kept.
    prefs->setString(key(Repo::hiddenTokensKey),
                     QStringLiteral(R"({"1":["  0xAbC  ","","0xAbC","0xdef",7]})"));
    EXPECT_EQ(await(repo.loadChainStringSet(1, key(Repo::hiddenTokensKey))),
              (QStringList{QStringLiteral("0xAbC"), QStringLiteral("0xdef"), QStringLiteral("7")}));
    // A chain with no member in the object is an empty set, not an error.
    EXPECT_TRUE(await(repo.loadChainStringSet(56, key(Repo::hiddenTokensKey))).isEmpty());
}

TEST_F(WalletPreferencesRepositoryTest, ChainSetUnreadableFormsLoadEmpty)
{
    // Each form breaks at another level: no text, text that is no JSON, an array where the object
    // belongs, and a chain whose member is a string or an object instead of a list.
    const QStringList forms{QStringLiteral(""), QStringLiteral("not json"), QStringLiteral("[1,2]"),
                            QStringLiteral(R"({"1":"0xabc"})"), QStringLiteral(R"({"1":{"a":1}})")};
    for (const QString& form : forms) {
        prefs->setString(key(Repo::spamTokensKey), form);
        EXPECT_TRUE(await(repo.loadChainStringSet(1, key(Repo::spamTokensKey))).isEmpty()) << form.toStdString();
    }
}

TEST_F(WalletPreferencesRepositoryTest, SavingOneChainKeepsTheOthers)
{
    prefs->setString(key(Repo::favoriteTokensKey), QStringLiteral(R"({"1":["0xa","0xb"]})"));
    // Chain 56 is not in the stored object yet, so the save has to add a member and write chain
    // 1's list back unchanged.
    await(repo.saveChainStringSet(56, key(Repo::favoriteTokensKey), {QStringLiteral("0xc")}));
    EXPECT_EQ(await(repo.loadChainStringSet(1, key(Repo::favoriteTokensKey))),
              (QStringList{QStringLiteral("0xa"), QStringLiteral("0xb")}));
    EXPECT_EQ(await(repo.loadChainStringSet(56, key(Repo::favoriteTokensKey))), QStringList{QStringLiteral("0xc")});

    await(repo.saveChainStringSet(1, key(Repo::favoriteTokensKey), {}));
    EXPECT_TRUE(await(repo.loadChainStringSet(1, key(Repo::favoriteTokensKey))).isEmpty());
    // The raw object is checked because emptying chain 1 must not take the list of chain 56 with
    // it.
    EXPECT_EQ(storedObject(Repo::favoriteTokensKey).value(QStringLiteral("56")).toArray().size(), 1);
}

TEST_F(WalletPreferencesRepositoryTest, SavesOfTwoChainsStartedTogetherBothLand)
{
    // Both tasks are started before either is awaited. If each read the object before the other
    // had written, the later write would carry just its own chain and the earlier one would be
    // lost.
    auto first = repo.saveChainStringSet(1, key(Repo::trustedTokensKey), {QStringLiteral("0x1")});
    auto second = repo.saveChainStringSet(10, key(Repo::trustedTokensKey), {QStringLiteral("0x10")});
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(await(repo.loadChainStringSet(1, key(Repo::trustedTokensKey))), QStringList{QStringLiteral("0x1")});
    EXPECT_EQ(await(repo.loadChainStringSet(10, key(Repo::trustedTokensKey))), QStringList{QStringLiteral("0x10")});
}

TEST_F(WalletPreferencesRepositoryTest, TrackedMapSkipsOnlyTheUnreadableEntries)
{
    // "abc" and "1.5" are no whole chain ids and "56" holds a string, so those three go. Chain 137
    // stays: an empty list is a readable value.
    prefs->setString(key(Repo::trackedTokensKey),
                     QStringLiteral(R"({"abc":["0x1"],"10":["0xa","0xb"],"56":"0xnot-a-list","1.5":["0x2"],"137":[]})"));
    const auto tracked = await(repo.loadTrackedTokenAddresses());
    EXPECT_EQ(tracked.keys(), (QList<qint64>{10, 137}));
    EXPECT_EQ(tracked.value(10), (QStringList{QStringLiteral("0xa"), QStringLiteral("0xb")}));

    // What loaded is saved back whole, so the readable chains survive the next save.
    auto changed = tracked;
    changed.insert(1, {QStringLiteral("0xc")});
    await(repo.saveTrackedTokenAddresses(changed));
    EXPECT_EQ(await(repo.loadTrackedTokenAddresses()), changed);

    // Valid JSON of the wrong outer shape has no entries to rescue, so the whole map is empty.
    prefs->setString(key(Repo::trackedTokensKey), QStringLiteral("[\"0x1\"]"));
    EXPECT_TRUE(await(repo.loadTrackedTokenAddresses()).isEmpty());
}

TEST_F(WalletPreferencesRepositoryTest, AccountLabelsSkipOnlyTheUnreadableEntries)
{
    // "x" is no number, 42 is no text and -1 is below the first account index, which leaves
    // accounts 0 and 2.
    prefs->setString(key(Repo::accountLabelsKey),
                     QStringLiteral(R"({"0":"Main","x":"Bad key","2":"Savings","3":42,"-1":"Negative"})"));
    const auto labels = await(repo.loadAccountLabels());
    EXPECT_EQ(labels, (QMap<int, QString>{{0, QStringLiteral("Main")}, {2, QStringLiteral("Savings")}}));

    // Unlike the save of one chain's set, this replaces the whole map: labels 0 and 2 are gone
    // afterwards.
    await(repo.saveAccountLabels({{1, QStringLiteral("Trading")}, {4, QStringLiteral("Cold")}}));
    EXPECT_EQ(await(repo.loadAccountLabels()),
              (QMap<int, QString>{{1, QStringLiteral("Trading")}, {4, QStringLiteral("Cold")}}));

    prefs->setString(key(Repo::accountLabelsKey), QStringLiteral("{broken"));
    EXPECT_TRUE(await(repo.loadAccountLabels()).isEmpty());
}

TEST_F(WalletPreferencesRepositoryTest, SecurityPreferencesClampAndDefault)
{
    // With nothing stored, both switches are on and the lock time is 15 minutes.
    EXPECT_EQ(await(repo.loadSecurityPreferences()), (WalletSecurityPreferences{true, true, 15}));
    // Minutes are held within 1 to 120. The largest qint64 shows that the limit is applied before
    // narrowing to int: cut to 32 bits first it would become -1 and end at 1 instead of 120.
    const QList<QPair<qint64, int>> cases{{0, 1}, {240, 120}, {-5, 1}, {1, 1}, {120, 120}, {45, 45},
                                          {std::numeric_limits<qint64>::max(), 120}};
    for (const auto& [stored, expected] : cases) {
        prefs->setInt(key(Repo::autoLockMinutesKey), stored);
        EXPECT_EQ(await(repo.loadSecurityPreferences()).autoLockMinutes, expected) << stored;
    }
    await(repo.saveBool(key(Repo::biometricProtectionKey), false));
    await(repo.saveBool(key(Repo::lockOnBackgroundKey), false));
    const auto loaded = await(repo.loadSecurityPreferences());
    EXPECT_FALSE(loaded.biometricProtectionEnabled);
    EXPECT_FALSE(loaded.lockOnBackground);
}

TEST_F(WalletPreferencesRepositoryTest, FiatCurrencyIsUpperCased)
{
    EXPECT_EQ(await(repo.loadFiatCurrency()), QStringLiteral("USD"));
    // Planted in lower case past the repository, so the load itself must raise the case.
    prefs->setString(key(Repo::fiatCurrencyKey), QStringLiteral("eur"));
    EXPECT_EQ(await(repo.loadFiatCurrency()), QStringLiteral("EUR"));
    await(repo.saveFiatCurrency(QStringLiteral("gbp")));
    // Read straight from the store, which shows that saving raises the case before writing and
    // does not leave it to the next load.
    EXPECT_EQ(prefs->getString(key(Repo::fiatCurrencyKey)), QStringLiteral("GBP"));
}

TEST_F(WalletPreferencesRepositoryTest, BoolsAndIntsRoundTrip)
{
    // An absent flag loads as false here, whereas the two security switches default to true.
    EXPECT_FALSE(await(repo.loadBool(key(Repo::backupConfirmedKey))));
    await(repo.saveBool(key(Repo::backupConfirmedKey), true));
    EXPECT_TRUE(await(repo.loadBool(key(Repo::backupConfirmedKey))));
    await(repo.saveInt(key(Repo::autoLockMinutesKey), 30));
    EXPECT_EQ(await(repo.loadSecurityPreferences()).autoLockMinutes, 30);
}

TEST_F(WalletPreferencesRepositoryTest, StoreFailuresReachTheCaller)
{
    prefs->failWrites = true;
    EXPECT_THROW(await(repo.saveChainStringSet(1, key(Repo::hiddenTokensKey), {QStringLiteral("0xa")})), StorageError);
    EXPECT_THROW(await(repo.saveFiatCurrency(QStringLiteral("EUR"))), StorageError);
    prefs->failWrites = false;

    // The writer is released after a failure: the next save of the key goes through.
    await(repo.saveChainStringSet(1, key(Repo::hiddenTokensKey), {QStringLiteral("0xa")}));
    EXPECT_EQ(await(repo.loadChainStringSet(1, key(Repo::hiddenTokensKey))), QStringList{QStringLiteral("0xa")});

    // Without an installed store the load throws; it does not fall back to the "USD" given for an
    // absent value.
    PreferencesStore::install(nullptr);
    EXPECT_THROW(await(repo.loadFiatCurrency()), StorageError);
}

TEST_F(WalletPreferencesRepositoryTest, AWriteThatLandsAndThrowsKeepsTheOtherChains)
{
    auto landing = std::make_shared<LandThenThrowStore>();
    PreferencesStore::install(landing);
    EXPECT_THROW(await(repo.saveChainStringSet(1, key(Repo::hiddenTokensKey), {QStringLiteral("0xa")})), StorageError);
    // The first save threw although its list was stored. This one must build on what the store now
    // holds; working from a copy taken before the failure would erase chain 1.
    EXPECT_THROW(await(repo.saveChainStringSet(56, key(Repo::hiddenTokensKey), {QStringLiteral("0xb")})), StorageError);
    EXPECT_EQ(await(repo.loadChainStringSet(1, key(Repo::hiddenTokensKey))), QStringList{QStringLiteral("0xa")});
    EXPECT_EQ(await(repo.loadChainStringSet(56, key(Repo::hiddenTokensKey))), QStringList{QStringLiteral("0xb")});
}

} // namespace
} // namespace corvane
