// A swap source's serialized Solana transaction, signed and sent through wallet state against
// the loopback Solana node.
#include "core/chain_registry.h"
#include "core/crypto/ed25519.h"
#include "core/encoding/base64_codec.h"
#include "core/solana/solana_message_builder.h"
#include "core/solana/solana_pda.h"
#include "core/vault_service.h"
#include "utils/big_int.h"
#include "state/solana_swap_sender.h"
#include "state/wallet_provider.h"
#include "support/evm_transfer_harness.h"
#include "support/solana_node_fixture.h"
#include "support/wallet_provider_transfers_test_access.h"

#include "support/coro.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

const QString kJupiter = QStringLiteral("JUP6LkbZbjS1jKKwapdHNy74zcZ3tLUZoi5QNyVTaV4");
const QString kComputeBudget = QStringLiteral("ComputeBudget111111111111111111111111111111");
const QString kSystem = QStringLiteral("11111111111111111111111111111111");
const QString kToken = QStringLiteral("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA");
const QString kBonk = QStringLiteral("DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263");
const QString kMismatch = QStringLiteral("This swap's transaction does not match its quote. Nothing was sent.");

/// One top-level instruction of a hand-built transaction.
struct Instruction {
    QString program;
    QList<QString> accounts;
    QByteArray data;
};

QByteArray shortVec(qint64 n) { return SolanaMessageBuilder::encodeShortVecLength(n); }

/// A legacy transaction paid and signed by `payer`, with an empty signature slot.
QString transactionOf(const QString& payer, const QList<Instruction>& instructions)
{
    QStringList keys{payer};
    for (const Instruction& ix : instructions) {
        for (const QString& a : ix.accounts)
            if (!keys.contains(a)) keys.append(a);
    }
    QStringList programs;
    for (const Instruction& ix : instructions)
        if (!keys.contains(ix.program) && !programs.contains(ix.program)) programs.append(ix.program);
    const int readOnlyUnsigned = int(programs.size());
    keys += programs;
    QByteArray message;
    message.append(char(1)).append(char(0)).append(char(readOnlyUnsigned));
    message.append(shortVec(keys.size()));
    for (const QString& k : keys) message.append(SolanaPda::decodeBase58(k));
    message.append(QByteArray(32, 'h'));
    message.append(shortVec(instructions.size()));
    for (const Instruction& ix : instructions) {
        message.append(char(keys.indexOf(ix.program)));
        message.append(shortVec(ix.accounts.size()));
        for (const QString& a : ix.accounts) message.append(char(keys.indexOf(a)));
        message.append(shortVec(ix.data.size()));
        message.append(ix.data);
    }
    return Base64Codec::encode(QByteArray(1, '\x01') + QByteArray(64, '\0') + message);
}

QByteArray le(quint64 value, int size)
{
    QByteArray out;
    for (int i = 0; i < size; ++i) out.append(char((value >> (8 * i)) & 0xff));
    return out;
}

QJsonValue solAccount(qint64 lamports) { return QJsonObject{{"lamports", lamports}, {"data", QJsonArray{"", "base64"}}}; }
QJsonValue tokenAccount(const QString& mint, const QString& owner, const BigInt& amount)
{
    return QJsonObject{{"lamports", 2039280},
                       {"data", QJsonObject{{"program", "spl-token"},
                                            {"parsed", QJsonObject{{"type", "account"},
                                                                   {"info", QJsonObject{{"mint", mint},
                                                                                        {"owner", owner},
                                                                                        {"tokenAmount", QJsonObject{{"amount", toDecimalString(amount)},
                                                                                                                    {"decimals", 5}}}}}}}}}};
}

