#include "core/config/api_key_repository.h"
#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class ApiKeyRepositoryTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        ApiKeyRepository::resetCacheForTesting();
    }
    void store(const char* name, const char* value)
    {
        secureStore->items().insert(QStringLiteral("wallet.api_key.") + QLatin1String(name), QString::fromUtf8(value));
    }
};

TEST_F(ApiKeyRepositoryTest, ReadsTrimmedAndSavesThroughTheCache)
{
    store("moralis", "  mk  ");
    EXPECT_EQ(await(ApiKeyRepository::getMoralisApiKey()), QStringLiteral("mk"));

    // A missing key caches "", and a later save is seen by the next read.
    EXPECT_EQ(await(ApiKeyRepository::getZeroXApiKey()), QString());
    await(ApiKeyRepository::saveZeroXApiKey(QStringLiteral(" zx ")));
    EXPECT_EQ(secureStore->items().value(QStringLiteral("wallet.api_key.zerox")), QStringLiteral("zx"));
    EXPECT_EQ(await(ApiKeyRepository::getZeroXApiKey()), QStringLiteral("zx"));

    // Only spaces deletes the item.
    await(ApiKeyRepository::saveZeroXApiKey(QStringLiteral("   ")));
    EXPECT_FALSE(secureStore->items().contains(QStringLiteral("wallet.api_key.zerox")));
    EXPECT_EQ(await(ApiKeyRepository::getZeroXApiKey()), QString());

    // Keys read once stay in use even if the store is cleared behind the repository's back.
    secureStore->items().clear();
    EXPECT_EQ(await(ApiKeyRepository::getMoralisApiKey()), QStringLiteral("mk"));
}

TEST_F(ApiKeyRepositoryTest, ExplorerKeyPerChain)
{
    store("etherscan", "es");
    store("basescan", "bs");
    store("arbiscan", "   ");
    EXPECT_EQ(await(ApiKeyRepository::getKeyForChain(1)), QStringLiteral("es"));
    EXPECT_EQ(await(ApiKeyRepository::getKeyForChain(8453)), QStringLiteral("bs"));
    EXPECT_EQ(await(ApiKeyRepository::getKeyForChain(137)), QStringLiteral("es"));
    EXPECT_EQ(await(ApiKeyRepository::getKeyForChain(42161)), QStringLiteral("es"));
    EXPECT_EQ(await(ApiKeyRepository::getKeyForChain(43114)), QString());
}

TEST_F(ApiKeyRepositoryTest, StoreFailuresReachTheCallerAndCacheNothing)
{
    secureStore->failReads = true;
    EXPECT_THROW(await(ApiKeyRepository::getHeliusApiKey()), StorageError);
    secureStore->failReads = false;
    store("helius", "hk");
    EXPECT_EQ(await(ApiKeyRepository::getHeliusApiKey()), QStringLiteral("hk"));

    secureStore->failWrites = true;
    EXPECT_THROW(await(ApiKeyRepository::saveHeliusApiKey(QStringLiteral("new"))), StorageError);
}

} // namespace
