#include "models/transaction_model.h"
#include "utils/errors.h"

#include "support/qt_printers.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

QJsonObject parse(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }
TransactionModel decode(const char* json) { return TransactionModel::fromJson(parse(json)); }
BigInt big(const char* digits) { return *parseBigIntDecimal(QString::fromLatin1(digits)); }

TEST(TransactionModelJson, DefaultsForAnEmptyObject)
{
    const TransactionModel tx = decode("{}");
    EXPECT_EQ(tx.hash, "");
    EXPECT_EQ(tx.from, "");
    EXPECT_EQ(tx.to, "");
    EXPECT_EQ(tx.valueWei, 0);
    EXPECT_EQ(tx.timestamp, std::nullopt);
    EXPECT_FALSE(tx.isIncoming);
    EXPECT_FALSE(tx.isPending);
    EXPECT_EQ(tx.chainId, 1);
    EXPECT_EQ(tx.symbol, "ETH");
    EXPECT_EQ(tx.status, "pending");
    EXPECT_FALSE(tx.isDropped);
    EXPECT_EQ(tx, TransactionModel{});
}

struct AmountCase {
    const char* json;
    const char* expected;  // nullptr: absent
};

TEST(TransactionModelJson, AmountsInEveryForm)
{
    // valueWei falls back to 0, the gas values to absent.
    const AmountCase cases[] = {
        {R"({"value":1000})", "1000"},
        {R"({"value":"1000"})", "1000"},
        {R"({"value":" 0x3e8 "})", "1000"},
        {R"({"value":"0XFF"})", "255"},
        {R"({"valueWei":"115792089237316195423570985008687907853269984665640564039457584007913129639936"})",
         "115792089237316195423570985008687907853269984665640564039457584007913129639936"},
        {R"({"valueWei":"18446744073709551617","value":"5"})", "18446744073709551617"},
        {R"({"valueWei":null,"value":"5"})", "5"},
        {R"({"value":9223372036854775807})", "9223372036854775807"},
        {R"({"value":1e21})", "1000000000000000000000"},
        {R"({"value":"abc"})", nullptr},
        {R"({"value":"12abc"})", nullptr},
        {R"({"value":"-5"})", nullptr},
        {R"({"value":-5})", nullptr},
        {R"({"value":"1.5"})", nullptr},
        {R"({"value":1.5})", nullptr},
        {R"({"value":"1e3"})", nullptr},
        {R"({"value":"0x"})", nullptr},
        {R"({"value":true})", nullptr},
        {R"({"value":[1]})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const TransactionModel tx = decode(c.json);
        EXPECT_EQ(tx.valueWei, c.expected ? big(c.expected) : BigInt(0));

        // A gas value reads the same forms but gives absent where the amount gives 0.
        if (QByteArray(c.json).contains("valueWei")) continue;
        const QByteArray gasJson = QByteArray(c.json).replace("\"value\"", "\"gasUsed\"");
        const TransactionModel gas = TransactionModel::fromJson(QJsonDocument::fromJson(gasJson).object());
        EXPECT_EQ(gas.gasUsed, c.expected ? std::optional<BigInt>(big(c.expected)) : std::nullopt);
    }
}

TEST(TransactionModelJson, GasKeysAndTheirFallbacks)
{
    const TransactionModel tx = decode(R"({"gasPrice":"7","feeWei":8,"maxFeePerGasWei":"0x10",
        "maxPriorityFeePerGasWei":"2","gasUsed":"21000"})");
    EXPECT_EQ(tx.gasPriceWei, BigInt(7));
    EXPECT_EQ(tx.gasFeeWei, BigInt(8));
    EXPECT_EQ(tx.maxFeePerGasWei, BigInt(16));
    EXPECT_EQ(tx.maxPriorityFeePerGasWei, BigInt(2));
    EXPECT_EQ(tx.gasUsed, BigInt(21000));
    EXPECT_EQ(decode(R"({"gasPriceWei":"9","gasPrice":"7"})").gasPriceWei, BigInt(9));
    EXPECT_EQ(decode(R"({"gasFeeWei":"x","feeWei":"8"})").gasFeeWei, std::nullopt);
}

