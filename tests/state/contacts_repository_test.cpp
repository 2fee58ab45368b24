/*
 * Checks how the contact book, the recent recipients and the browser session data are kept in the
 * preferences store. Calls go through the repositories or their use cases, and results are read
 * back either the same way or as raw JSON under the storage keys, so the tests also pin the stored
 * format. The fixture's clock is moved by hand, which gives successive writes distinct times and
 * makes orderings predictable. Later tests plant damaged text, make a save fail and start several
 * changes at once, to pin what survives in each case.
 */
#include "core/repositories/contacts_repository_impl.h"
#include "core/repositories/provider_browser_repository.h"
#include "core/usecases/browser_usecases.h"
#include "core/usecases/contacts_usecases.h"

#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// These must equal the keys the repository writes, because the tests read, remove and plant raw
// text under them.
const QString kBook = QStringLiteral("wallet.contacts.v1");
const QString kRecent = QStringLiteral("wallet.recent_recipients.v1");

class ContactsRepositoryTest : public PlatformTest {
protected:
    std::shared_ptr<ContactsRepositoryImpl> repo = std::make_shared<ContactsRepositoryImpl>();

    // Moves the clock on by one second before each write, so every upsert carries a later time
    // than the one before. The comparison of updatedAt with createdAt depends on that step.
    void upsert(const QString& address, const QString& label, qint64 chainId = 1, bool favorite = false)
    {
        clock->advance(1000);
        await(repo->upsertContact(address, chainId, label, favorite));
    }
    QStringList labels(const QList<WalletContactModel>& contacts)
    {
        QStringList all;
        for (const auto& c : contacts) all.append(c.label);
        return all;
    }
    QList<WalletContactModel> all() { return await(repo->loadContacts()); }
};

TEST_F(ContactsRepositoryTest, UpsertIgnoresBlankLabelsAndUpdatesTheContactOfAnyLetterCase)
{
    // A label of spaces counts as blank, and the first assertion is strict: the key itself must
    // not appear, not even with an empty list.
    upsert(QStringLiteral("0xAbCdEf"), QStringLiteral("   "));
    EXPECT_FALSE(prefs->contains(kBook));

    upsert(QStringLiteral("0xAbCdEf"), QStringLiteral("First"), 1, true);
    const QDateTime created = all().at(0).createdAt;
    // The padded, lower-case address finds the entry saved as 0xAbCdEf. The label and updatedAt
    // change, while the first spelling, the creation time and the favourite mark stay, although
    // this call passes false for the mark.
    upsert(QStringLiteral(" 0xabcdef "), QStringLiteral("Renamed"), 1, false);
    // Identity is address plus chain, so the same address on 137 is a second contact: chain 1
    // still lists one and the whole book two.
    upsert(QStringLiteral("0xabcdef"), QStringLiteral("On Polygon"), 137);

    const auto mainnet = await(repo->loadContacts(1));
    ASSERT_EQ(mainnet.size(), 1);
    EXPECT_EQ(mainnet[0].address, QStringLiteral("0xAbCdEf"));
    EXPECT_EQ(mainnet[0].label, QStringLiteral("Renamed"));
    EXPECT_TRUE(mainnet[0].isFavorite);
    EXPECT_EQ(mainnet[0].createdAt, created);
    EXPECT_GT(mainnet[0].updatedAt, created);
    EXPECT_EQ(all().size(), 2);
}

// Favourites come first and the rest follow by label without regard to case. "zed" leads only
// because it is a favourite, and a plain character-code sort would have put "bob" after "Carol".
TEST_F(ContactsRepositoryTest, QueryAndOrder)
{
    upsert(QStringLiteral("0x1111"), QStringLiteral("bob"));
    upsert(QStringLiteral("0x2222"), QStringLiteral("Alice"), 56);
    upsert(QStringLiteral("0xALI9"), QStringLiteral("Carol"), 137);
    upsert(QStringLiteral("0x3333"), QStringLiteral("zed"), 1, true);

    EXPECT_EQ(labels(all()), QStringList({"zed", "Alice", "bob", "Carol"}));
    // The query is trimmed and compared without case, against both label and address: "ALI" finds
    // Alice by her label and Carol by 0xALI9.
    EXPECT_EQ(labels(await(repo->loadContacts(std::nullopt, QStringLiteral(" ALI ")))), QStringList({"Alice", "Carol"}));
}

