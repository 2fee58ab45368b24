#include "core/config/feature_flags_service.h"
#include "core/config/remote_config_service.h"

#include "support/coro.h"
#include "support/local_http_server.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvane {
namespace {

using test::await;

QJsonObject parse(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

class RemoteConfigTest : public test::PlatformTest {
protected:
    RemoteConfigService service() const { return RemoteConfigService(server.url(QStringLiteral("/config.json")).toString()); }

    void serve(const QByteArray& body, int status = 200)
    {
        server.clearRoutes();
        server.route("GET", QStringLiteral("/config.json"), test::ScriptedResponse::json(body, status));
    }

    void cache(const RemoteConfigModel& model, qint64 storedAt)
    {
        prefs->setString(RemoteConfigService::kPayloadKey, QString::fromUtf8(QJsonDocument(model.toJson()).toJson()));
        prefs->setInt(RemoteConfigService::kUpdatedAtKey, storedAt);
    }

    static RemoteConfigModel withSchema(int version)
    {
        RemoteConfigModel model = RemoteConfigModel::defaults();
        model.schemaVersion = version;
        return model;
    }

    test::LocalHttpServer server;
};

TEST_F(RemoteConfigTest, ReadingRules)
{
    const auto model = RemoteConfigModel::fromJson(parse(R"({
        "schemaVersion": " 3 ",
        "enabledChainIds": ["8453", 10.7, -1, "x", 10],
        "enabledFiatProviders": ["  MoonPay ", "moonpay", 3, ""],
        "featureFlags": {"bridge_enabled": "FALSE", "browser_enabled": 0, " ": false, "sui_enabled": null,
                         "nft_module_enabled": " true", " tron_enabled ": false, "unknown_flag": false},
        "featuredDapps": [{"id": "x", "name": "X"}, {"id": "", "url": "https://y"}, 5],
        "chainMaintenance": [{"chainId": 1, "untilEpochMs": null}, {"chainId": "56", "untilEpochMs": "soon"},
                             {"chainId": 0}],
        "tokenHighlights": [{"symbol": " usdc ", "chainId": null}, {"symbol": ""}]
    })"));
    EXPECT_EQ(model.schemaVersion, 3);
    EXPECT_EQ(model.enabledChainIds, (QList<int>{8453, 10}));
    EXPECT_EQ(model.enabledFiatProviders, QStringList{QStringLiteral("moonpay")});
    EXPECT_FALSE(model.featureFlags.value(QStringLiteral("bridge_enabled")));
    EXPECT_FALSE(model.featureFlags.value(QStringLiteral("browser_enabled")));
    EXPECT_TRUE(model.featureFlags.value(QStringLiteral("sui_enabled")));
    EXPECT_FALSE(model.featureFlags.value(QStringLiteral("nft_module_enabled"))) << "only exactly \"true\" counts";
    EXPECT_FALSE(model.featureFlags.value(QStringLiteral("tron_enabled"))) << "keys are trimmed";
    EXPECT_FALSE(model.featureFlags.contains(QString()));
    EXPECT_EQ(model.featuredDapps, RemoteConfigModel::defaultFeaturedDapps()) << "all dApps dropped gives the built-in list";
    ASSERT_EQ(model.chainMaintenance.size(), 2);
    EXPECT_FALSE(model.chainMaintenance[0].untilEpochMs.has_value());
    EXPECT_EQ(model.chainMaintenance[1].chainId, 56);
    EXPECT_EQ(model.chainMaintenance[1].untilEpochMs, -1);
    ASSERT_EQ(model.tokenHighlights.size(), 1);
    EXPECT_EQ(model.tokenHighlights[0].symbol, QStringLiteral("USDC"));
    EXPECT_FALSE(model.tokenHighlights[0].chainId.has_value());
}

TEST_F(RemoteConfigTest, EmptyListsFallBackAndWrongKindsMakeTheDocumentUnreadable)
{
    const auto empty = RemoteConfigModel::fromJson(parse(R"({"enabledChainIds": ["x", 0]})"));
    EXPECT_EQ(empty, RemoteConfigModel::defaults());
    EXPECT_EQ(empty.enabledChainIds.size(), 16);

    for (const char* text : {R"({"enabledChainIds": 1})", R"({"featureFlags": []})",
                             R"({"announcements": [{"id": 5}]})", R"({"featuredDapps": [{"id": "a", "url": true}]})"}) {
        EXPECT_THROW(RemoteConfigModel::fromJson(parse(text)), FormatError) << text;
    }
}

TEST_F(RemoteConfigTest, JsonRoundTrip)
{
    const auto model = RemoteConfigModel::fromJson(parse(R"({
        "schemaVersion": 2, "enabledChainIds": [1, 56],
        "announcements": [{"id": "a", "title": "T", "message": "M"}],
        "securityWarnings": [{"id": "s", "severity": "high"}],
        "tokenHighlights": [{"symbol": "eth", "chainId": 1, "note": "n"}],
        "featureFlags": {"bridge_enabled": false}
    })"));
    EXPECT_EQ(model.announcements[0].type, QStringLiteral("info"));
    EXPECT_FALSE(model.announcements[0].link.has_value());
    EXPECT_TRUE(model.toJson().value(QStringLiteral("announcements")).toArray()[0].toObject().value(QStringLiteral("link")).isNull());
    EXPECT_EQ(RemoteConfigModel::fromJson(model.toJson()), model);
}

TEST_F(RemoteConfigTest, EmptyEndpointNeverFetches)
{
    const RemoteConfigService off{QString()};
    EXPECT_EQ(await(off.hydrate(true)), RemoteConfigModel::defaults());
    cache(withSchema(7), clock->nowMs() - 1);
    EXPECT_EQ(await(off.hydrate(true)).schemaVersion, 7);
    EXPECT_EQ(await(RemoteConfigService(QStringLiteral("ftp://example.invalid/c.json")).hydrate(true)).schemaVersion, 7);
}

TEST_F(RemoteConfigTest, SixHourFreshnessBoundary)
{
    serve(R"({"schemaVersion": 9})");
    const qint64 storedAt = clock->nowMs();
    cache(withSchema(4), storedAt);

    clock->advance(RemoteConfigService::kMaxAgeMs);
    EXPECT_EQ(await(service().hydrate(false)).schemaVersion, 4);
    EXPECT_TRUE(server.requests().isEmpty());

    clock->advance(1);
    EXPECT_EQ(await(service().hydrate(false)).schemaVersion, 9);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(prefs->getInt(RemoteConfigService::kUpdatedAtKey), clock->nowMs());
    EXPECT_EQ(service().loadSnapshot()->model.schemaVersion, 9);
}

TEST_F(RemoteConfigTest, ACacheTimeInTheFutureCountsAsStale)
{
    serve(R"({"schemaVersion": 9})");
    cache(withSchema(4), clock->nowMs() + 60'000);
    EXPECT_EQ(await(service().hydrate(false)).schemaVersion, 9);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(RemoteConfigTest, FailedFetchesFallBackToTheCacheThenTheDefaults)
{
    struct Case {
        QByteArray body;
        int status;
    } cases[] = {{"{}", 500}, {"[1, 2]", 200}, {"not json", 200}, {R"({"featureFlags": "off"})", 200}};
    for (const auto& c : cases) {
        prefs->clear();
        serve(c.body, c.status);
        EXPECT_EQ(await(service().hydrate(true)), RemoteConfigModel::defaults()) << c.body.toStdString();
        EXPECT_FALSE(prefs->contains(RemoteConfigService::kPayloadKey));

        const qint64 old = clock->nowMs() - RemoteConfigService::kMaxAgeMs - 5;
        cache(withSchema(4), old);
        EXPECT_EQ(await(service().hydrate(false)).schemaVersion, 4);
        EXPECT_EQ(prefs->getInt(RemoteConfigService::kUpdatedAtKey), old) << "a stale copy keeps its time";
    }

    server.clearRoutes();
    test::ScriptedResponse dropped;
    dropped.dropConnection = true;
    server.route("GET", QStringLiteral("/config.json"), dropped);
    EXPECT_EQ(await(service().hydrate(true)).schemaVersion, 4);
}

TEST_F(RemoteConfigTest, UnreadableCacheCountsAsMissing)
{
    prefs->setString(RemoteConfigService::kPayloadKey, QStringLiteral("{\"enabledChainIds\": 5}"));
    prefs->setInt(RemoteConfigService::kUpdatedAtKey, clock->nowMs());
    EXPECT_FALSE(service().loadSnapshot().has_value());
    cache(withSchema(4), 0);
    EXPECT_FALSE(service().loadSnapshot().has_value());
}

TEST_F(RemoteConfigTest, StoreErrorsWhileSavingReachTheCaller)
{
    serve(R"({"schemaVersion": 9})");
    prefs->failWrites = true;
    EXPECT_THROW(await(service().hydrate(true)), StorageError);
}

TEST_F(RemoteConfigTest, FeatureFlagResolution)
{
    const FeatureFlagsService flags;
    RemoteConfigModel model = RemoteConfigModel::defaults();
    model.featureFlags.insert(QStringLiteral("bridge_enabled"), false);
    model.featureFlags.insert(QStringLiteral("sui_enabled"), false);

    const auto resolved = flags.resolveFlags(model, FeatureFlagMap{{QStringLiteral("sui_enabled"), true}});
    EXPECT_EQ(resolved.size(), 19);
    EXPECT_FALSE(flags.isEnabled(AppFeatureFlag::bridge, resolved));
    EXPECT_TRUE(flags.isEnabled(AppFeatureFlag::sui, resolved));
    EXPECT_TRUE(flags.isEnabled(AppFeatureFlag::tron, FeatureFlagMap{}));
    EXPECT_EQ(featureFlagKey(AppFeatureFlag::premiumLiveIntelligence), QStringLiteral("premium_live_intelligence_enabled"));
}

} // namespace
} // namespace corvane
