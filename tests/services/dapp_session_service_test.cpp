#include "core/dapp_session_service.h"

#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class DappSessionServiceTest : public PlatformTest {
protected:
    DappSessionService service;

    QList<DappSessionModel> sessions() { return await(service.loadSessions()); }
    QList<DappSessionModel> bookmarks() { return await(service.loadBookmarks()); }
    QStringList hosts(const QList<DappSessionModel>& records)
    {
        QStringList all;
        for (const auto& r : records) all.append(r.host);
        return all;
    }
    void visit(const QString& url, const QString& title = QStringLiteral("Site"), qint64 chainId = 1)
    {
        clock->advance(1000);
        await(service.saveVisit(chainId, title, url));
    }
    QString stored(const QString& key) { return prefs->getString(key).value_or(QStringLiteral("<absent>")); }
};

TEST_F(DappSessionServiceTest, AVisitReplacesItsHostsRecordAndMovesItFirst)
{
    visit(QStringLiteral("https://a.example/one"), QStringLiteral("A"));
    visit(QStringLiteral("https://b.example/"), QStringLiteral("B"));
    visit(QStringLiteral("  https://A.Example/two?x=1  "), QStringLiteral("A again"), 137);

    const QList<DappSessionModel> list = sessions();
    ASSERT_EQ(hosts(list), QStringList({QStringLiteral("a.example"), QStringLiteral("b.example")}));
    EXPECT_EQ(list[0].url, QStringLiteral("https://a.example/two?x=1"));
    EXPECT_EQ(list[0].title, QStringLiteral("A again"));
    EXPECT_EQ(list[0].chainId, 137);
    EXPECT_EQ(list[0].lastVisitedAt, clock->nowMs());
}

TEST_F(DappSessionServiceTest, TheThirtyFirstHostDropsTheOldestVisit)
{
    for (int i = 0; i < 30; ++i) visit(QStringLiteral("https://site%1.example/").arg(i));
    ASSERT_EQ(sessions().size(), 30);
    visit(QStringLiteral("https://new.example/"));
    const QStringList listed = hosts(sessions());
    ASSERT_EQ(listed.size(), 30);
    EXPECT_EQ(listed.first(), QStringLiteral("new.example"));
    EXPECT_FALSE(listed.contains(QStringLiteral("site0.example")));
    EXPECT_TRUE(listed.contains(QStringLiteral("site1.example")));
}

TEST_F(DappSessionServiceTest, AddressesThatAreNotHttpWithAHostChangeNothing)
{
    visit(QStringLiteral("https://kept.example/"));
    await(service.addBookmark(1, QStringLiteral("K"), QStringLiteral("https://kept.example/")));
    const QString visits = stored(DappSessionService::kSessionsKey);
    const QString marks = stored(DappSessionService::kBookmarksKey);
    for (const char* address : {"ftp://files.example/x", "site.example", "site.example/path", "javascript:alert(1)",
                                "https://", "file:///etc/passwd", "", "   ", "http://[::1"}) {
        visit(QString::fromLatin1(address));
        await(service.addBookmark(1, QStringLiteral("X"), QString::fromLatin1(address)));
        EXPECT_EQ(stored(DappSessionService::kSessionsKey), visits) << address;
        EXPECT_EQ(stored(DappSessionService::kBookmarksKey), marks) << address;
    }
}