TEST_F(ContactsRepositoryTest, MarkingAnUnknownContactWritesNothing)
{
    upsert(QStringLiteral("0x1111"), QStringLiteral("bob"), 1, true);
    // Counting writes catches a save that would store identical text, which comparing the content
    // could not.
    const int writes = prefs->writeCount;
    await(repo->setFavorite(QStringLiteral("0x9999"), 1, true));
    // The address is known but only on chain 1, so chain 5 makes this an unknown contact as well.
    await(repo->setTrusted(QStringLiteral("0x1111"), 5, true));
    EXPECT_EQ(prefs->writeCount, writes);

    // Even the 0X prefix may differ in case and still match.
    await(repo->setFavorite(QStringLiteral("0X1111"), 1, false));
    EXPECT_FALSE(all().at(0).isFavorite);
}

TEST_F(ContactsRepositoryTest, RecentRecipientsKeepSixtyAndGiveEightOfAChain)
{
    // Adds 61 distinct recipients, 0x0 to 0x49 on chain 1 and 0x50 to 0x60 on chain 10. The list
    // is stored newest first and capped at 60 across chains, so 0x0 falls off and 0x1 becomes the
    // last entry.
    for (int i = 0; i < 61; ++i) {
        clock->advance(1000);
        await(repo->addRecentRecipient(QStringLiteral("0x%1").arg(i), i < 50 ? 1 : 10));
    }
    const QJsonArray stored = QJsonDocument::fromJson(prefs->getString(kRecent)->toUtf8()).array();
    ASSERT_EQ(stored.size(), 60);
    EXPECT_EQ(stored.last().toObject().value("address").toString(), QStringLiteral("0x1"));

    EXPECT_EQ(await(repo->loadRecentRecipients(1, 8)).size(), 8);
    clock->advance(1000);
    // A repeated recipient moves to the front with its count raised to 2, instead of being listed
    // twice. Without the move, 0x49 would lead chain 1.
    await(repo->addRecentRecipient(QStringLiteral("0x5"), 1));
    const auto mainnet = await(GetRecentRecipientsUseCase(repo).execute(1));
    ASSERT_EQ(mainnet.size(), 8);
    EXPECT_EQ(mainnet[0].address, QStringLiteral("0x5"));
    EXPECT_EQ(mainnet[0].useCount, 2);
}

// Builds a contact as an import would supply it, with both times fixed in September 2001, so the
// imported side carries an old date.
WalletContactModel imported(const QString& address, const QString& label, bool trusted = false, qint64 chainId = 1)
{
    WalletContactModel c;
    c.chainId = chainId;
    c.address = address;
    c.label = label;
    c.isTrusted = trusted;
    c.createdAt = QDateTime::fromMSecsSinceEpoch(1'000'000'000'000);
    c.updatedAt = c.createdAt;
    return c;
}

TEST_F(ContactsRepositoryTest, MergeFoldsDuplicatesAndTakesNoImportedTrustUnlessAsked)
{
    upsert(QStringLiteral("0xAAAA"), QStringLiteral("Stored"));
    await(repo->setTrusted(QStringLiteral("0xaaaa"), 1, true));

    EXPECT_EQ(await(repo->mergeImportedContacts({imported("0xBBBB", "  ")})), 0);

    // The result counts contacts, not input rows: the two spellings of 0xbbbb fold into one, with
    // the later row's label, and 0xaaaa updates the stored contact, so three rows give 2.
    const int count = await(repo->mergeImportedContacts({
        imported("0xbbbb", "Early", true),
        imported("0xaaaa", "From backup"),
        imported("0xBBBB", "Later", true),
    }));
    EXPECT_EQ(count, 2);
    auto book = all();
    ASSERT_EQ(book.size(), 2);
    EXPECT_EQ(book[1].label, QStringLiteral("Later"));
    // Both rows for this contact claimed trust, but the claim is dropped unless the second
    // argument is true, as in the last merge below.
    EXPECT_FALSE(book[1].isTrusted);
    EXPECT_EQ(book[0].label, QStringLiteral("From backup"));  // even though the stored one is newer
    EXPECT_EQ(book[0].address, QStringLiteral("0xAAAA"));
    // The imported row says false here, and the mark the user had already set survives it.
    EXPECT_TRUE(book[0].isTrusted);

    await(repo->mergeImportedContacts({imported("0xCCCC", "Confirmed", true)}, true));
    EXPECT_TRUE(await(repo->findByAddress(QStringLiteral("0xcccc"), 1))->isTrusted);
}

