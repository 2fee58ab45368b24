#include "models/pending_transaction_model.h"
#include "utils/errors.h"

#include "support/qt_printers.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

PendingTransactionModel decode(const char* json)
{
    return PendingTransactionModel::fromJson(QJsonDocument::fromJson(QByteArray(json)).object());
}

TEST(PendingTransactionEnums, NamesAndTextForms)
{
    EXPECT_EQ(chainTypeName(ChainType::solana), "solana");
    EXPECT_EQ(chainTypeTextForm(ChainType::evm), "ChainType.evm");
    EXPECT_EQ(pendingTxTypeName(PendingTxType::approve), "approve");
    EXPECT_EQ(pendingTxTypeTextForm(PendingTxType::bridge), "PendingTxType.bridge");
    EXPECT_EQ(pendingTxStatusName(PendingTxStatus::dropped), "dropped");
    EXPECT_EQ(pendingTxStatusTextForm(PendingTxStatus::confirmed), "PendingTxStatus.confirmed");
}

TEST(PendingTransactionModelJson, DefaultsForAnEmptyObject)
{
    const PendingTransactionModel pending = decode("{}");
    EXPECT_EQ(pending.id, "");
    EXPECT_EQ(pending.chainType, ChainType::evm);
    EXPECT_EQ(pending.type, PendingTxType::send);
    EXPECT_EQ(pending.status, PendingTxStatus::pending);
    EXPECT_EQ(pending.amount, 0.0);
    EXPECT_EQ(pending.submittedAt.toMSecsSinceEpoch(), 0);
    EXPECT_EQ(pending.submittedAt.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(pending.errorMessage, std::nullopt);
    EXPECT_EQ(pending.chainId, std::nullopt);
    EXPECT_EQ(pending, PendingTransactionModel{});
}

TEST(PendingTransactionModelJson, EnumerationsMatchExactly)
{
    EXPECT_EQ(decode(R"({"status":"Confirmed"})").status, PendingTxStatus::pending);
    EXPECT_EQ(decode(R"({"status":"confirmed"})").status, PendingTxStatus::confirmed);
    EXPECT_EQ(decode(R"({"status":" failed"})").status, PendingTxStatus::pending);
    EXPECT_EQ(decode(R"({"type":"swap","chainType":"solana"})").type, PendingTxType::swap);
    EXPECT_EQ(decode(R"({"type":"swap","chainType":"solana"})").chainType, ChainType::solana);
    EXPECT_EQ(decode(R"({"type":3})").type, PendingTxType::send);
    EXPECT_EQ(decode(R"({"chainType":"EVM","type":"bridge"})").chainType, ChainType::evm);
}

TEST(PendingTransactionModelJson, NumbersAndNumericTexts)
{
    EXPECT_DOUBLE_EQ(decode(R"({"amount":"1.25"})").amount, 1.25);
    EXPECT_DOUBLE_EQ(decode(R"({"amount":0.5})").amount, 0.5);
    EXPECT_DOUBLE_EQ(decode(R"({"amount":"0,5"})").amount, 0.0);
    EXPECT_DOUBLE_EQ(decode(R"({"amount":"1e3"})").amount, 0.0);
    EXPECT_DOUBLE_EQ(decode(R"({"amount":true})").amount, 0.0);

    EXPECT_EQ(decode(R"({"submittedAt":1700000000123})").submittedAt.toMSecsSinceEpoch(), 1700000000123);
    EXPECT_EQ(decode(R"({"submittedAt":"1700000000123"})").submittedAt.toMSecsSinceEpoch(), 1700000000123);
    EXPECT_EQ(decode(R"({"submittedAt":"yesterday"})").submittedAt.toMSecsSinceEpoch(), 0);
    EXPECT_EQ(decode(R"({"submittedAt":8640000000000000})").submittedAt.toMSecsSinceEpoch(),
              8640000000000000);
    EXPECT_THROW(decode(R"({"submittedAt":8640000000000001})"), FormatError);
    EXPECT_THROW(decode(R"({"submittedAt":"-8640000000000001"})"), FormatError);
    EXPECT_THROW(decode(R"({"submittedAt":1e300})"), FormatError);

    const PendingTransactionModel pending =
        decode(R"({"blockNumber":"123","confirmations":2.9,"chainId":"x","id":42,"errorMessage":7})");
    EXPECT_EQ(pending.blockNumber, 123);
    EXPECT_EQ(pending.confirmations, 2);
    EXPECT_EQ(pending.chainId, std::nullopt);
    EXPECT_EQ(pending.id, "42");
    EXPECT_EQ(pending.errorMessage, QStringLiteral("7"));
}

TEST(PendingTransactionModelJson, RoundTripAndTextForm)
{
    const PendingTransactionModel pending{
        .id = QStringLiteral("p1"),
        .txHash = QStringLiteral("0xabc"),
        .chainType = ChainType::solana,
        .type = PendingTxType::bridge,
        .fromTokenSymbol = QStringLiteral("SOL"),
        .toTokenSymbol = QStringLiteral("ETH"),
        .amount = 1.5,
        .submittedAt = QDateTime::fromMSecsSinceEpoch(1700000000123),
        .status = PendingTxStatus::failed,
        .errorMessage = QStringLiteral("expired"),
        .blockNumber = 5,
        .confirmations = 0,
        .chainId = 100002,
    };
    const QJsonObject json = pending.toJson();
    EXPECT_EQ(json.keys().size(), 13);
    EXPECT_EQ(json.value("chainType").toString(), "solana");
    EXPECT_EQ(json.value("submittedAt").toInteger(), 1700000000123);
    EXPECT_EQ(PendingTransactionModel::fromJson(json), pending);

    const QString text = pending.toString();
    EXPECT_EQ(PendingTransactionModel::fromJson(QJsonDocument::fromJson(text.toUtf8()).object()), pending);

    const QJsonObject sparse = PendingTransactionModel{}.toJson();
    EXPECT_TRUE(sparse.value("errorMessage").isNull());
    EXPECT_TRUE(sparse.value("chainId").isNull());
    EXPECT_EQ(sparse.value("submittedAt").toInteger(-1), 0);
}

} // namespace
