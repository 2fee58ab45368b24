#include "state/admin_config_provider.h"

#include "core/config/api_key_repository.h"
#include "core/config/chain_rpc_registry.h"
#include "core/monetization/swap_fee_config.h"
#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/wallet_ui_colors.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<const AdminConfigModel> config(const char* json)
{
    return std::make_shared<const AdminConfigModel>(
        AdminConfigModel::fromJson(QJsonDocument::fromJson(QByteArray(json)).object()));
}

const char* fullDocument = R"({
    "fee_bps": 30, "fee_enabled": true, "fee_wallet_address": "0x1111111111111111111111111111111111111111",
    "bridge_fee_bps": 40, "primary_color": "10b981",
    "admin_chains": [
        {"chain_id": 137, "name": "Polygon", "rpc_url": " https://polygon.example ", "dex_swap_router_address": "0xr",
         "enabled": false},
        {"chain_id": 137, "name": "Polygon", "rpc_url": "https://polygon-2.example"},
        {"chain_id": 10, "name": "Optimism", "rpc_url": "wss://op.example"},
        {"chain_id": 56, "name": " ", "rpc_url": "https://bsc.example"}
    ],
    "etherscan_api_key": " ES ", "zerox_api_key": "ZX", "walletconnect_project_id": "WC", "helius_api_key": "  "
})";

class AdminConfigProviderTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        SwapFeeConfigHolder::resetForTests();
        ChainRpcRegistry::resetInstanceForTests();
        ApiKeyRepository::resetCacheForTesting();
        WalletUiColors::resetForTests();
    }
    void TearDown() override
    {
        WalletUiColors::resetForTests();
        PlatformTest::TearDown();
    }

    AdminConfigProvider provider;
};

TEST_F(AdminConfigProviderTest, CreationPushesNothing)
{
    EXPECT_EQ(provider.config(), AdminConfigModel());
    EXPECT_EQ(SwapFeeConfigHolder::config(), SwapFeeConfig());
    EXPECT_TRUE(ChainRpcRegistry::instance().entries().isEmpty());
    EXPECT_EQ(WalletUiColors::primary().rgba(), WalletUiColors::builtInPrimary);
}

TEST_F(AdminConfigProviderTest, ApplyUpdatesEveryHolder)
{
    QSignalSpy changed(&provider, &AdminConfigProvider::changed);
    provider.applyConfig(config(fullDocument));
    EXPECT_EQ(changed.count(), 1);

    const SwapFeeConfig& fee = SwapFeeConfigHolder::config();
    EXPECT_TRUE(fee.enabled());
    EXPECT_EQ(fee.feeBps(), 30);
    EXPECT_TRUE(fee.isActive());

    // Disabled networks still give their endpoint; a later one of the same chain replaces it.
    const auto& registry = ChainRpcRegistry::instance();
    EXPECT_EQ(registry.entries().size(), 1);
    EXPECT_EQ(registry.rpcUrl(137), QStringLiteral("https://polygon-2.example"));
    EXPECT_FALSE(registry.entry(10).has_value());
    EXPECT_FALSE(registry.entry(56).has_value());

    EXPECT_EQ(WalletUiColors::primary().rgba(), 0xFF10B981u);

    ASSERT_TRUE(spinUntil([&] { return secureStore->items().size() == 3; }));
    EXPECT_EQ(await(ApiKeyRepository::getEtherscanKey()), QStringLiteral("ES"));
    EXPECT_EQ(await(ApiKeyRepository::getZeroXApiKey()), QStringLiteral("ZX"));
    EXPECT_EQ(await(ApiKeyRepository::getWalletConnectProjectId()), QStringLiteral("WC"));
    EXPECT_EQ(await(ApiKeyRepository::getHeliusApiKey()), QString());
}

TEST_F(AdminConfigProviderTest, SameRecordIsIgnoredAndAnEqualOneChangesNoHolder)
{
    QSignalSpy changed(&provider, &AdminConfigProvider::changed);
    const auto first = config(fullDocument);
    provider.applyConfig(first);
    provider.applyConfig(first);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(spinUntil([&] { return secureStore->items().size() == 3; }));

    const SwapFeeConfig fee = SwapFeeConfigHolder::config();
    const auto entries = ChainRpcRegistry::instance().entries();
    const QRgb colour = WalletUiColors::primary().rgba();
    const auto keys = secureStore->items();

    provider.applyConfig(config(fullDocument));
    EXPECT_EQ(changed.count(), 2);
    spinFor(20ms);
    EXPECT_EQ(SwapFeeConfigHolder::config(), fee);
    EXPECT_EQ(ChainRpcRegistry::instance().entries(), entries);
    EXPECT_EQ(WalletUiColors::primary().rgba(), colour);
    EXPECT_EQ(secureStore->items(), keys);
}