TEST_F(ContactsRepositoryTest, AnUnreadableEntryIsSkippedAndItsTextKeptBeforeTheNextSave)
{
    // One good entry, one whose label is a number and one that is not an object. A bad entry must
    // not cost the good ones next to it.
    const QString raw = QStringLiteral(
        R"([{"chainId":1,"address":"0x1111","label":"Good"},{"chainId":1,"address":"0x2222","label":5},7])");
    prefs->setString(kBook, raw);
    EXPECT_EQ(labels(all()), QStringList({"Good"}));

    upsert(QStringLiteral("0x3333"), QStringLiteral("New"));
    EXPECT_EQ(labels(all()), QStringList({"Good", "New"}));
    // The save rewrites the list from the readable entries only, so the previous text is copied
    // unchanged to a side key; otherwise the two skipped entries would be lost.
    EXPECT_EQ(prefs->getString(kBook + QStringLiteral(".unreadable")), raw);

    // Here the whole text fails to parse. It loads as an empty list without an error, and the next
    // save keeps the old text in the same way.
    prefs->setString(kRecent, QStringLiteral("not json"));
    EXPECT_TRUE(await(repo->loadRecentRecipients(1, 8)).isEmpty());
    await(repo->addRecentRecipient(QStringLiteral("0x1"), 1));
    EXPECT_EQ(prefs->getString(kRecent + QStringLiteral(".unreadable")), QStringLiteral("not json"));
}

// A store whose write of the address book lands and then reports a failure.
class LandThenThrowStore : public MemoryPreferencesStore {
public:
    // Cleared by the first failure, so exactly one save of the book throws and a retry can
    // succeed.
    bool armed = true;
    void setString(const QString& key, const QString& value) override
    {
        MemoryPreferencesStore::setString(key, value);
        if (armed && key == kBook) {
            armed = false;
            throw StorageError(QStringLiteral("Preferences could not be saved"));
        }
    }
};

TEST_F(ContactsRepositoryTest, AFailedSaveReachesTheCallerAndReleasesTheWriter)
{
    auto store = std::make_shared<LandThenThrowStore>();
    // The repository was built before this install, so the expected throw also shows that it uses
    // the store in place at the time of the call.
    PreferencesStore::install(store);
    EXPECT_THROW(await(repo->upsertContact(QStringLiteral("0x1"), 1, QStringLiteral("One"))), StorageError);
    // If the failed save had kept the writer occupied, this call would never finish. The first
    // write did land, so the retry must update that entry and leave one contact, not two.
    await(repo->upsertContact(QStringLiteral("0x1"), 1, QStringLiteral("One")));
    EXPECT_EQ(all().size(), 1);
}

TEST_F(ContactsRepositoryTest, OverlappingChangesAllLand)
{
    std::vector<QCoro::Task<void>> tasks;
    // The tasks start running when they are created, so these overlap before any is awaited. Each
    // change reads the list, edits it and writes it back; unless they are serialised, one would
    // overwrite another's entry.
    for (int i = 0; i < 10; ++i) tasks.push_back(repo->upsertContact(QStringLiteral("0x%1").arg(i), 1, "c"));
    // Started last, this finds 0x0 only if the earlier upsert has been applied first. As the only
    // favourite, that contact then sorts to index 0.
    tasks.push_back(repo->setFavorite(QStringLiteral("0x0"), 1, true));
    for (auto& task : tasks) await(std::move(task));
    const auto book = all();
    EXPECT_EQ(book.size(), 10);
    EXPECT_TRUE(book.at(0).isFavorite);
}

