// A swap source's serialized Solana transaction, signed and sent through wallet state against
// the loopback Solana node: only a transaction shaped like the wallet's own Jupiter swap is
// signed, once, and a lost answer leaves it maybe sent under its signature.
#include "core/chain_registry.h"
#include "core/crypto/ed25519.h"
#include "core/encoding/base64_codec.h"
#include "core/non_evm/non_evm_broadcast.h"
#include "core/swap/aggregator_transaction_check.h"
#include "core/swap/jupiter_transaction_check.h"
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

// Fixture that plays a Solana node from two account tables: the handlers answer the current state
// from `before` and the simulated state from `after`, and `sendTransaction` appends the decoded
// bytes to `sent`. The handlers read these members when called, so a test changes the node's story
// by editing a table or flag, with no handler to replace. An empty `sent` is how the tests prove
// that nothing was broadcast.
class WalletProviderSolanaSwapTest : public SolanaNodeTest {
protected:
    void SetUp() override
    {
        SolanaNodeTest::SetUp();
        // The decoded transaction is one count byte, a 64-byte signature and then the message, so
        // bytes 1 to 64 are the signature. The node answers with it in base58, as a real one does,
        // which lets a test compare the returned id with the bytes sent.
        methods[QStringLiteral("sendTransaction")] = [this](const QJsonArray& params) {
            const QByteArray tx = Base64Codec::decode(params.at(0).toString());
            sent.append(tx);
            return result(SolanaPda::encodeBase58(tx.mid(1, 64)));
        };
        // The node's view of the wallet before the swap and in its simulation: SOL sold for
        // the token, whose account the route opens.
        before.insert(account, lamports(10'000'000));
        // The wallet ends with 6,955,720 lamports: 1,000,000 are sold and 2,044,280 go on costs,
        // which is the 2,039,280 that `tokenBalance` puts in the opened account plus a 5,000
        // signature fee.
        after.insert(account, lamports(10'000'000 - 1'000'000 - 2'044'280));
        after.insert(tokenAccount, tokenBalance(600));
        // The token account is listed only while `before` holds it. By default it does not, so the
        // wallet starts with no account for the token and the 600 units in `after` are all gain.
        methods[QStringLiteral("getTokenAccountsByOwner")] = [this](const QJsonArray&) {
            QJsonArray listed;
            if (before.contains(tokenAccount))
                listed.append(QJsonObject{{QStringLiteral("pubkey"), tokenAccount}, {QStringLiteral("account"), before.value(tokenAccount)}});
            return valueResult(listed);
        };
        methods[QStringLiteral("getMultipleAccounts")] = [this](const QJsonArray& params) {
            return valueResult(statesOf(before, params.at(0).toArray()));
        };
        // The second parameter names the accounts to watch, and the answer gives their states from
        // `after` in the same order. The error and the drop flag are read at call time, so a test
        // can set them after SetUp.
        methods[QStringLiteral("simulateTransaction")] = [this](const QJsonArray& params) {
            const QJsonArray watched = params.at(1).toObject().value(QLatin1String("accounts")).toObject().value(QLatin1String("addresses")).toArray();
            QJsonArray states = statesOf(after, watched);
            // Shortens the list by one instead of putting null there, so the reply no longer has a
            // state for each address asked about.
            if (dropSimulatedAccount) states.removeLast();
            return valueResult(QJsonObject{{QStringLiteral("err"), simulationError}, {QStringLiteral("accounts"), states}});
        };
        ChainRegistry::resetInstanceForTests();
        // The loopback endpoint has to be in place before the wallet is built, because the
        // bootstrap starts with the object.
        ChainRegistry::instance().setBuiltInEndpoints(ChainFamily::solana, {at(), {}});
        // The vault gets the base58 form of the same seed that `account` is derived from. If the
        // two differed, the wallet would not be the payer of the transactions built below.
        await(VaultService().storeSolanaPrivateKey(SecretBytes(QByteArrayView(SolanaPda::encodeBase58(seed).toLatin1()))));
        WalletProviderOptions options;
        options.postBroadcastRefreshDelay = [](qint64) { return std::chrono::milliseconds(1); };
        wallet = std::make_unique<WalletProvider>(options);
        // The bootstrap starts with the object; let it settle before the test sets state.
        EXPECT_TRUE(test::spinUntil([&] { return !wallet->isBootstrapping(); }));
    }
    void TearDown() override
    {
        // The wallet goes first, while the registry, the settler and the node it works with are
        // still there. The settler is reset because one test shortens its waiting times, which
        // would otherwise carry over to later tests.
        wallet.reset();
        ChainRegistry::resetInstanceForTests();
        NonEvmBroadcastSettler::resetForTests();
        SolanaNodeTest::TearDown();
    }
    // SetUp leaves the wallet locked, so a test that expects signing must call this first. The key
    // passed here is an EVM key; the Solana key comes from the vault.
    void unlock()
    {
        WalletProviderTransfersTestAccess{*wallet}.unlockWith(EvmPrivateKey(SecretBytes(QByteArray(32, '\x07'))));
    }
    /// A transfer from `payer`, signed by it alone, with an empty signature slot.
    QString transactionPaidBy(const QString& payer) const
    {
        const QByteArray message = SolanaMessageBuilder::buildSystemTransferMessage(
            payer, 5000, 0, SolanaPda::encodeBase58(QByteArray(32, 'b')), SolanaPda::encodeBase58(QByteArray(32, 'r')));
        // The wire form is a signature count of 1, 64 zero bytes for the signature to fill, then
        // the message from offset 65. The tests slice sent transactions at these same offsets.
        return Base64Codec::encode(QByteArray(1, '\x01') + QByteArray(64, '\0') + message);
    }

