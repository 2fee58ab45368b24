// A swap source's serialized Solana transaction, signed and sent through wallet state against
// the loopback Solana node.
#include "core/chain_registry.h"
#include "core/crypto/ed25519.h"
#include "core/encoding/base64_codec.h"
#include "core/solana/solana_message_builder.h"
#include "core/solana/solana_pda.h"
#include "core/vault_service.h"
#include "state/wallet_provider.h"
#include "support/evm_transfer_harness.h"
#include "support/solana_node_fixture.h"
#include "support/wallet_provider_transfers_test_access.h"

#include "support/coro.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class WalletProviderSolanaSwapTest : public SolanaNodeTest {
protected:
    void SetUp() override
    {
        SolanaNodeTest::SetUp();
        methods[QStringLiteral("sendTransaction")] = [this](const QJsonArray& params) {
            const QByteArray tx = Base64Codec::decode(params.at(0).toString());
            sent.append(tx);
            return result(SolanaPda::encodeBase58(tx.mid(1, 64)));
        };
        ChainRegistry::resetInstanceForTests();
        ChainRegistry::instance().setBuiltInEndpoints(ChainFamily::solana, {at(), {}});
        await(VaultService().storeSolanaPrivateKey(SecretBytes(QByteArrayView(SolanaPda::encodeBase58(seed).toLatin1()))));
        WalletProviderOptions options;
        options.postBroadcastRefreshDelay = [](qint64) { return std::chrono::milliseconds(1); };
        wallet = std::make_unique<WalletProvider>(options);
        // The bootstrap starts with the object; let it settle before the test sets state.
        EXPECT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
    }
    void TearDown() override
    {
        wallet.reset();
        ChainRegistry::resetInstanceForTests();
        SolanaNodeTest::TearDown();
    }
    void unlock()
    {
        WalletProviderTransfersTestAccess{*wallet}.unlockWith(EvmPrivateKey(SecretBytes(QByteArray(32, '\x07'))));
    }
    /// A transfer from `payer`, signed by it alone, with an empty signature slot.
    QString transactionPaidBy(const QString& payer) const
    {
        const QByteArray message = SolanaMessageBuilder::buildSystemTransferMessage(
            payer, 5000, 0, SolanaPda::encodeBase58(QByteArray(32, 'b')), SolanaPda::encodeBase58(QByteArray(32, 'r')));
        return Base64Codec::encode(QByteArray(1, '\x01') + QByteArray(64, '\0') + message);
    }

    const QByteArray seed = QByteArray(32, '\x42');
    const QString account = SolanaPda::encodeBase58(Ed25519::publicKey(seed));
    QList<QByteArray> sent;
    std::unique_ptr<WalletProvider> wallet;
};

TEST_F(WalletProviderSolanaSwapTest, TheWalletsOwnSwapIsSignedSentAndRecordedAsPendingSolana)
{
    unlock();
    const QString signature = await(wallet->sendSerializedSolanaTransactionBase64(transactionPaidBy(account)));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(signature, SolanaPda::encodeBase58(sent.first().mid(1, 64)));
    EXPECT_TRUE(Ed25519::verify(sent.first().mid(1, 64), sent.first().mid(65), Ed25519::publicKey(seed)));

    ASSERT_FALSE(wallet->transactions().isEmpty());
    const TransactionModel& record = wallet->transactions().first();
    EXPECT_EQ(record.hash, signature);
    EXPECT_EQ(record.from, account);
    EXPECT_EQ(record.to, account);
    EXPECT_EQ(record.valueWei, 0);
    EXPECT_TRUE(record.isPending);
    EXPECT_EQ(record.chainId, PseudoChainId::solana);  // not the selected EVM chain
    EXPECT_EQ(record.symbol, "SOL");
    ASSERT_EQ(wallet->pendingTxService().items().size(), 1);
    EXPECT_EQ(wallet->pendingTxService().items().first().chainType, ChainType::solana);
    EXPECT_EQ(wallet->pendingTxService().items().first().type, PendingTxType::swap);
}

TEST_F(WalletProviderSolanaSwapTest, RefusedWhileLockedOrWhenSomeoneElsePaysOrSigns)
{
    EXPECT_EQ(failureOf(wallet->sendSerializedSolanaTransactionBase64(transactionPaidBy(account))), "Wallet is locked");
    unlock();
    const QString stranger = SolanaPda::encodeBase58(Ed25519::publicKey(QByteArray(32, '\x11')));
    EXPECT_EQ(failureOf(wallet->sendSerializedSolanaTransactionBase64(transactionPaidBy(stranger))),
              "This transaction must be paid and signed by this wallet alone");
    EXPECT_EQ(failureOf(wallet->sendSerializedSolanaTransactionBase64("not base64!")),
              "Invalid serialized transaction payload");
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(wallet->transactions().isEmpty());
}

} // namespace
} // namespace corvane::test
