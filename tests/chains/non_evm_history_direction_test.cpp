#include "core/crypto/ed25519.h"
#include "core/non_evm/non_evm_transaction_history_service.h"
#include "core/solana/solana_pda.h"
#include "core/tron/tron_address_codec.h"
#include "core/tron/tron_wallet_service.h"
#include "core/encoding/hex_codec.h"

#include "support/coro.h"
#include "support/platform_fixture.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kMint = QStringLiteral("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");

class HistoryDirectionTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        NonEvmTransactionHistoryService::clearCacheForTests();
    }
    void TearDown() override
    {
        NonEvmTransactionHistoryService::clearCacheForTests();
        PlatformTest::TearDown();
    }

    // One parsed transaction, answered for every signature.
    NonEvmHistoryPage solanaPage(const QJsonObject& transaction)
    {
        NonEvmTransactionHistoryService::clearCacheForTests();
        SolanaHistorySource source{"https://sol.test",
                                   [](QString, int) -> QCoro::Task<QJsonArray> {
                                       co_return QJsonArray{QJsonObject{{"signature", "5sig"}}};
                                   },
                                   [transaction](QString) -> QCoro::Task<std::optional<QJsonObject>> {
                                       co_return transaction;
                                   }};
        return await(NonEvmTransactionHistoryService().fetchSolana(wallet, source));
    }

    const QString wallet = SolanaPda::encodeBase58(Ed25519::publicKey(QByteArray(32, '\x11')));
    const QString other = SolanaPda::encodeBase58(Ed25519::publicKey(QByteArray(32, '\x22')));
    const QString walletAta = SolanaPda::associatedTokenAddress(wallet, kMint);
    const QString otherAta = SolanaPda::associatedTokenAddress(other, kMint);
};

// A mainnet-shaped jsonParsed answer of getTransaction for an SPL transfer signed by
// `authority` from `source` to `destination`, with the token balances the node reports.
QJsonObject splReceipt(const QString& type, const QString& authority, const QString& source,
                       const QString& destination, const QString& sourceOwner, const QString& destinationOwner,
                       bool withBalances)
{
    QJsonObject info{{"authority", authority}, {"destination", destination}, {"source", source}};
    if (type == "transferChecked") {
        info.insert("mint", kMint);
        info.insert("tokenAmount", QJsonObject{{"amount", "2500000"}, {"decimals", 6}, {"uiAmount", 2.5},
                                               {"uiAmountString", "2.5"}});
    } else {
        info.insert("amount", "2500000");
    }
    const auto key = [](const QString& pubkey, bool signer, bool writable) {
        return QJsonObject{{"pubkey", pubkey}, {"signer", signer}, {"source", "transaction"}, {"writable", writable}};
    };
    const auto balance = [](int index, const QString& owner, const char* amount) {
        return QJsonObject{{"accountIndex", index}, {"mint", kMint}, {"owner", owner},
                           {"programId", "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"},
                           {"uiTokenAmount", QJsonObject{{"amount", amount}, {"decimals", 6},
                                                         {"uiAmount", QJsonValue()}, {"uiAmountString", "0"}}}};
    };
    QJsonObject meta{{"computeUnitsConsumed", 6200}, {"err", QJsonValue()}, {"fee", 5000},
                     {"innerInstructions", QJsonArray{}}, {"logMessages", QJsonArray{}},
                     {"postBalances", QJsonArray{1000, 2039280, 2039280, 1, 1}},
                     {"preBalances", QJsonArray{6000, 2039280, 2039280, 1, 1}},
                     {"rewards", QJsonArray{}}, {"status", QJsonObject{{"Ok", QJsonValue()}}}};
    if (withBalances) {
        meta.insert("preTokenBalances", QJsonArray{balance(1, sourceOwner, "9000000"), balance(2, destinationOwner, "0")});
        meta.insert("postTokenBalances",
                    QJsonArray{balance(1, sourceOwner, "6500000"), balance(2, destinationOwner, "2500000")});
    } else {
        meta.insert("preTokenBalances", QJsonArray{});
        meta.insert("postTokenBalances", QJsonArray{});
    }
    const QJsonObject message{
        {"accountKeys", QJsonArray{key(authority, true, true), key(source, false, true), key(destination, false, true),
                                   key("ComputeBudget111111111111111111111111111111", false, false),
                                   key("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA", false, false)}},
        {"instructions",
         QJsonArray{QJsonObject{{"accounts", QJsonArray{}}, {"data", "3DdGGhkhJbjm"},
                                {"programId", "ComputeBudget111111111111111111111111111111"}, {"stackHeight", QJsonValue()}},
                    QJsonObject{{"parsed", QJsonObject{{"info", info}, {"type", type}}}, {"program", "spl-token"},
                                {"programId", "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"},
                                {"stackHeight", QJsonValue()}}}},
        {"recentBlockhash", "EkSnNWid2cvwEVnVx9aBqawnmiCNiDgp3gUdkDPTKN1N"}};
    return QJsonObject{{"blockTime", 1717000000}, {"meta", meta}, {"slot", 268000000},
                       {"transaction", QJsonObject{{"message", message}, {"signatures", QJsonArray{"5sig"}}}},
                       {"version", "legacy"}};
}