    // `program` and `accounts` are positions in the transaction's static key list, not addresses.
    // Each is written as a single byte, so the list must stay below 256 keys.
    struct Instruction {
        int program;
        QList<int> accounts;
        QByteArray data;
    };
    static QByteArray key(const char* base58) { return SolanaPda::decodeBase58(QString::fromLatin1(base58)); }
    // Writes the low `bytes` bytes, lowest first: 200,000 is 0x030D40, so four bytes give 40 0D 03
    // 00. Higher bytes that do not fit are cut.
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
        // The legacy header has three counts: one required signature, no read-only signers, and
        // `readOnly` read-only keys among those that do not sign. With a single signer, the first
        // key is both payer and signer.
        message.append(char(1)).append(char(0)).append(char(readOnly));
        message.append(SolanaMessageBuilder::encodeShortVecLength(keys.size()));
        for (const QByteArray& k : keys) message.append(k);
        // Stands in the place of the recent blockhash, which is a fixed 32 bytes and carries no
        // length prefix.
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
    // The order must match `Key`, since instructions refer to these keys by its values. The
    // callers pass 5 as the read-only count, which covers the five programs at the end and leaves
    // the four accounts before them writable; a key added to either group changes that count or
    // the indices.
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
    // A System transfer: a four-byte tag of 2, then 1,000,000 lamports as eight bytes. The
    // destination is a parameter so that the same instruction can wrap SOL for the wallet or pay a
    // third party.
    static Instruction wrap(int to) { return {kSystem, {kWallet, to}, littleEndian(2, 4) + littleEndian(1000000, 8)}; }
    // A direct lamport transfer does not change the token amount of a wrapped-SOL account, so this
    // token instruction follows the transfer and brings the amount in line with the lamports.
    static Instruction syncNative() { return {kToken, {kWrappedSol}, QByteArray(1, '\x11')}; }
    static Instruction route() { return {kJupiter, {kWallet, kWrappedSol, kPool}, QByteArray::fromHex("e517cb977ae3ad2a01")}; }
    /// Jupiter's shape: a compute limit, wrapping SOL into the wallet's account, the route.
    QString honestSwap() const { return transactionOf(swapKeys(), 5, {computeLimit(), wrap(kWrappedSol), syncNative(), route()}); }

    /// The reviewed swap: 0.001 SOL for at least 500 of the token.
    SolanaSwapBounds bounds() const { return SolanaSwapBounds{QString(), BigInt(1'000'000), mint, BigInt(500)}; }
    // An account owned by the System program with empty data, in the node's JSON form. The value
    // passes through a double, which is exact for the small amounts used here.
    static QJsonObject lamports(qint64 value)
    {
        return QJsonObject{{QStringLiteral("lamports"), double(value)},
                           {QStringLiteral("owner"), QStringLiteral("11111111111111111111111111111111")},
                           {QStringLiteral("data"), QJsonArray{QString(), QStringLiteral("base64")}}};
    }
    /// The wallet's token account of `mint` holding `amount`, in the token program's layout.
    QJsonObject tokenBalance(quint64 amount) const
    {
        // The layout starts with the mint (32 bytes), the owner (32) and the amount (8), 72 bytes
        // in all. The 93 zero bytes added next bring it to the 165 bytes of a token account.
        QByteArray data = SolanaPda::decodeBase58(mint) + SolanaPda::decodeBase58(account) + littleEndian(amount, 8);
        data.append(QByteArray(165 - data.size(), '\0'));
        return QJsonObject{{QStringLiteral("lamports"), 2'039'280.0},
                           {QStringLiteral("owner"), QStringLiteral("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA")},
                           {QStringLiteral("data"), QJsonArray{QString::fromLatin1(data.toBase64()), QStringLiteral("base64")}}};
    }
    static QJsonArray statesOf(const QHash<QString, QJsonObject>& states, const QJsonArray& addresses)
    {
        QJsonArray out;
        // An address without a state becomes null and keeps its place, because callers match
        // states to addresses by position.
        for (const QJsonValue& a : addresses) out.append(states.contains(a.toString()) ? QJsonValue(states.value(a.toString())) : QJsonValue());
        return out;
    }