TEST_F(AdminConfigProviderTest, LaterDocumentsKeepWhatTheyOmit)
{
    provider.applyConfig(config(fullDocument));
    ASSERT_TRUE(spinUntil([&] { return secureStore->items().size() == 3; }));

    provider.applyConfig(config(R"({"admin_chains": [{"chain_id": 8453, "name": "Base", "rpc_url": "wss://b.example"}]})"));
    spinFor(20ms);
    EXPECT_EQ(ChainRpcRegistry::instance().rpcUrl(137), QStringLiteral("https://polygon-2.example"));
    EXPECT_FALSE(ChainRpcRegistry::instance().entry(8453).has_value());
    EXPECT_EQ(await(ApiKeyRepository::getEtherscanKey()), QStringLiteral("ES"));
    // The fee settings are replaced whole: the new document has no fee.
    EXPECT_EQ(SwapFeeConfigHolder::config(), SwapFeeConfig::fromValues(false, QString(), 0.0));
}

TEST_F(AdminConfigProviderTest, FeeSettingsFollowTheDocument)
{
    struct Case {
        const char* json;
        bool enabled;
        double fraction;
    };
    const Case cases[] = {
        {R"({"fee_bps": 30, "fee_enabled": true, "fee_wallet_address": "0x0000000000000000000000000000000000000000"})", true, 0.003},
        {R"({"fee_bps": 30, "fee_enabled": false, "fee_wallet_address": "0x1111111111111111111111111111111111111111"})", false, 0.003},
        {R"({"fee_bps": 0, "fee_enabled": true})", false, 0.0},
    };
    for (const Case& c : cases) {
        provider.applyConfig(config(c.json));
        EXPECT_EQ(SwapFeeConfigHolder::config().enabled(), c.enabled) << c.json;
        EXPECT_DOUBLE_EQ(SwapFeeConfigHolder::config().feeFraction(), c.fraction) << c.json;
    }
}

TEST_F(AdminConfigProviderTest, KeySaveFailuresAreDropped)
{
    secureStore->failWrites = true;
    provider.applyConfig(config(fullDocument));
    spinFor(20ms);
    EXPECT_TRUE(secureStore->items().isEmpty());
    EXPECT_EQ(SwapFeeConfigHolder::config().feeBps(), 30);
}

TEST_F(AdminConfigProviderTest, ChainQueries)
{
    EXPECT_FALSE(provider.supportedChainIds().has_value());
    EXPECT_TRUE(provider.isChainAllowed(10));

    provider.applyConfig(config(R"({"supported_chains": [137]})"));
    EXPECT_EQ(provider.supportedChainIds(), (QSet<qint64>{137}));
    EXPECT_TRUE(provider.isChainAllowed(1, 1));
    EXPECT_TRUE(provider.isChainAllowed(137, 1));
    EXPECT_FALSE(provider.isChainAllowed(10, 1));
    EXPECT_FALSE(provider.isChainAllowed(1));

    QList<ChainModel> networks;
    for (qint64 id : {10, 137, 1}) {
        ChainModel chain;
        chain.chainId = id;
        networks.append(chain);
    }
    QList<qint64> visible;
    for (const auto& chain : provider.visibleNetworks(networks, 1)) visible.append(chain.chainId);
    EXPECT_EQ(visible, (QList<qint64>{137, 1}));
}

TEST_F(AdminConfigProviderTest, CampaignQueries)
{
    const qint64 now = clock->nowMs();
    const QByteArray json = QStringLiteral(R"({"campaigns": [
        {"id": "ended", "end_at": %1},
        {"id": "open"},
        {"id": "off", "is_active": false},
        {"id": "quest", "type": "quest", "start_at": %2},
        {"id": "upper", "type": "Promo_Banner"},
        {"id": "soon", "start_at": %3}
    ]})").arg(now - 1).arg(now).arg(now + 1).toUtf8();
    provider.applyConfig(config(json.constData()));

    QStringList live;
    for (const auto& c : provider.activeCampaigns()) live.append(c.id);
    EXPECT_EQ(live, (QStringList{QStringLiteral("open"), QStringLiteral("quest"), QStringLiteral("upper")}));
    QStringList banners;
    for (const auto& c : provider.activePromoBanners()) banners.append(c.id);
    EXPECT_EQ(banners, QStringList{QStringLiteral("open")});
}

} // namespace