TEST_F(HistoryDirectionTest, SplTransferDirectionComesFromTheTokenAccountsOwners)
{
    const struct {
        const char* what;
        QJsonObject receipt;
        bool incoming;
    } cases[] = {
        {"checked transfer into the wallet's associated account",
         splReceipt("transferChecked", other, otherAta, walletAta, other, wallet, true), true},
        {"no token balances: the associated account decides",
         splReceipt("transferChecked", other, otherAta, walletAta, other, wallet, false), true},
        {"plain transfer, mint only in the balances",
         splReceipt("transfer", other, otherAta, walletAta, other, wallet, true), true},
        {"into another token account the wallet owns",
         splReceipt("transferChecked", other, otherAta, SolanaPda::encodeBase58(QByteArray(32, '\x5c')), other, wallet, true),
         true},
        {"out of the wallet's account", splReceipt("transferChecked", wallet, walletAta, otherAta, wallet, other, true), false},
        {"between the wallet's own accounts",
         splReceipt("transferChecked", wallet, walletAta, SolanaPda::encodeBase58(QByteArray(32, '\x5c')), wallet, wallet, true),
         false},
        {"between two others", splReceipt("transferChecked", other, otherAta, otherAta, other, other, true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const NonEvmHistoryPage page = solanaPage(c.receipt);
        ASSERT_FALSE(page.error.has_value()) << page.error->toStdString();
        ASSERT_EQ(page.items.size(), 1);
        const TransactionModel& tx = page.items.first();
        EXPECT_EQ(tx.isIncoming, c.incoming);
        EXPECT_EQ(tx.symbol, "SPL");
        EXPECT_EQ(tx.tokenAddress, std::optional<QString>(kMint));
        EXPECT_EQ(tx.tokenDecimals, std::optional<int>(6));
        EXPECT_EQ(tx.valueWei, BigInt(2500000));
        EXPECT_EQ(tx.status, "confirmed");
    }
}

TEST_F(HistoryDirectionTest, TronRowsInHexFormMatchTheWalletAndShowBase58)
{
    const QString me = TronWalletService::addressFromPrivateKey(QByteArray(31, '\0') + QByteArray(1, '\x05'));
    const QString them = TronWalletService::addressFromPrivateKey(QByteArray(31, '\0') + QByteArray(1, '\x06'));
    const QString token = QStringLiteral("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t");
    const auto hexOf = [](const QString& address) { return HexCodec::encode(TronAddressCodec::decode(address)); };
    ASSERT_TRUE(hexOf(me).startsWith("41"));

    // The indexer's account-transactions rows as it writes them without "visible": 41-hex.
    const QByteArray rows = QStringLiteral(R"([
        {"txID":"in1","blockNumber":62000001,"block_timestamp":1717000000000,"ret":[{"contractRet":"SUCCESS","fee":0}],
         "raw_data":{"contract":[{"type":"TransferContract","parameter":{"type_url":"type.googleapis.com/protocol.TransferContract",
           "value":{"amount":2000000,"owner_address":"%1","to_address":"%2"}}}],
           "ref_block_bytes":"ab12","ref_block_hash":"0011223344556677","expiration":1717000060000,"timestamp":1717000000000},
         "signature":["00"]},
        {"txID":"out1","block_timestamp":1717000100000,"ret":[{"contractRet":"SUCCESS"}],
         "raw_data":{"contract":[{"type":"TransferContract","parameter":{"value":{"amount":7,"owner_address":"%3","to_address":"%4"}}}]}},
        {"txID":"tok1","block_timestamp":1717000200000,"ret":[{"contractRet":"SUCCESS"}],
         "raw_data":{"contract":[{"type":"TriggerSmartContract","parameter":{"value":{"owner_address":"%3",
           "contract_address":"%5","data":"a9059cbb"}}}]}}
    ])").arg(hexOf(them), hexOf(me).toUpper(), hexOf(me), hexOf(them), hexOf(token)).toUtf8();
    TronHistorySource source{"https://tron.test", [rows](QString, int) -> QCoro::Task<QJsonArray> {
                                 co_return QJsonDocument::fromJson(rows).array();
                             }};
    const NonEvmHistoryPage page = await(NonEvmTransactionHistoryService().fetchTron(me, source));
    ASSERT_FALSE(page.error.has_value()) << page.error->toStdString();
    ASSERT_EQ(page.items.size(), 3);

    const TransactionModel& incoming = page.items.at(0);
    EXPECT_TRUE(incoming.isIncoming);
    EXPECT_EQ(incoming.from, them);
    EXPECT_EQ(incoming.to, me);
    EXPECT_EQ(incoming.valueWei, BigInt(2000000));

    const TransactionModel& outgoing = page.items.at(1);
    EXPECT_FALSE(outgoing.isIncoming);
    EXPECT_EQ(outgoing.from, me);
    EXPECT_EQ(outgoing.to, them);

    EXPECT_EQ(page.items.at(2).tokenAddress, std::optional<QString>(token));
    EXPECT_EQ(page.items.at(2).from, me);
}

} // namespace