    // The initialisers run in declaration order, and each builds on earlier ones: `account` needs
    // `seed`, and `tokenAccount` needs `account` and `mint`. Reordering these members would read
    // strings that are not built yet.
    const QByteArray seed = QByteArray(32, '\x42');
    const QString account = SolanaPda::encodeBase58(Ed25519::publicKey(seed));
    const QString mint = SolanaPda::encodeBase58(QByteArray(32, 'm'));
    const QString tokenAccount = SolanaPda::associatedTokenAddress(account, mint);
    QHash<QString, QJsonObject> before;
    QHash<QString, QJsonObject> after;
    QJsonValue simulationError = QJsonValue::Null;
    bool dropSimulatedAccount = false;
    QList<QByteArray> sent;
    std::unique_ptr<WalletProvider> wallet;
};

// Follows one accepted swap from the node's copy to the wallet's records. The signature is checked
// over everything after offset 65, which shows that the message itself was signed and the empty
// slot filled.
TEST_F(WalletProviderSolanaSwapTest, TheWalletsOwnSwapIsSignedSentAndRecordedAsPendingSolana)
{
    unlock();
    const QString signature = await(wallet->sendSerializedSolanaTransactionBase64(honestSwap(), bounds()));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(signature, SolanaPda::encodeBase58(sent.first().mid(1, 64)));
    EXPECT_TRUE(Ed25519::verify(sent.first().mid(1, 64), sent.first().mid(65), Ed25519::publicKey(seed)));

    ASSERT_FALSE(wallet->transactions().isEmpty());
    const TransactionModel& record = wallet->transactions().first();
    EXPECT_EQ(record.hash, signature);
    EXPECT_EQ(record.from, account);
    // A swap pays no one else, so the record names the wallet on both sides with a value of 0; the
    // amounts sold and bought are not in these fields.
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

// The simulated state stays that of the honest swap throughout, so each refusal has to come from
// the instructions. The first five cases keep the route and add or change one instruction; the
// last has the right payer but no route at all.
TEST_F(WalletProviderSolanaSwapTest, ATransactionThatIsNotAJupiterSwapOfThisWalletIsNeverSigned)
{
    unlock();
    const Instruction toStranger = wrap(kStranger);
    // Token program tags: 3 transfers an amount, here 5 units to the third account, and the 9
    // below closes an account and sends its lamports to the account named second.
    const Instruction tokenTransfer{kToken, {kWrappedSol, kStranger, kWallet}, QByteArray(1, '\x03') + littleEndian(5, 8)};
    const Instruction closeToStranger{kToken, {kWrappedSol, kStranger, kWallet}, QByteArray(1, '\x09')};
    const Instruction unknownProgram{kUnknown, {kWallet, kPool}, QByteArray::fromHex("01")};
    // System tag 1 assigns the account to a new owner program, here 32 bytes of 'x', which would
    // take the wallet account out of the System program's hands without moving any SOL.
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
        EXPECT_EQ(failureOf(wallet->sendSerializedSolanaTransactionBase64(transaction, bounds())), QString::fromLatin1(kSwapTransactionMismatchText))
            << what;
    }
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(wallet->transactions().isEmpty());
}

