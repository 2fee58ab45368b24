// A swap source's serialized Solana transaction, signed and sent through wallet state against
// the loopback Solana node: only a transaction shaped like the wallet's own Jupiter swap is
// signed, once, and a lost answer leaves it maybe sent under its signature.
#include "core/chain_registry.h"
#include "core/crypto/ed25519.h"
#include "core/encoding/base64_codec.h"
#include "core/non_evm/non_evm_broadcast.h"
#include "core/swap/aggregator_transaction_check.h"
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
        NonEvmBroadcastSettler::resetForTests();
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

    struct Instruction {
        int program;
        QList<int> accounts;
        QByteArray data;
    };
    static QByteArray key(const char* base58) { return SolanaPda::decodeBase58(QString::fromLatin1(base58)); }
    static QByteArray littleEndian(quint64 value, int bytes)
    {
        QByteArray out;
        for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xff));
        return out;
    }

    /// A legacy transaction paid and signed by the wallet alone, over these static keys (the
    /// wallet first; the last `readOnly` keys read-only), with an empty signature slot.
    QString transactionOf(const QList<QByteArray>& keys, int readOnly, const QList<Instruction>& instructions) const
    {
        QByteArray message;
        message.append(char(1)).append(char(0)).append(char(readOnly));
        message.append(SolanaMessageBuilder::encodeShortVecLength(keys.size()));
        for (const QByteArray& k : keys) message.append(k);
        message.append(QByteArray(32, 'b'));
        message.append(SolanaMessageBuilder::encodeShortVecLength(instructions.size()));
        for (const Instruction& i : instructions) {
            message.append(char(i.program));
            message.append(SolanaMessageBuilder::encodeShortVecLength(i.accounts.size()));
            for (int a : i.accounts) message.append(char(a));
            message.append(SolanaMessageBuilder::encodeShortVecLength(i.data.size()));
            message.append(i.data);
        }
        return Base64Codec::encode(QByteArray(1, '\x01') + QByteArray(64, '\0') + message);
    }

    // Static keys of a Jupiter SOL → token swap: the wallet, its wrapped-SOL account, a pool
    // account, a third party's account, then the programs.
    enum Key { kWallet, kWrappedSol, kPool, kStranger, kComputeBudget, kJupiter, kSystem, kToken, kUnknown };
    QList<QByteArray> swapKeys() const
    {
        return {SolanaPda::decodeBase58(account),
                SolanaPda::decodeBase58(SolanaPda::associatedTokenAddress(account, QStringLiteral("So11111111111111111111111111111111111111112"))),
                QByteArray(32, 'p'),
                QByteArray(32, 's'),
                key("ComputeBudget111111111111111111111111111111"),
                key("JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4"),
                key("11111111111111111111111111111111"),
                key("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"),
                QByteArray(32, 'u')};
    }
    static Instruction computeLimit() { return {kComputeBudget, {}, QByteArray(1, '\x02') + littleEndian(200000, 4)}; }
    static Instruction wrap(int to) { return {kSystem, {kWallet, to}, littleEndian(2, 4) + littleEndian(1000000, 8)}; }
    static Instruction syncNative() { return {kToken, {kWrappedSol}, QByteArray(1, '\x11')}; }
    static Instruction route() { return {kJupiter, {kWallet, kWrappedSol, kPool}, QByteArray::fromHex("e517cb977ae3ad2a01")}; }
    /// Jupiter's shape: a compute limit, wrapping SOL into the wallet's account, the route.
    QString honestSwap() const { return transactionOf(swapKeys(), 5, {computeLimit(), wrap(kWrappedSol), syncNative(), route()}); }

    const QByteArray seed = QByteArray(32, '\x42');
    const QString account = SolanaPda::encodeBase58(Ed25519::publicKey(seed));
    QList<QByteArray> sent;
    std::unique_ptr<WalletProvider> wallet;
};

TEST_F(WalletProviderSolanaSwapTest, TheWalletsOwnSwapIsSignedSentAndRecordedAsPendingSolana)
{
    unlock();
    const QString signature = await(wallet->sendSerializedSolanaTransactionBase64(honestSwap()));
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
    EXPECT_FALSE(wallet->isMaybeSent(signature));
}

TEST_F(WalletProviderSolanaSwapTest, ATransactionThatIsNotAJupiterSwapOfThisWalletIsNeverSigned)
{
    unlock();
    const Instruction toStranger = wrap(kStranger);
    const Instruction tokenTransfer{kToken, {kWrappedSol, kStranger, kWallet}, QByteArray(1, '\x03') + littleEndian(5, 8)};
    const Instruction closeToStranger{kToken, {kWrappedSol, kStranger, kWallet}, QByteArray(1, '\x09')};
    const Instruction unknownProgram{kUnknown, {kWallet, kPool}, QByteArray::fromHex("01")};
    const Instruction assign{kSystem, {kWallet}, littleEndian(1, 4) + QByteArray(32, 'x')};
    const QList<std::pair<const char*, QString>> cases{
        {"SOL paid to a third account", transactionOf(swapKeys(), 5, {computeLimit(), toStranger, route()})},
        {"tokens moved to a third account", transactionOf(swapKeys(), 5, {computeLimit(), route(), tokenTransfer})},
        {"an account closed to a third account", transactionOf(swapKeys(), 5, {route(), closeToStranger})},
        {"a program outside the list", transactionOf(swapKeys(), 5, {computeLimit(), unknownProgram, route()})},
        {"the wallet account given away", transactionOf(swapKeys(), 5, {assign, route()})},
        {"a plain transfer to a third account", transactionPaidBy(account)},
    };
    for (const auto& [what, transaction] : cases) {
        EXPECT_EQ(failureOf(wallet->sendSerializedSolanaTransactionBase64(transaction)), QString::fromLatin1(kSwapTransactionMismatchText))
            << what;
    }
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(wallet->transactions().isEmpty());
}

TEST_F(WalletProviderSolanaSwapTest, ASwapWhoseAnswerIsLostIsMaybeSentUnderItsSignatureNeverFailed)
{
    NonEvmBroadcastSettler::instance().retryPause = std::chrono::milliseconds(0);
    NonEvmBroadcastSettler::instance().lookupWindow = std::chrono::milliseconds(0);
    // The node takes the transaction and its answer never arrives; no lookup finds it yet.
    methods[QStringLiteral("sendTransaction")] = [this](const QJsonArray& params) {
        sent.append(Base64Codec::decode(params.at(0).toString()));
        ScriptedResponse lost = ScriptedResponse::json("{}");
        lost.dropConnection = true;
        return lost;
    };
    methods[QStringLiteral("getSignatureStatuses")] = [](const QJsonArray&) { return valueResult(QJsonArray{QJsonValue()}); };
    unlock();
    const QString signature = await(wallet->sendSerializedSolanaTransactionBase64(honestSwap()));
    ASSERT_FALSE(sent.isEmpty());
    for (const QByteArray& copy : sent) EXPECT_EQ(copy, sent.first()) << "only the one signed transaction is sent";
    EXPECT_EQ(signature, SolanaPda::encodeBase58(sent.first().mid(1, 64)));
    EXPECT_TRUE(wallet->isMaybeSent(signature));
    ASSERT_FALSE(wallet->transactions().isEmpty());
    EXPECT_EQ(wallet->transactions().first().hash, signature);
    EXPECT_TRUE(wallet->transactions().first().isPending);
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
