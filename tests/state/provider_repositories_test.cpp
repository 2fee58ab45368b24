// The repositories of the everyday actions over wallet state.
#include "state/repositories/provider_repositories.h"

#include "core/chain_registry.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/platform_fixture.h"
#include "support/wallet_provider_test_access.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Drives the wallet-backed repositories against a real WalletProvider that has finished its
// bootstrap and stays locked. Each test builds its repositories from the shared wallet, awaits
// their tasks, and then checks either the wallet's own state or the text of the failure. The
// failure texts also show how far a call got: "Invalid amount" means it stopped at the amount,
// "Wallet is locked" means it passed that check and reached wallet state.
class ProviderRepositoriesTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        ChainRegistry::resetInstanceForTests();
        // The stamp goes in before the wallet is built, so its bootstrap already finds the chain
        // registry marked as validated at the test clock's present time.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), clock->nowMs());
        wallet = std::make_unique<WalletProvider>(withoutPassLoads());
        // A timeout here is fatal, so no test body runs against a half-started wallet.
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
    }
    void TearDown() override
    {
        // The wallet goes first, then the event loop gets 5 ms for work it left queued, while the
        // registry and platform fixture are still in place.
        wallet.reset();
        spinFor(std::chrono::milliseconds(5));
        ChainRegistry::resetInstanceForTests();
        PlatformTest::TearDown();
    }

    template <typename T>
    static QString failureOf(QCoro::Task<T> task)
    {
        try {
            // Failures surface at the await. Only AppError and its subclasses become text; another
            // exception type escapes and fails the test.
            await(std::move(task));
        } catch (const AppError& e) {
            return e.message();
        }
        return QStringLiteral("<no failure>");
    }

    std::unique_ptr<WalletProvider> wallet;
};

TEST_F(ProviderRepositoriesTest, TokenAndNftAmountsMustBeWholeNumbers)
{
    ProviderTransactionRepository transactions(*wallet);
    ProviderNftRepository nfts(*wallet);
    const QString token = QStringLiteral("0x00000000000000000000000000000000000000aa");
    const QString to = QStringLiteral("0x00000000000000000000000000000000000000bb");
    const NftModel nft{.tokenAddress = token, .tokenId = "1", .contractType = "ERC1155", .name = "Item"};
    for (const char* amount : {"12.5", "1,5", "abc", "-3", ""}) {
        SCOPED_TRACE(amount);
        const QString text = QString::fromLatin1(amount);
        // The wallet is locked as well, so getting this message proves that the amount is checked
        // before the lock.
        EXPECT_EQ(failureOf(transactions.sendTransaction({}, {}, GasSpeed::market, to, text, token)),
                  QStringLiteral("Invalid amount"));
        EXPECT_EQ(failureOf(transactions.estimateFee({}, {}, GasSpeed::market, to, text, token)),
                  QStringLiteral("Invalid amount"));
        // An empty text is left out for NFTs because there it counts as no amount given, while a
        // token transfer rejects it.
        if (!text.isEmpty()) {
            EXPECT_EQ(failureOf(nfts.transferNft(text, nft, GasSpeed::market, to)), QStringLiteral("Invalid amount"));
            EXPECT_EQ(failureOf(nfts.previewNftTransfer(text, nft, GasSpeed::market, to)), QStringLiteral("Invalid amount"));
        }
    }
    // No amount, or an empty one, and an integer token amount reach wallet state, which is
    // locked here; a blank token address is a native send, whatever the amount looks like.
    EXPECT_EQ(failureOf(nfts.transferNft(std::nullopt, nft, GasSpeed::market, to)), QStringLiteral("Wallet is locked"));
    EXPECT_EQ(failureOf(nfts.transferNft(QStringLiteral(" "), nft, GasSpeed::market, to)), QStringLiteral("Wallet is locked"));
    EXPECT_EQ(failureOf(transactions.sendTransaction({}, {}, GasSpeed::market, to, QStringLiteral("5"), token)),
              QStringLiteral("Wallet is locked"));
    // The native path refuses the locked wallet too, before any node is asked.
    EXPECT_EQ(failureOf(transactions.sendTransaction({}, {}, GasSpeed::market, to, QStringLiteral("12.5"),
                                                     QStringLiteral("  "))),
              QStringLiteral("Wallet is locked"));
}

TEST_F(ProviderRepositoriesTest, SwitchingToAnUnknownChainReselectsTheCurrentOne)
{
    ProviderNetworkRepository networks(*wallet);
    await(networks.switchNetwork(56));
    EXPECT_EQ(wallet->currentChain().chainId, 56);
    // An unknown id is not an error: the task completes and chain 56 stays selected.
    await(networks.switchNetwork(999'999));
    EXPECT_EQ(wallet->currentChain().chainId, 56);

    // The custom network keeps the id of the built-in chain it is copied from, so 56 is also the
    // key that removes it below.
    ChainModel custom = wallet->chainModelForChainId(56);
    custom.name = QStringLiteral("My BNB");
    custom.rpcUrl = QStringLiteral("http://127.0.0.1:1/");
    await(networks.saveCustomNetwork(custom));
    ASSERT_EQ(wallet->customNetworks().size(), 1);
    await(networks.removeCustomNetwork(56));
    EXPECT_TRUE(wallet->customNetworks().isEmpty());
}

TEST_F(ProviderRepositoriesTest, ApprovalsAndTokensAndAGoneWallet)
{
    ProviderApprovalRepository approvals(*wallet);
    EXPECT_TRUE(await(approvals.loadApprovals()).isEmpty());
    ProviderTokenRepository tokens(*wallet);
    await(tokens.hideToken(QStringLiteral("0x00000000000000000000000000000000000000AA")));
    // Hidden with "AA" and looked up with "aa": the letter case of an address makes no difference.
    EXPECT_TRUE(wallet->isTokenHidden(QStringLiteral("0x00000000000000000000000000000000000000aa")));
    await(tokens.unhideToken(QStringLiteral("0x00000000000000000000000000000000000000aa")));
    EXPECT_FALSE(wallet->isTokenHidden(QStringLiteral("0x00000000000000000000000000000000000000aa")));

    ProviderWalletRepository wallets(*wallet);
    const SecretBytes phrase = await(wallets.generateMnemonic(24));
    EXPECT_EQ(QString::fromUtf8(phrase.view()).split(u' ').size(), 24);

    // The repositories outlive the wallet here. Each must notice that it is gone and fail with a
    // message instead of using a destroyed object.
    wallet.reset();
    EXPECT_EQ(failureOf(approvals.loadApprovals()), QStringLiteral("Wallet state is no longer available"));
    EXPECT_EQ(failureOf(wallets.generateMnemonic(12)), QStringLiteral("Wallet state is no longer available"));
}

} // namespace
} // namespace corvane::test