// Here the transaction is the honest one each time and only the node's answers or the bounds
// change, so the refusals come from comparing `before` and `after` with the reviewed amounts.
TEST_F(WalletProviderSolanaSwapTest, ARouteWhoseSimulatedEffectIsNotTheReviewedSwapIsNeverSigned)
{
    unlock();
    struct Case {
        const char* what;
        std::function<void()> lie;
        SolanaSwapBounds bounds;
    };
    const SolanaSwapBounds reviewed = bounds();
    // Selling 100 of the token for SOL, from an account holding 1,000.
    const SolanaSwapBounds tokenSold{mint, BigInt(100), QString(), BigInt(1'000'000)};
    const QList<Case> cases{
        {"more SOL leaves than the sale and its fees", [&] { after.insert(account, lamports(10'000'000 - 1'000'000 - 20'000'000)); }, reviewed},
        {"less of the token arrives than the minimum", [&] { after.insert(tokenAccount, tokenBalance(499)); }, reviewed},
        {"more of the token leaves than the amount sold",
         [&] {
             // The token falls from 1,000 to 800, so 200 leave where 100 were to be sold. The SOL
             // gain is exactly the minimum of 1,000,000, which leaves the token loss as the one
             // thing wrong.
             before.insert(tokenAccount, tokenBalance(1000));
             after.insert(tokenAccount, tokenBalance(800));
             after.insert(account, lamports(10'000'000 + 1'000'000));
         },
         tokenSold},
        {"the simulation fails", [&] { simulationError = QJsonObject{{QStringLiteral("InstructionError"), QJsonArray{2, 1}}}; }, reviewed},
        {"the node leaves a watched account out", [&] { dropSimulatedAccount = true; }, reviewed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The copies are put back after each case, so a lie does not leak into the next one, and
        // the accepted send at the end runs on the honest tables.
        const auto saved = std::make_tuple(before, after, simulationError, dropSimulatedAccount);
        c.lie();
        EXPECT_EQ(failureOf(wallet->sendSerializedSolanaTransactionBase64(honestSwap(), c.bounds)),
                  QString::fromLatin1(kSwapTransactionMismatchText));
        std::tie(before, after, simulationError, dropSimulatedAccount) = saved;
    }
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(wallet->transactions().isEmpty());
    // The honest effect of the same transaction is signed, and the simulation saw the wallet's
    // own token account.
    await(wallet->sendSerializedSolanaTransactionBase64(honestSwap(), reviewed));
    EXPECT_EQ(sent.size(), 1);
    const QJsonArray watched = callsOf(QStringLiteral("simulateTransaction")).last().value(QLatin1String("params")).toArray().at(1).toObject()
                                   .value(QLatin1String("accounts")).toObject().value(QLatin1String("addresses")).toArray();
    EXPECT_TRUE(watched.contains(tokenAccount));
}

// Replaces the fixture's send handler with one that records the bytes and then drops the
// connection. The wallet cannot tell this from a send that never arrived, so it must return the
// signature it made itself and keep the record pending.
TEST_F(WalletProviderSolanaSwapTest, ASwapWhoseAnswerIsLostIsMaybeSentUnderItsSignatureNeverFailed)
{
    // With no pause and no lookup window, the settler reaches its verdict without the test waiting
    // out the real times.
    NonEvmBroadcastSettler::instance().retryPause = std::chrono::milliseconds(0);
    NonEvmBroadcastSettler::instance().lookupWindow = std::chrono::milliseconds(0);
    // The node takes the transaction and its answer never arrives; no lookup finds it yet.
    methods[QStringLiteral("sendTransaction")] = [this](const QJsonArray& params) {
        sent.append(Base64Codec::decode(params.at(0).toString()));
        ScriptedResponse lost = ScriptedResponse::json("{}");
        lost.dropConnection = true;
        return lost;
    };
    // A null entry is the node's way to say it does not know the signature, which proves neither
    // success nor failure.
    methods[QStringLiteral("getSignatureStatuses")] = [](const QJsonArray&) { return valueResult(QJsonArray{QJsonValue()}); };
    unlock();
    const QString signature = await(wallet->sendSerializedSolanaTransactionBase64(honestSwap(), bounds()));
    // The count is left open because the same bytes may be sent again after a lost answer; what
    // matters is that the copies are identical, so they can land once at most.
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
    // This plain transfer is not a swap either, yet the lock is what gets reported: the lock is
    // checked before the shape of the transaction.
    EXPECT_EQ(failureOf(wallet->sendSerializedSolanaTransactionBase64(transactionPaidBy(account), bounds())), "Wallet is locked");
    unlock();
    const QString stranger = SolanaPda::encodeBase58(Ed25519::publicKey(QByteArray(32, '\x11')));
    // The payer is derived from another seed. The message differs from the swap mismatch text,
    // although this transfer would fail that check too, so the payer is checked first.
    EXPECT_EQ(failureOf(wallet->sendSerializedSolanaTransactionBase64(transactionPaidBy(stranger), bounds())),
              "This transaction must be paid and signed by this wallet alone");
    EXPECT_EQ(failureOf(wallet->sendSerializedSolanaTransactionBase64("not base64!", bounds())),
              "Invalid serialized transaction payload");
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(wallet->transactions().isEmpty());
}

} // namespace
} // namespace corvane::test