TEST_F(DappSessionServiceTest, BlankTitleIsTheHostAndUserInformationIsNeverStored)
{
    visit(QStringLiteral("https://u:pw@Site.Example/path"), QStringLiteral("   "));
    await(service.addBookmark(1, QString(), QStringLiteral("http://alice:secret@mark.example:8080/")));
    const QList<DappSessionModel> list = sessions();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].url, QStringLiteral("https://site.example/path"));
    EXPECT_EQ(list[0].title, QStringLiteral("site.example"));
    EXPECT_EQ(bookmarks().at(0).url, QStringLiteral("http://mark.example:8080/"));
    visit(QStringLiteral("https://long.example/"), QStringLiteral(" ") + QString(10'000, u'x'));
    EXPECT_EQ(sessions().at(0).title.size(), 300) << "a page's title is cut to a sane length";
    for (const QString& key : prefs->keys()) {
        const QString text = stored(key);
        EXPECT_FALSE(text.contains(QStringLiteral("pw")) || text.contains(QStringLiteral("secret")) ||
                     text.contains(QStringLiteral("alice")))
            << key.toStdString();
    }
}

TEST_F(DappSessionServiceTest, UnicodeAndPunycodeSpellingsAreOneHost)
{
    visit(QStringLiteral("https://bücher.example/"));
    visit(QStringLiteral("https://xn--bcher-kva.example/b"), QStringLiteral("Second"));
    QList<DappSessionModel> list = sessions();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].host, QStringLiteral("xn--bcher-kva.example"));
    EXPECT_EQ(list[0].title, QStringLiteral("Second"));

    await(service.setPermission(true, QStringLiteral(" BÜCHER.example "), QStringLiteral("eth_accounts")));
    EXPECT_TRUE(await(service.hasPermission(QStringLiteral("xn--bcher-kva.example"), QStringLiteral("ETH_ACCOUNTS"))));
    const auto allowed = await(service.loadAllowedPermissionsByHost());
    EXPECT_EQ(allowed.keys(), QStringList({QStringLiteral("https://xn--bcher-kva.example")}));

    await(service.addBookmark(1, QStringLiteral("M"), QStringLiteral("https://xn--bcher-kva.example/")));
    await(service.removeBookmark(QStringLiteral("Bücher.Example")));
    EXPECT_TRUE(bookmarks().isEmpty());
    await(service.removeByHost(QStringLiteral("bücher.example")));
    EXPECT_TRUE(sessions().isEmpty());
    EXPECT_FALSE(await(service.hasPermission(QStringLiteral("xn--bcher-kva.example"), QStringLiteral("eth_accounts"))));
}

