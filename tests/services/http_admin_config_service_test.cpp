#include "core/config/firestore_admin_config_service.h"
#include "core/config/http_admin_config_service.h"
#include "core/firebase/default_firebase_options.h"
#include "core/firebase/firebase_service.h"
#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <optional>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

const QString cacheKey = QStringLiteral("admin_config_cache_v2");
const QString cacheTimeKey = QStringLiteral("admin_config_cache_ts_v2");

class HttpAdminConfigServiceTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        service.setBaseUrl(server.url());
    }

    void serve(const QByteArray& body, int delayMs = 0, int status = 200)
    {
        ScriptedResponse response = ScriptedResponse::json(body, status);
        response.delayMs = delayMs;
        server.route("GET", QStringLiteral("/config.json"), response);
    }

    void cache(const QString& body, qint64 timeMs)
    {
        prefs->setString(cacheKey, body);
        prefs->setInt(cacheTimeKey, timeMs);
    }

    // Collects what reaches the update callback.
    HttpAdminConfigService::UpdateCallback recorder()
    {
        return [this](const AdminConfigModel& model) { updates.append(model); };
    }

    LocalHttpServer server;
    HttpAdminConfigService service;
    QList<AdminConfigModel> updates;
};

TEST_F(HttpAdminConfigServiceTest, FirstStartUsesADownloadThatArrivesInTime)
{
    serve(R"({"app_name": "Acme"})");
    const AdminConfigModel model = await(service.load(recorder()));
    EXPECT_EQ(model.appName, QStringLiteral("Acme"));

    ASSERT_EQ(server.requestsTo(QStringLiteral("/config.json")).size(), 1);
    EXPECT_EQ(server.requestsTo(QStringLiteral("/config.json"))[0].header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(prefs->getString(cacheKey), QStringLiteral(R"({"app_name": "Acme"})"));
    EXPECT_EQ(prefs->getInt(cacheTimeKey), clock->nowMs());
    spinFor(50ms);
    EXPECT_TRUE(updates.isEmpty());
}

TEST_F(HttpAdminConfigServiceTest, FirstStartOnASlowHostGivesDefaultsThenTheLateRecord)
{
    service.setFirstStartWait(30ms);
    serve(R"({"app_name": "Late"})", 600);
    const AdminConfigModel model = await(service.load(recorder()));
    EXPECT_EQ(model, AdminConfigModel());
    EXPECT_TRUE(updates.isEmpty());

    ASSERT_TRUE(spinUntil([&] { return !updates.isEmpty(); }));
    EXPECT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0].appName, QStringLiteral("Late"));
    EXPECT_EQ(prefs->getString(cacheKey), QStringLiteral(R"({"app_name": "Late"})"));
}

TEST_F(HttpAdminConfigServiceTest, FirstStartWithoutNetworkGivesDefaultsAndNoUpdate)
{
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    server.route("GET", QStringLiteral("/config.json"), dropped);
    EXPECT_EQ(await(service.load(recorder())), AdminConfigModel());
    spinFor(50ms);
    EXPECT_TRUE(updates.isEmpty());
    EXPECT_FALSE(prefs->contains(cacheKey));
}

TEST_F(HttpAdminConfigServiceTest, CachedCopyIsShownAtOnceWhileAFreshDownloadRuns)
{
    // A past time and a future time (the clock was set back) both start a download.
    for (const qint64 storedAt : {clock->nowMs() - 1, clock->nowMs() + 86'400'000}) {
        updates.clear();
        server.clearRequests();
        cache(QStringLiteral(R"({"app_name": "Cached"})"), storedAt);
        serve(R"({"app_name": "Fresh"})", 100);

        const AdminConfigModel model = await(service.load(recorder()));
        EXPECT_EQ(model.appName, QStringLiteral("Cached")) << storedAt;
        ASSERT_TRUE(spinUntil([&] { return !updates.isEmpty(); })) << storedAt;
        EXPECT_EQ(updates[0].appName, QStringLiteral("Fresh"));
        EXPECT_EQ(server.requestsTo(QStringLiteral("/config.json")).size(), 1);
        EXPECT_EQ(prefs->getInt(cacheTimeKey), clock->nowMs());
    }
}

TEST_F(HttpAdminConfigServiceTest, FailedOrUnreadableDownloadsKeepTheCache)
{
    const QString good = QStringLiteral(R"({"app_name": "Good"})");
    struct Case {
        QByteArray body;
        int status;
    };
    const Case cases[] = {
        {R"({"app_name": "Down"})", 503},
        {R"([{"app_name": "List"}])", 200},
        {R"({"fee_bps": "30"})", 200},
        {"not json", 200},
    };
    for (const Case& c : cases) {
        cache(good, 1000);
        serve(c.body, 0, c.status);
        EXPECT_FALSE(await(service.fetchAndCache()).has_value()) << c.body.constData();
        EXPECT_EQ(prefs->getString(cacheKey), good);
        EXPECT_EQ(prefs->getInt(cacheTimeKey), 1000);
    }

    // A store that refuses the write: nothing is returned as if it were cached.
    prefs->clear();
    serve(R"({"app_name": "New"})");
    prefs->failWrites = true;
    EXPECT_FALSE(await(service.fetchAndCache()).has_value());
}