class WalletProviderSolanaSwapTest : public SolanaNodeTest {
protected:
    void SetUp() override
    {
        SolanaNodeTest::SetUp();
        methods[QStringLiteral("sendTransaction")] = [this](const QJsonArray& params) {
            const QByteArray tx = Base64Codec::decode(params.at(0).toString());
            sent.append(tx);
            if (loseAnswer) return error(QStringLiteral("Blockhash not found"));
            return result(SolanaPda::encodeBase58(tx.mid(1, 64)));
        };
        methods[QStringLiteral("getSignatureStatuses")] = [this](const QJsonArray&) {
            return valueResult(QJsonArray{landed ? QJsonValue(QJsonObject{{"err", QJsonValue()}, {"confirmationStatus", "processed"}})
                                                 : QJsonValue()});
        };
        methods[QStringLiteral("getMultipleAccounts")] = [this](const QJsonArray& params) {
            return valueResult(accountsFor(params.at(0).toArray(), before));
        };
        methods[QStringLiteral("simulateTransaction")] = [this](const QJsonArray& params) {
            const QJsonArray addresses = params.at(1).toObject().value("accounts").toObject().value("addresses").toArray();
            return valueResult(QJsonObject{{"err", simulationError}, {"accounts", accountsFor(addresses, after)}});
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
    /// The node's view of `addresses`: the entry kept for each, null for the others.
    static QJsonArray accountsFor(const QJsonArray& addresses, const QHash<QString, QJsonValue>& state)
    {
        QJsonArray out;
        for (const QJsonValue& a : addresses) out.append(state.value(a.toString(), QJsonValue()));
        return out;
    }
    /// A transfer from `payer`, signed by it alone, with an empty signature slot.
    QString transactionPaidBy(const QString& payer) const
    {
        const QByteArray message = SolanaMessageBuilder::buildSystemTransferMessage(
            payer, 5000, 0, SolanaPda::encodeBase58(QByteArray(32, 'b')), SolanaPda::encodeBase58(QByteArray(32, 'r')));
        return Base64Codec::encode(QByteArray(1, '\x01') + QByteArray(64, '\0') + message);
    }
    /// Jupiter's shape: compute budget, then the route.
    QString route(QList<Instruction> extra = {}) const
    {
        QList<Instruction> ixs{{kComputeBudget, {}, QByteArray(1, '\x02') + le(200000, 4)},
                               {kComputeBudget, {}, QByteArray(1, '\x03') + le(1000, 8)},
                               {kJupiter, {account, bonkAccount}, QByteArray::fromHex("e517cb977ae3ad2a")}};
        ixs += extra;
        return transactionOf(account, ixs);
    }
    /// 0.5 SOL for at least 1,000 BONK.
    ReviewedSolanaSwap solForBonk() const
    {
        ReviewedSolanaSwap r;
        r.soldAtomic = 500'000'000;
        r.boughtMint = kBonk;
        r.minOutAtomic = 100'000'000;
        return r;
    }
    /// The honest outcome of `solForBonk`: the sold SOL and the fee leave, 1,010 BONK arrive.
    void honestBalances()
    {
        before = {{account, solAccount(2'000'000'000)}};
        after = {{account, solAccount(2'000'000'000 - 500'000'000 - 5000 - 200 - 2039280)},
                 {bonkAccount, tokenAccount(kBonk, account, 101'000'000)}};
    }

    const QByteArray seed = QByteArray(32, '\x42');
    const QString account = SolanaPda::encodeBase58(Ed25519::publicKey(seed));
    const QString bonkAccount = SolanaPda::associatedTokenAddress(account, kBonk);
    const QString stranger = SolanaPda::encodeBase58(Ed25519::publicKey(QByteArray(32, '\x11')));
    QHash<QString, QJsonValue> before, after;
    QJsonValue simulationError;
    bool loseAnswer = false;
    bool landed = false;
    QList<QByteArray> sent;
    std::unique_ptr<WalletProvider> wallet;
};

TEST_F(WalletProviderSolanaSwapTest, TheReviewedRouteIsSignedOnceSentAndRecordedAsPendingSolana)
{
    unlock();
    honestBalances();
    const SolanaSwapSend out = await(sendReviewedSolanaSwap(wallet.get(), route(), solForBonk()));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(out.maybeSent);
    EXPECT_EQ(out.signature, SolanaPda::encodeBase58(sent.first().mid(1, 64)));
    EXPECT_TRUE(Ed25519::verify(sent.first().mid(1, 64), sent.first().mid(65), Ed25519::publicKey(seed)));
    // The simulation was asked about the wallet's own accounts, before anything was signed.
    ASSERT_EQ(callsOf(QStringLiteral("simulateTransaction")).size(), 1);
    const QJsonArray watched =
        callsOf(QStringLiteral("simulateTransaction")).first().value("params").toArray().at(1).toObject().value("accounts").toObject().value("addresses").toArray();
    EXPECT_EQ(watched.first().toString(), account);
    EXPECT_TRUE(watched.contains(bonkAccount));

    ASSERT_FALSE(wallet->transactions().isEmpty());
    const TransactionModel& record = wallet->transactions().first();
    EXPECT_EQ(record.hash, out.signature);
    EXPECT_EQ(record.from, account);
    EXPECT_TRUE(record.isPending);
    EXPECT_EQ(record.chainId, PseudoChainId::solana);  // not the selected EVM chain
    EXPECT_EQ(record.symbol, "SOL");
    ASSERT_EQ(wallet->pendingTxService().items().size(), 1);
    EXPECT_EQ(wallet->pendingTxService().items().first().type, PendingTxType::swap);
}

TEST_F(WalletProviderSolanaSwapTest, ARouteThatIsNotTheReviewedOneSignsNothing)
{
    unlock();
    struct Case {
        const char* what;
        std::function<QString()> transaction;
        std::function<void()> outcome;  ///< changes the simulated balances
        bool simulated;                 ///< the static reading let it reach the simulation
    };
    const QList<Case> cases{
        {"a plain transfer to a third account as the swap", [this] { return transactionPaidBy(account); },
         [this] { after = {{account, solAccount(2'000'000'000 - 10000)}}; }, true},
        {"a route that also pays a third account", [this] { return route({{kSystem, {account, stranger}, le(2, 4) + le(100'000'000, 8)}}); },
         [this] { after[account] = solAccount(2'000'000'000 - 600'000'000 - 5200 - 2039280); }, true},
        {"a route that sells more", [this] { return route(); }, [this] { after[account] = solAccount(1'000'000'000); }, true},
        {"a route that pays out less than the minimum", [this] { return route(); },
         [this] { after[bonkAccount] = tokenAccount(kBonk, account, 99'999'999); }, true},
        {"a route whose bought tokens land in another's account", [this] { return route(); },
         [this] { after[bonkAccount] = tokenAccount(kBonk, stranger, 101'000'000); }, true},
        {"a route the simulation refuses", [this] { return route(); },
         [this] { simulationError = QJsonObject{{"InstructionError", QJsonArray{2, "Custom"}}}; }, true},
        {"an unknown program", [this] { return route({{stranger, {account}, QByteArray(1, '\x01')}}); }, {}, false},
        {"a token transfer beside the route", [this] { return route({{kToken, {bonkAccount, stranger, account}, QByteArray(1, '\x03') + le(5, 8)}}); },
         {}, false},
        {"someone else pays", [this] { return transactionOf(stranger, {{kJupiter, {account}, QByteArray(1, '\x01')}}); }, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        honestBalances();
        simulationError = QJsonValue();
        calls.clear();
        if (c.outcome) c.outcome();
        const QString failure = failureOf(sendReviewedSolanaSwap(wallet.get(), c.transaction(), solForBonk()));
        EXPECT_TRUE(failure == kMismatch || failure == QStringLiteral("This transaction must be paid and signed by this wallet alone"))
            << failure.toStdString();
        EXPECT_EQ(callsOf(QStringLiteral("simulateTransaction")).size(), c.simulated ? 1 : 0);
    }
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(wallet->transactions().isEmpty());
}

TEST_F(WalletProviderSolanaSwapTest, ALostAnswerIsLookedUpBySignatureAndEndsSentOrMaybeSent)
{
    unlock();
    for (bool found : {false, true}) {
        SCOPED_TRACE(found ? "the node holds it" : "nobody knows it");
        honestBalances();
        sent.clear();
        loseAnswer = true;
        landed = found;
        const SolanaSwapSend out = await(sendReviewedSolanaSwap(wallet.get(), route(), solForBonk()));
        ASSERT_FALSE(sent.isEmpty());
        // Every attempt carries the one signed transaction: never a second signature.
        for (const QByteArray& tx : sent) EXPECT_EQ(tx, sent.first());
        EXPECT_EQ(out.signature, SolanaPda::encodeBase58(sent.first().mid(1, 64)));
        EXPECT_EQ(out.maybeSent, !found);
        EXPECT_FALSE(callsOf(QStringLiteral("getSignatureStatuses")).isEmpty());
        ASSERT_FALSE(wallet->transactions().isEmpty());
        EXPECT_EQ(wallet->transactions().first().hash, out.signature);
        EXPECT_TRUE(wallet->transactions().first().isPending);
    }
}

TEST_F(WalletProviderSolanaSwapTest, RefusedWhileLockedOrWhenSomeoneElsePaysOrSigns)
{
    EXPECT_EQ(failureOf(wallet->sendSerializedSolanaTransactionBase64(route())), "Wallet is locked");
    unlock();
    EXPECT_EQ(failureOf(wallet->sendSerializedSolanaTransactionBase64(transactionPaidBy(stranger))),
              "This transaction must be paid and signed by this wallet alone");
    EXPECT_EQ(failureOf(sendReviewedSolanaSwap(wallet.get(), transactionPaidBy(stranger), solForBonk())), kMismatch);
    EXPECT_EQ(failureOf(sendReviewedSolanaSwap(wallet.get(), "not base64!", solForBonk())), "Invalid serialized transaction payload");
    // Even the signer alone refuses a program that is not a swap's.
    EXPECT_EQ(failureOf(wallet->sendSerializedSolanaTransactionBase64(route({{stranger, {account}, QByteArray(1, '\x01')}}))), kMismatch);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(wallet->transactions().isEmpty());
}

} // namespace
} // namespace corvane::test