TEST_F(DappSessionServiceTest, PermissionTable)
{
    await(service.setPermission(true, QStringLiteral("a.example"), QStringLiteral("eth_accounts")));
    await(service.setPermission(false, QStringLiteral("b.example"), QStringLiteral("eth_accounts")));
    await(service.setPermission(true, QStringLiteral("c.example:8443"), QStringLiteral(" Custom ")));

    const struct {
        const char* host;
        const char* permission;
        bool expected;
    } cases[] = {
        {"a.example", "eth_accounts", true},       {" A.EXAMPLE ", "Eth_Accounts", true},
        {"", "eth_accounts", false},               {"a.example", "", false},
        {"absent.example", "eth_accounts", false}, {"b.example", "eth_accounts", false},
        {"c.example:8443", "custom", true},        {"c.example", "custom", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(await(service.hasPermission(QString::fromLatin1(c.host), QString::fromLatin1(c.permission))),
                  c.expected)
            << c.host << " " << c.permission;
    }

    const QJsonObject map = QJsonDocument::fromJson(stored(DappSessionService::kPermissionsKey).toUtf8()).object();
    EXPECT_EQ(map.value(QStringLiteral("https://b.example")).toObject(), QJsonObject({{"eth_accounts", false}}))
        << "false is kept";
    const auto allowed = await(service.loadAllowedPermissionsByHost());
    EXPECT_EQ(allowed.keys(), QStringList({QStringLiteral("https://a.example"), QStringLiteral("https://c.example:8443")}))
        << "but not listed";

    await(service.removePermissionForHost(QStringLiteral("A.example"), QStringLiteral("eth_accounts")));
    EXPECT_FALSE(QJsonDocument::fromJson(stored(DappSessionService::kPermissionsKey).toUtf8())
                     .object()
                     .contains(QStringLiteral("https://a.example")))
        << "the last permission takes the host's entry";
    await(service.removePermissionsForHost(QStringLiteral(" c.example:8443")));
    EXPECT_EQ(await(service.loadAllowedPermissionsByHost()).size(), 0);
}

TEST_F(DappSessionServiceTest, GrantsBelongToOriginsAndAHostLosesThemAll)
{
    prefs->setString(DappSessionService::kPermissionsKey, QStringLiteral(R"({"old.example":{"eth_accounts":true}})"));
    await(service.setPermission(true, QStringLiteral("http://127.0.0.1:8545"), QStringLiteral("eth_accounts")));
    await(service.setPermission(true, QStringLiteral("https://old.example:8443/page"), QStringLiteral("eth_accounts")));
    const struct {
        const char* site;
        bool expected;
    } cases[] = {
        {"https://old.example", true},     {"old.example", true},           {"https://OLD.example:443/x", true},
        {"http://old.example", false},     {"https://old.example:8443", true}, {"http://127.0.0.1:8545/", true},
        {"http://localhost:8545", false},  {"http://127.0.0.1:8546", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(await(service.hasPermission(QString::fromLatin1(c.site), QStringLiteral("eth_accounts"))), c.expected)
            << c.site;
    }
    await(service.removePermissionsForHost(QStringLiteral("old.example")));
    EXPECT_EQ(await(service.loadAllowedPermissionsByHost()).keys(), QStringList({QStringLiteral("http://127.0.0.1:8545")}));
}

TEST_F(DappSessionServiceTest, RemoveByHostTakesPermissionsRemoveBookmarkNeither)
{
    visit(QStringLiteral("https://x.example/"));
    visit(QStringLiteral("https://y.example/"));
    await(service.addBookmark(1, QStringLiteral("X"), QStringLiteral("https://x.example/")));
    await(service.setPermission(true, QStringLiteral("x.example"), QStringLiteral("eth_accounts")));

    await(service.removeBookmark(QStringLiteral("  X.EXAMPLE ")));
    EXPECT_TRUE(bookmarks().isEmpty());
    EXPECT_EQ(hosts(sessions()), QStringList({QStringLiteral("y.example"), QStringLiteral("x.example")}));
    EXPECT_TRUE(await(service.hasPermission(QStringLiteral("x.example"), QStringLiteral("eth_accounts"))));

    await(service.addBookmark(1, QStringLiteral("X"), QStringLiteral("https://x.example/")));
    await(service.removeByHost(QStringLiteral("X.example ")));
    EXPECT_EQ(hosts(sessions()), QStringList({QStringLiteral("y.example")}));
    EXPECT_FALSE(await(service.hasPermission(QStringLiteral("x.example"), QStringLiteral("eth_accounts"))));
    EXPECT_EQ(hosts(bookmarks()), QStringList({QStringLiteral("x.example")})) << "bookmarks are their own";
}

TEST_F(DappSessionServiceTest, BookmarksReadNewestFirstAndReplaceTheirHost)
{
    clock->advance(10);
    await(service.addBookmark(1, QStringLiteral("One"), QStringLiteral("https://one.example/")));
    clock->advance(10);
    await(service.addBookmark(1, QStringLiteral("Two"), QStringLiteral("https://two.example/")));
    clock->advance(10);
    await(service.addBookmark(5, QStringLiteral("One again"), QStringLiteral("https://one.example/x")));
    const QList<DappSessionModel> list = bookmarks();
    ASSERT_EQ(hosts(list), QStringList({QStringLiteral("one.example"), QStringLiteral("two.example")}));
    EXPECT_EQ(list[0].title, QStringLiteral("One again"));
    EXPECT_EQ(list[0].chainId, 5);
}

TEST_F(DappSessionServiceTest, ARecordWithAWronglyTypedFieldIsSkippedAndTheOthersKept)
{
    const QString text = QStringLiteral(
        R"([{"url":"https://a.example/","host":"a.example","title":"A","chainId":1,"lastVisitedAt":20},)"
        R"({"url":42,"host":"bad.example"},)"
        R"("not an object",)"
        R"({"url":"https://b.example/","host":"b.example","lastVisitedAt":10.9},)"
        R"({"url":"https://c.example/","host":"c.example"},)"
        R"({"url":"","host":"empty.example","lastVisitedAt":30}])");
    prefs->setString(DappSessionService::kSessionsKey, text);

    QList<DappSessionModel> list = sessions();
    ASSERT_EQ(hosts(list), QStringList({QStringLiteral("a.example"), QStringLiteral("b.example"),
                                        QStringLiteral("c.example")}));
    EXPECT_EQ(list[1].lastVisitedAt, 10) << "a fraction is cut";
    EXPECT_EQ(list[2].chainId, 1) << "no chain id reads as 1";
    EXPECT_EQ(list[2].lastVisitedAt, 0) << "no time sorts last";
    EXPECT_EQ(list[1].title, QString());

    visit(QStringLiteral("https://d.example/"));
    EXPECT_EQ(hosts(sessions()), QStringList({QStringLiteral("d.example"), QStringLiteral("a.example"),
                                              QStringLiteral("b.example"), QStringLiteral("c.example")}));
    EXPECT_EQ(stored(DappSessionService::kSessionsKey + DappSessionService::kUnreadableSuffix), text)
        << "what the rewrite dropped is kept aside";
}

TEST_F(DappSessionServiceTest, AWhollyUnreadableValueIsKeptAsideUntilClearAll)
{
    const struct {
        QString key;
        const char* text;
    } cases[] = {
        {DappSessionService::kSessionsKey, "{not json"},
        {DappSessionService::kBookmarksKey, R"({"an":"object"})"},
        {DappSessionService::kPermissionsKey, R"(["an","array"])"},
    };
    for (const auto& c : cases) prefs->setString(c.key, QString::fromLatin1(c.text));

    EXPECT_TRUE(sessions().isEmpty());
    EXPECT_TRUE(bookmarks().isEmpty());
    EXPECT_TRUE(await(service.loadAllowedPermissionsByHost()).isEmpty());
    for (const auto& c : cases) {
        EXPECT_FALSE(prefs->contains(c.key + DappSessionService::kUnreadableSuffix)) << "reads alone write nothing";
    }

    visit(QStringLiteral("https://a.example/"));
    await(service.addBookmark(1, QStringLiteral("A"), QStringLiteral("https://a.example/")));
    await(service.setPermission(true, QStringLiteral("a.example"), QStringLiteral("eth_accounts")));
    for (const auto& c : cases) {
        EXPECT_EQ(stored(c.key + DappSessionService::kUnreadableSuffix), QString::fromLatin1(c.text))
            << c.key.toStdString();
    }
    EXPECT_EQ(sessions().size(), 1);
    EXPECT_EQ(bookmarks().size(), 1);
    EXPECT_TRUE(await(service.hasPermission(QStringLiteral("a.example"), QStringLiteral("eth_accounts"))));

    // A later rewrite of readable data leaves the copy as it was.
    visit(QStringLiteral("https://b.example/"));
    EXPECT_EQ(stored(DappSessionService::kSessionsKey + DappSessionService::kUnreadableSuffix),
              QStringLiteral("{not json"));

    await(service.clearAll());
    EXPECT_TRUE(prefs->keys().isEmpty()) << prefs->keys().join(u' ').toStdString();
    EXPECT_TRUE(sessions().isEmpty());
    EXPECT_TRUE(bookmarks().isEmpty());
    EXPECT_TRUE(await(service.loadAllowedPermissionsByHost()).isEmpty());
}

TEST_F(DappSessionServiceTest, AHostEntryThatIsNotAnObjectCountsAsEmpty)
{
    prefs->setString(DappSessionService::kPermissionsKey,
                     QStringLiteral(R"({"odd.example":true,"list.example":["eth_accounts"],"ok.example":{"eth_accounts":true}})"));
    EXPECT_FALSE(await(service.hasPermission(QStringLiteral("odd.example"), QStringLiteral("eth_accounts"))));
    EXPECT_NO_THROW(await(service.removePermissionForHost(QStringLiteral("list.example"), QStringLiteral("x"))));
    EXPECT_NO_THROW(await(service.setPermission(true, QStringLiteral("odd.example"), QStringLiteral("eth_accounts"))));
    EXPECT_TRUE(await(service.hasPermission(QStringLiteral("odd.example"), QStringLiteral("eth_accounts"))));
    EXPECT_EQ(await(service.loadAllowedPermissionsByHost()).keys(),
              QStringList({QStringLiteral("https://odd.example"), QStringLiteral("https://ok.example")}));
}

TEST_F(DappSessionServiceTest, AStoreThatRefusesTheWriteReachesTheCallerAndKeepsTheList)
{
    visit(QStringLiteral("https://a.example/"));
    const QString before = stored(DappSessionService::kSessionsKey);
    prefs->failingKeys.insert(DappSessionService::kSessionsKey);
    EXPECT_THROW(visit(QStringLiteral("https://b.example/")), StorageError);
    EXPECT_EQ(stored(DappSessionService::kSessionsKey), before);
    prefs->failingKeys.clear();
    EXPECT_EQ(hosts(sessions()), QStringList({QStringLiteral("a.example")}));
}

TEST_F(DappSessionServiceTest, OverlappingOperationsLoseNothing)
{
    // Each operation finishes its read and write before it first suspends, so operations
    // started together all land.
    std::vector<QCoro::Task<void>> running;
    for (int i = 0; i < 5; ++i) {
        running.push_back(service.saveVisit(1, QString(), QStringLiteral("https://s%1.example/").arg(i)));
        running.push_back(service.setPermission(true, QStringLiteral("s%1.example").arg(i), QStringLiteral("eth_accounts")));
    }
    for (auto& task : running) await(std::move(task));
    EXPECT_EQ(sessions().size(), 5);
    EXPECT_EQ(await(service.loadAllowedPermissionsByHost()).size(), 5);
}

} // namespace