TEST_F(HttpAdminConfigServiceTest, CachedBodyThatNoLongerReadsCountsAsNoCache)
{
    cache(QStringLiteral(R"({"config_version": "7"})"), clock->nowMs() - 10);
    EXPECT_FALSE(service.loadCached().has_value());
    service.setFirstStartWait(5s);
    serve(R"({"config_version": 8})");
    EXPECT_EQ(await(service.load(recorder())).configVersion, 8);
}

TEST_F(HttpAdminConfigServiceTest, ApiKeysNeverReachTheStoredCopy)
{
    serve(R"({"app_name": "Keys", "etherscan_api_key": "ES-SECRET", "walletconnect_project_id": "WC-SECRET",
              "onramp": {"transakApiKey": "TK-SECRET", "transakEnabled": true}})");
    const auto record = await(service.fetchAndCache());
    ASSERT_TRUE(record.has_value());
    // The record in hand keeps its keys, so the provider can put them in the secure store.
    EXPECT_EQ(record->etherscanApiKey, QStringLiteral("ES-SECRET"));
    EXPECT_EQ(record->onramp->transakApiKey, QStringLiteral("TK-SECRET"));

    const QString stored = prefs->getString(cacheKey).value_or(QString());
    EXPECT_FALSE(stored.contains(QLatin1String("SECRET"))) << stored.toStdString();
    const auto cached = service.loadCached();
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->appName, QStringLiteral("Keys"));
    EXPECT_TRUE(cached->onramp->transakEnabled);
    EXPECT_FALSE(cached->etherscanApiKey.has_value());

    // A copy written before keys were kept out is cleaned the first time it is read.
    cache(QStringLiteral(R"({"app_name": "Old", "alchemy_api_key": "AL-SECRET"})"), 5);
    ASSERT_TRUE(service.loadCached().has_value());
    EXPECT_FALSE(prefs->getString(cacheKey)->contains(QLatin1String("SECRET")));
}

TEST_F(HttpAdminConfigServiceTest, DocumentUrlAndCacheAge)
{
    service.setBaseUrl(QUrl(QStringLiteral("https://ops.example/app/")));
    EXPECT_EQ(service.documentUrl(), QUrl(QStringLiteral("https://ops.example/app/config.json")));
    EXPECT_EQ(HttpAdminConfigService().documentUrl(), QUrl(QStringLiteral("https://config.corvane.app/config.json")));
    EXPECT_FALSE(service.cacheAgeMs().has_value());
    cache(QStringLiteral("{}"), clock->nowMs() + 500);
    EXPECT_EQ(service.cacheAgeMs(), -500);
}

} // namespace

namespace {

class RecordingFeed : public LiveDocumentFeed {
public:
    QList<QPair<QString, QString>> subscriptions;
    Listener listener;
    void subscribe(QString collection, QString id, Listener l) override
    {
        subscriptions.append({collection, id});
        listener = std::move(l);
    }
};

class LiveAdminDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LiveDocumentFeed::install(feed);
        FirestoreAdminConfigService::resetForTesting();
    }
    void TearDown() override
    {
        FirebaseService::setInitializedForTesting(false);
        DefaultFirebaseOptions::setWebApiKeyForTesting(std::nullopt);
        LiveDocumentFeed::install(nullptr);
        FirestoreAdminConfigService::resetForTesting();
    }
    std::shared_ptr<RecordingFeed> feed = std::make_shared<RecordingFeed>();
};

TEST_F(LiveAdminDocumentTest, ShutGateTouchesNoFeed)
{
    EXPECT_FALSE(FirestoreAdminConfigService::instance().watch());
    EXPECT_TRUE(feed->subscriptions.isEmpty());
}

TEST_F(LiveAdminDocumentTest, OpenGateDeliversEachSnapshot)
{
    FirebaseService::setInitializedForTesting(true);
    DefaultFirebaseOptions::setWebApiKeyForTesting(QStringLiteral("corvane-web-key-ProductionKey-000000000"));
    auto& service = FirestoreAdminConfigService::instance();
    QList<std::optional<AdminConfigModel>> received;
    const auto connection = QObject::connect(&service, &FirestoreAdminConfigService::documentChanged,
                                             [&](const std::optional<AdminConfigModel>& c) { received.append(c); });

    EXPECT_TRUE(service.watch());
    EXPECT_TRUE(service.watch());
    ASSERT_EQ(feed->subscriptions.size(), 1);
    EXPECT_EQ(feed->subscriptions[0], qMakePair(QStringLiteral("app_config"), QStringLiteral("runtime_admin_config")));

    feed->listener(QJsonObject{{QStringLiteral("app_name"), QStringLiteral("Live")}});
    feed->listener(std::nullopt);
    feed->listener(QJsonObject{{QStringLiteral("fee_bps"), QStringLiteral("x")}});
    QObject::disconnect(connection);

    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received[0]->appName, QStringLiteral("Live"));
    EXPECT_FALSE(received[1].has_value());
    EXPECT_FALSE(received[2].has_value());
}

} // namespace
