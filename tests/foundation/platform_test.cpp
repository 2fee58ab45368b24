#include "platform/network_http_client.h"
#include "settings_preferences_store.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/memory_secure_store.h"
#include "utils/async_mutex.h"
#include "utils/errors.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

TEST(NetworkHttpClient, AnswersStatusHeadersAndBody)
{
    LocalHttpServer server;
    server.route("POST", QStringLiteral("/rpc"), [](const RecordedRequest& r) {
        auto resp = ScriptedResponse::json("{\"echo\":" + r.body + "}", 201);
        resp.headers.append({"X-Reply", r.header("X-Token")});
        return resp;
    });
    server.route("GET", QStringLiteral("/missing"), ScriptedResponse::text("nope", 404));

    NetworkHttpClient client;
    const HttpResponse ok = await(client.postJson(server.url(QStringLiteral("/rpc")), "[1,2]", {{"X-Token", "t1"}}));
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.status, 201);
    EXPECT_EQ(ok.header("x-reply"), "t1");
    EXPECT_EQ(ok.json().object().value(QStringLiteral("echo")).toArray().size(), 2);
    ASSERT_EQ(server.requestsTo(QStringLiteral("/rpc")).size(), 1);
    EXPECT_EQ(server.requests().first().header("content-type"), "application/json");

    const HttpResponse notFound = await(client.get(server.url(QStringLiteral("/missing"))));
    EXPECT_TRUE(notFound.answered());
    EXPECT_FALSE(notFound.ok());
    EXPECT_EQ(notFound.status, 404);
    EXPECT_EQ(notFound.body, "nope");
}

TEST(NetworkHttpClient, TellsTimeoutAndTransportFailureFromHttpErrors)
{
    LocalHttpServer server;
    ScriptedResponse slow = ScriptedResponse::json("{}");
    slow.delayMs = 2000;
    server.route("GET", QStringLiteral("/slow"), slow);
    ScriptedResponse drop;
    drop.dropConnection = true;
    server.route("GET", QStringLiteral("/drop"), drop);

    NetworkHttpClient client;
    const HttpResponse timedOut = await(client.get(server.url(QStringLiteral("/slow")), {}, 150ms));
    EXPECT_EQ(timedOut.failure, HttpFailure::timeout);
    EXPECT_EQ(timedOut.status, 0);

    const HttpResponse dropped = await(client.get(server.url(QStringLiteral("/drop"))));
    EXPECT_EQ(dropped.failure, HttpFailure::transport);
    EXPECT_FALSE(dropped.neverSent);  // the server had the request before it hung up

    // Nothing listens on this port once the server is gone.
    const QUrl closed = [] {
        LocalHttpServer gone;
        return gone.url(QStringLiteral("/x"));
    }();
    const HttpResponse refused = await(client.get(closed));
    EXPECT_EQ(refused.failure, HttpFailure::transport);
    EXPECT_FALSE(refused.errorText.isEmpty());
    EXPECT_TRUE(refused.neverSent);
}

TEST(NetworkHttpClient, AClientDestroyedMidRequestStillAnswersIt)
{
    LocalHttpServer server;
    ScriptedResponse slow = ScriptedResponse::json("{\"late\":true}");
    slow.delayMs = 200;
    server.route("GET", QStringLiteral("/slow"), slow);

    auto client = std::make_unique<NetworkHttpClient>();
    const int before = NetworkHttpClient::requestsInFlight();
    QCoro::Task<HttpResponse> pending = client->get(server.url(QStringLiteral("/slow")));
    EXPECT_EQ(NetworkHttpClient::requestsInFlight(), before + 1);
    // The owner goes away while the answer is on its way (a screen closed, a chain switched).
    client.reset();
    const HttpResponse answer = await(std::move(pending));
    EXPECT_TRUE(answer.ok());
    EXPECT_EQ(answer.body, "{\"late\":true}");
    EXPECT_EQ(NetworkHttpClient::requestsInFlight(), before);
}

TEST(NetworkHttpClient, CutsBodiesAtTheRequestsLimit)
{
    LocalHttpServer server;
    server.route("GET", QStringLiteral("/huge"), ScriptedResponse::text(QByteArray(kDefaultMaxResponseBodySize + 1, 'x')));
    server.route("GET", QStringLiteral("/1000"), ScriptedResponse::text(QByteArray(1000, 'y')));
    NetworkHttpClient client;

    // A node answering without end fails clearly instead of filling memory.
    const HttpResponse huge = await(client.get(server.url(QStringLiteral("/huge"))));
    EXPECT_EQ(huge.failure, HttpFailure::transport);
    EXPECT_TRUE(huge.body.isEmpty());
    EXPECT_TRUE(huge.errorText.contains(QStringLiteral("limit of 8388608 bytes"))) << huge.errorText.toStdString();

    // A list download may ask for more.
    HttpRequest large;
    large.url = server.url(QStringLiteral("/huge"));
    large.maxBodySize = kDefaultMaxResponseBodySize + 1;
    const HttpResponse allowed = await(client.send(large));
    EXPECT_TRUE(allowed.ok());
    EXPECT_EQ(allowed.body.size(), kDefaultMaxResponseBodySize + 1);

    // Exactly at the limit is fine; one byte over is not.
    HttpRequest small;
    small.url = server.url(QStringLiteral("/1000"));
    small.maxBodySize = 1000;
    EXPECT_EQ(await(client.send(small)).body, QByteArray(1000, 'y'));
    small.maxBodySize = 999;
    EXPECT_EQ(await(client.send(small)).failure, HttpFailure::transport);
}