TEST(TransactionModelJson, WholeNumbersFromNumbersOrDigitText)
{
    const TransactionModel tx = decode(R"({"timeStamp":"1700000000","nonce":"42","blockNumber":19000000.9,
        "tokenDecimals":"6"})");
    EXPECT_EQ(tx.timestamp, 1700000000);
    EXPECT_EQ(tx.nonce, 42);
    EXPECT_EQ(tx.blockNumber, 19000000);
    EXPECT_EQ(tx.tokenDecimals, 6);

    EXPECT_EQ(decode(R"({"timestamp":1700000001,"timeStamp":"5"})").timestamp, 1700000001);
    EXPECT_EQ(decode(R"({"timestamp":"soon"})").timestamp, std::nullopt);
    EXPECT_EQ(decode(R"({"timestamp":1.5})").timestamp, std::nullopt);
    EXPECT_EQ(decode(R"({"nonce":"4x"})").nonce, std::nullopt);
    EXPECT_EQ(decode(R"({"nonce":true})").nonce, std::nullopt);
    EXPECT_EQ(decode(R"({"nonce":"99999999999999999999"})").nonce, std::nullopt);
    EXPECT_EQ(decode(R"({"decimals":"18"})").tokenDecimals, 18);
    EXPECT_EQ(decode(R"({"decimals":8})").tokenDecimals, 8);
    EXPECT_EQ(decode(R"({"tokenDecimals":6.7,"decimals":"18"})").tokenDecimals, 6);
    EXPECT_EQ(decode(R"({"tokenDecimals":"six","decimals":"18"})").tokenDecimals, std::nullopt);
}

TEST(TransactionModelJson, TextFormsOfTransferTypeAndTraceId)
{
    const TransactionModel tx = decode(R"({"transferType":7,"traceId":"send-1"})");
    EXPECT_EQ(tx.transferType, QStringLiteral("7"));
    EXPECT_EQ(tx.traceId, QStringLiteral("send-1"));
    EXPECT_EQ(decode(R"({"transferType":null})").transferType, std::nullopt);
    EXPECT_EQ(decode(R"({"transferType":false})").transferType, QStringLiteral("false"));
}

TEST(TransactionModelJson, RefusesWrongKinds)
{
    const char* refused[] = {
        R"({"chainId":"1"})",      R"({"hash":5})",          R"({"from":true})",
        R"({"to":[]})",            R"({"isIncoming":"true"})", R"({"isPending":1})",
        R"({"symbol":1})",         R"({"status":0})",        R"({"failureReason":{}})",
        R"({"tokenAddress":1})",   R"({"isDropped":"no"})",  R"({"replacedByHash":1})",
        R"({"replacementOfHash":false})", R"({"chainId":1e300})",
    };
    for (const char* json : refused) EXPECT_THROW(decode(json), FormatError) << json;
}

TEST(TransactionModelJson, RoundTripKeepsEveryField)
{
    const TransactionModel tx{
        .hash = QStringLiteral("0xhash"),
        .from = QStringLiteral("0xfrom"),
        .to = QStringLiteral("0xto"),
        .valueWei = big("340282366920938463463374607431768211457"),
        .timestamp = 1700000000,
        .isIncoming = true,
        .isPending = false,
        .chainId = 1313161554,
        .symbol = QStringLiteral("USDC"),
        .failureReason = QStringLiteral("reverted"),
        .tokenAddress = QStringLiteral("0xtoken"),
        .tokenDecimals = 6,
        .transferType = QStringLiteral("erc20"),
        .traceId = QStringLiteral("trace"),
        .gasUsed = BigInt(21000),
        .gasPriceWei = big("30000000000"),
        .gasFeeWei = big("630000000000000"),
        .maxFeePerGasWei = big("18446744073709551616"),
        .maxPriorityFeePerGasWei = BigInt(2),
        .nonce = 9007199254740993LL,
        .blockNumber = 19000000,
        .status = QStringLiteral("replaced"),
        .replacementOfHash = QStringLiteral("0xold"),
        .replacedByHash = QStringLiteral("0xnew"),
        .isDropped = true,
    };
    const QJsonObject json = tx.toJson();
    EXPECT_EQ(json.keys().size(), 25);
    EXPECT_EQ(json.value("valueWei").toString(), "340282366920938463463374607431768211457");
    EXPECT_EQ(json.value("maxFeePerGasWei").toString(), "18446744073709551616");
    const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
    EXPECT_EQ(TransactionModel::fromJson(QJsonDocument::fromJson(text).object()), tx);

    const QJsonObject sparse = TransactionModel{}.toJson();
    EXPECT_EQ(sparse.keys().size(), 25);
    EXPECT_EQ(sparse.value("valueWei").toString(), "0");
    EXPECT_TRUE(sparse.value("gasUsed").isNull());
    EXPECT_TRUE(sparse.value("timestamp").isNull());
    EXPECT_EQ(TransactionModel::fromJson(sparse), TransactionModel{});
}

} // namespace
