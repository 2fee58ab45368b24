#include "state/app_config_provider.h"

#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QJsonDocument>
#include <QSignalSpy>

namespace corvane {
namespace {

using test::await;

struct Report {
    bool success;
    std::optional<int> schemaVersion;
    std::optional<QString> errorClass;
};

class AppConfigProviderTest : public test::PlatformTest {
protected:
    std::unique_ptr<AppConfigProvider> make(BuildTimeFlagValues buildTime = {})
    {
        AppConfigProvider::Options options{RemoteConfigService(QString()), std::move(buildTime),
                                           [this](bool ok, std::optional<int> v, std::optional<QString> e) {
                                               reports.push_back({ok, v, e});
                                           },
                                           false};
        return std::make_unique<AppConfigProvider>(std::move(options));
    }

    void cacheFlags(const QJsonObject& flags)
    {
        QJsonObject doc{{"schemaVersion", 5}, {"featureFlags", flags}};
        const RemoteConfigModel model = RemoteConfigModel::fromJson(doc);
        prefs->setString(RemoteConfigService::kPayloadKey, QString::fromUtf8(QJsonDocument(model.toJson()).toJson()));
        prefs->setInt(RemoteConfigService::kUpdatedAtKey, clock->nowMs());
    }

    static QString overrideKey(AppFeatureFlag flag) { return AppConfigProvider::kOverridePrefix + featureFlagKey(flag); }

    std::vector<Report> reports;
};

TEST_F(AppConfigProviderTest, WithNothingStoredEveryFlagIsOn)
{
    auto provider = make();
    QSignalSpy changed(provider.get(), &AppConfigProvider::changed);
    await(provider->refresh(false));
    for (AppFeatureFlag flag : allFeatureFlags()) EXPECT_TRUE(provider->isFeatureEnabled(flag)) << featureFlagKey(flag).toStdString();
    EXPECT_EQ(changed.count(), 2);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].success);
    EXPECT_EQ(reports[0].schemaVersion, 1);
}

// Precedence, lowest first: built-in, remote document, per-device override, build-time value.
TEST_F(AppConfigProviderTest, PrecedenceTable)
{
    struct Case {
        const char* name;
        std::optional<bool> remote;
        std::optional<bool> device;
        QString buildTime;
        bool expected;
    } cases[] = {
        {"built-in", std::nullopt, std::nullopt, QString(), true},
        {"remote off", false, std::nullopt, QString(), false},
        {"device beats remote", false, true, QString(), true},
        {"device off alone", std::nullopt, false, QString(), false},
        {"build-time beats device", true, true, QStringLiteral(" FALSE "), false},
        {"build-time on beats remote off", false, std::nullopt, QStringLiteral("true"), true},
        {"other build-time text leaves it", false, std::nullopt, QStringLiteral("yes"), false},
    };
    for (const auto& c : cases) {
        prefs->clear();
        QJsonObject flags;
        if (c.remote) flags.insert(QStringLiteral("bridge_enabled"), *c.remote);
        cacheFlags(flags);
        if (c.device) prefs->setBool(overrideKey(AppFeatureFlag::bridge), *c.device);
        auto provider = make({{AppFeatureFlag::bridge, c.buildTime}});
        await(provider->refresh(false));
        EXPECT_EQ(provider->isFeatureEnabled(AppFeatureFlag::bridge), c.expected) << c.name;
        EXPECT_TRUE(provider->isFeatureEnabled(AppFeatureFlag::sui)) << c.name;
        EXPECT_EQ(provider->remoteConfig().schemaVersion, 5) << c.name;
    }
}

TEST_F(AppConfigProviderTest, AnOverrideOfTheWrongTypeFailsTheRefreshAndKeepsTheState)
{
    cacheFlags(QJsonObject{{"bridge_enabled", false}});
    auto provider = make();
    await(provider->refresh(false));
    ASSERT_FALSE(provider->isFeatureEnabled(AppFeatureFlag::bridge));

    cacheFlags(QJsonObject{{"bridge_enabled", true}});
    prefs->setString(overrideKey(AppFeatureFlag::nftModule), QStringLiteral("yes"));
    QSignalSpy changed(provider.get(), &AppConfigProvider::changed);
    EXPECT_THROW(await(provider->refresh(true)), FormatError);
    EXPECT_FALSE(provider->isFeatureEnabled(AppFeatureFlag::bridge)) << "flags keep their previous values";
    EXPECT_EQ(changed.count(), 2);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[1].success);
    EXPECT_EQ(reports[1].errorClass, QStringLiteral("FormatException"));
}

TEST_F(AppConfigProviderTest, ConstructionStartsARefreshWhoseFailureIsContained)
{
    prefs->setInt(overrideKey(AppFeatureFlag::tron), 1);
    AppConfigProvider::Options options;
    options.remoteConfigService = RemoteConfigService(QString());
    options.reporter = [this](bool ok, std::optional<int> v, std::optional<QString> e) { reports.push_back({ok, v, e}); };
    AppConfigProvider provider(std::move(options));
    ASSERT_TRUE(test::spinUntil([&] { return !reports.empty(); }));
    EXPECT_FALSE(reports[0].success);
    EXPECT_TRUE(provider.isFeatureEnabled(AppFeatureFlag::tron));
}

} // namespace
} // namespace corvane