TEST(LocalHttpServer, SequencesRepeatTheirLastResponse)
{
    LocalHttpServer server;
    server.route("GET", QStringLiteral("/seq*"),
                 QList<ScriptedResponse>{ScriptedResponse::text("a", 500), ScriptedResponse::text("b")});
    NetworkHttpClient client;
    EXPECT_EQ(await(client.get(server.url(QStringLiteral("/seq/1")))).status, 500);
    EXPECT_EQ(await(client.get(server.url(QStringLiteral("/seq/2")))).body, "b");
    EXPECT_EQ(await(client.get(server.url(QStringLiteral("/seq/3")))).body, "b");
    EXPECT_EQ(server.requestsTo(QStringLiteral("/seq*")).size(), 3);
}

TEST(SettingsPreferencesStore, KeepsTypesAcrossReopen)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("prefs.ini"));
    {
        SettingsPreferencesStore store(file);
        store.setString(QStringLiteral("wallet.selected_chain_id"), QStringLiteral("8453"));
        store.setString(QStringLiteral("a/b\\c key"), QStringLiteral("odd key"));
        store.setBool(QStringLiteral("flag"), false);
        store.setInt(QStringLiteral("count"), 1234567890123LL);
        store.setDouble(QStringLiteral("ratio"), 0.1);
        store.setStringList(QStringLiteral("list"), {QStringLiteral("x"), QStringLiteral("y,z")});
        store.setStringList(QStringLiteral("one"), {QStringLiteral("only")});
    }
    SettingsPreferencesStore store(file);
    EXPECT_EQ(store.getString(QStringLiteral("wallet.selected_chain_id")), QStringLiteral("8453"));
    EXPECT_EQ(store.getString(QStringLiteral("a/b\\c key")), QStringLiteral("odd key"));
    EXPECT_EQ(store.getBool(QStringLiteral("flag")), false);
    EXPECT_EQ(store.getInt(QStringLiteral("count")), 1234567890123LL);
    EXPECT_EQ(store.getDouble(QStringLiteral("ratio")), 0.1);
    EXPECT_EQ(store.getStringList(QStringLiteral("list")), (QStringList{QStringLiteral("x"), QStringLiteral("y,z")}));
    EXPECT_EQ(store.getStringList(QStringLiteral("one")), QStringList{QStringLiteral("only")});
    // A value of another type reads as nothing.
    EXPECT_FALSE(store.getInt(QStringLiteral("flag")).has_value());
    EXPECT_FALSE(store.getString(QStringLiteral("count")).has_value());
    EXPECT_TRUE(store.keys().contains(QStringLiteral("a/b\\c key")));
    store.remove(QStringLiteral("count"));
    EXPECT_FALSE(store.contains(QStringLiteral("count")));
    store.clear();
    EXPECT_TRUE(store.keys().isEmpty());
}

TEST(SettingsPreferencesStore, ThePreferencesFileIsTheOwnersOnly)
{
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("prefs.ini"));
    {
        SettingsPreferencesStore store(file);
        store.setBool(QStringLiteral("flag"), true);
    }
    EXPECT_EQ(QFileInfo(file).permissions() & QFileDevice::Permissions(0x7077), ownerOnly);
    // A file an older version left readable to others is narrowed at the next write.
    ASSERT_TRUE(QFile::setPermissions(file, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    SettingsPreferencesStore store(file);
    store.setInt(QStringLiteral("count"), 2);
    EXPECT_EQ(QFileInfo(file).permissions() & QFileDevice::Permissions(0x7077), ownerOnly);
}

QCoro::Task<void> appendAfterPause(AsyncMutex& mutex, QStringList& log, QString name, int pauseMs)
{
    auto guard = co_await mutex.lock();
    log.append(name + QStringLiteral(" in"));
    co_await QCoro::sleepFor(std::chrono::milliseconds(pauseMs));
    log.append(name + QStringLiteral(" out"));
}

QCoro::Task<void> runThree(AsyncMutex& mutex, QStringList& log)
{
    auto a = appendAfterPause(mutex, log, QStringLiteral("a"), 30);
    auto b = appendAfterPause(mutex, log, QStringLiteral("b"), 1);
    auto c = appendAfterPause(mutex, log, QStringLiteral("c"), 1);
    co_await a;
    co_await b;
    co_await c;
}

TEST(AsyncMutex, SerialisesHoldersInArrivalOrder)
{
    AsyncMutex mutex;
    QStringList log;
    await(runThree(mutex, log));
    EXPECT_EQ(log, (QStringList{QStringLiteral("a in"), QStringLiteral("a out"), QStringLiteral("b in"),
                                QStringLiteral("b out"), QStringLiteral("c in"), QStringLiteral("c out")}));
    EXPECT_FALSE(mutex.isLocked());
}

TEST(MemorySecureStore, InjectsFailures)
{
    MemorySecureStore store;
    await(store.write(QStringLiteral("vault.k"), QStringLiteral("v")));
    EXPECT_EQ(await(store.read(QStringLiteral("vault.k"))), QStringLiteral("v"));
    store.failReads = true;
    EXPECT_THROW(await(store.read(QStringLiteral("vault.k"))), StorageError);
    store.failReads = false;
    store.failingKeys.insert(QStringLiteral("vault.k"));
    EXPECT_THROW(await(store.write(QStringLiteral("vault.k"), QStringLiteral("w"))), StorageError);
    EXPECT_EQ(store.items().value(QStringLiteral("vault.k")), QStringLiteral("v"));
}

} // namespace