TEST_F(ContactsRepositoryTest, AReplaceLeavesOneEntryWithExactlyTheGivenMarks)
{
    struct Case {
        const char* name;
        QString oldAddress;
        QString newAddress;
        bool favorite;
        bool trusted;
        QStringList addresses;  // of chain 1 afterwards, stored order
    };
    // The new entry takes the old one's position and the spelling given in the call, unlike an
    // upsert. In the third case 0xcccc takes the first slot and the stored 0xCCCC goes, leaving
    // two entries. In the last there is nothing to replace, so the contact is appended.
    const QList<Case> cases = {
        {"marks cleared, same address", "0xAAAA", "0xaaaa", false, false, {"0xaaaa", "0xBBBB", "0xCCCC"}},
        {"moved to a new address", "0xaaaa", "0xDDDD", false, false, {"0xDDDD", "0xBBBB", "0xCCCC"}},
        // Moving onto another stored contact leaves that identity once.
        {"moved onto another contact", "0xAAAA", "0xcccc", true, false, {"0xcccc", "0xBBBB"}},
        {"no old entry adds", "0x9999", "0xEEEE", false, true, {"0xAAAA", "0xBBBB", "0xCCCC", "0xEEEE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the same book, with the first contact both trusted and
        // favourite, so a mark passed as false has something to clear.
        prefs->remove(kBook);
        upsert("0xAAAA", "Alice");
        await(repo->setTrusted("0xAAAA", 1, true));
        await(repo->setFavorite("0xAAAA", 1, true));
        upsert("0xBBBB", "Bob");
        upsert("0xCCCC", "Carol");
        upsert("0xAAAA", "Other chain", 5);
        const QDateTime created = await(repo->findByAddress("0xAAAA", 1))->createdAt;
        clock->advance(1000);
        await(repo->replaceContact(c.oldAddress, 1, c.newAddress, " Alice 2 ", c.favorite, c.trusted));
        QStringList addresses;
        for (const auto& contact : all()) {
            if (contact.chainId == 1) addresses.append(contact.address);
        }
        // Stored order is read from the raw JSON, because loadContacts sorts by favourite and
        // label and would hide the position.
        QStringList stored;
        for (const QJsonValue v : QJsonDocument::fromJson(prefs->getString(kBook)->toUtf8()).array()) {
            if (v.toObject().value("chainId").toInt() == 1) stored.append(v.toObject().value("address").toString());
        }
        EXPECT_EQ(stored, c.addresses);
        const auto edited = await(repo->findByAddress(c.newAddress, 1));
        ASSERT_TRUE(edited.has_value());
        EXPECT_EQ(edited->label, "Alice 2");
        EXPECT_EQ(edited->isFavorite, c.favorite);
        EXPECT_EQ(edited->isTrusted, c.trusted);
        // A replaced contact keeps its creation time even under a new address. The adding case has
        // no earlier contact to take it from.
        if (QString(c.name) != "no old entry adds") {
            EXPECT_EQ(edited->createdAt, created);
        }
        EXPECT_TRUE(await(repo->findByAddress("0xAAAA", 5)).has_value()) << "other chains are left alone";
    }
    // Blank input writes nothing.
    const QString before = *prefs->getString(kBook);
    await(repo->replaceContact("0xBBBB", 1, "  ", "Bob", false, false));
    await(repo->replaceContact("0xBBBB", 1, "0xBBBB", " ", false, false));
    EXPECT_EQ(*prefs->getString(kBook), before);
}

TEST_F(ContactsRepositoryTest, ClearingBrowserSessionsRemovesTheThreeKeys)
{
    auto browser = std::make_shared<ProviderBrowserRepository>();
    await(SaveRecentDappVisitUseCase(browser).execute(1, "A", "https://a.example/"));
    await(SaveBookmarkUseCase(browser).execute(1, "A", "https://a.example/"));
    // The permissions entry is planted directly, while the sessions and bookmarks come from the
    // use cases above. The two loads before the clear show there was something to remove.
    prefs->setString(QStringLiteral("wallet.dapp_permissions.v1"), QStringLiteral("{}"));
    EXPECT_EQ(await(LoadRecentDappsUseCase(browser).execute()).size(), 1);
    EXPECT_EQ(await(LoadBookmarksUseCase(browser).execute()).size(), 1);
    await(ClearBrowserSessionsUseCase(browser).execute());
    for (const char* key : {"wallet.dapp_sessions.v1", "wallet.dapp_permissions.v1", "wallet.dapp_bookmarks.v1"})
        EXPECT_FALSE(prefs->contains(QString::fromLatin1(key))) << key;
}

} // namespace
