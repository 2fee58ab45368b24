#include "core/config/chain_rpc_registry.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

ChainRpcRegistryEntry entry(const char* url, std::optional<QString> router = std::nullopt,
                            std::optional<QString> weth = std::nullopt)
{
    return ChainRpcRegistryEntry{QString::fromLatin1(url), std::move(router), std::move(weth)};
}

TEST(ChainRpcRegistry, MergesCleanedEntriesAndNeverShrinks)
{
    ChainRpcRegistry registry;
    EXPECT_EQ(registry.rpcUrl(8453), std::nullopt);

    registry.updateEntries({{8453, entry(" https://base.example ", QStringLiteral(" 0xrouter "),
                                         QStringLiteral("   "))},
                            {10, entry("https://op.example")}});
    ASSERT_TRUE(registry.entry(8453).has_value());
    EXPECT_EQ(registry.entry(8453)->rpcUrl, "https://base.example");
    EXPECT_EQ(registry.entry(8453)->dexSwapRouterAddress, QStringLiteral("0xrouter"));
    EXPECT_EQ(registry.entry(8453)->dexWethAddress, std::nullopt);

    // Only chain 10 named: 8453 stays; a blank URL leaves chain 10's earlier entry.
    registry.updateEntries({{10, entry("   ", QStringLiteral("0xignored"))}});
    EXPECT_EQ(registry.rpcUrl(10), QStringLiteral("https://op.example"));
    EXPECT_EQ(registry.entry(10)->dexSwapRouterAddress, std::nullopt);
    EXPECT_EQ(registry.rpcUrl(8453), QStringLiteral("https://base.example"));

    registry.updateEntries({{10, entry("https://op2.example", std::nullopt, QStringLiteral("0xweth"))}});
    EXPECT_EQ(registry.entry(10), entry("https://op2.example", std::nullopt, QStringLiteral("0xweth")));
    ASSERT_EQ(registry.entries().size(), 2);
    EXPECT_EQ(registry.entries()[0].first, 8453);  // replacing keeps the first position
    EXPECT_EQ(registry.rpcUrl(1), std::nullopt);
    EXPECT_EQ(registry.entry(1), std::nullopt);
}

TEST(ChainRpcRegistry, ProcessWideInstance)
{
    ChainRpcRegistry::resetInstanceForTests();
    ChainRpcRegistry::instance().updateEntries({{42161, entry("https://arb.example")}});
    EXPECT_EQ(ChainRpcRegistry::instance().rpcUrl(42161), QStringLiteral("https://arb.example"));
    ChainRpcRegistry::resetInstanceForTests();
    EXPECT_EQ(ChainRpcRegistry::instance().rpcUrl(42161), std::nullopt);
}

} // namespace
