#include "models/onramp_order_model.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace corvane {
namespace {

OnRampOrderModel fullOrder()
{
    OnRampOrderModel o;
    o.id = QStringLiteral("1765933200123456-4242");
    o.provider = QStringLiteral("Ramp");
    o.fiatCurrency = QStringLiteral("EUR");
    o.assetSymbol = QStringLiteral("USDC");
    o.chainId = 137;
    o.fiatAmount = 150.25;
    o.estimatedCryptoAmount = 143.0625;
    o.checkoutUrl = QStringLiteral("https://ramp-web.example/?walletOrderId=1765933200123456-4242");
    o.callbackUri = QStringLiteral("corvane://onramp-callback?walletOrderId=1765933200123456-4242");
    o.status = OnRampOrderStatus::failed;
    o.providerReference = QStringLiteral("0x") + QString(64, u'b');
    o.failureReason = QStringLiteral("Provider transaction reverted on-chain.");
    o.statusSource = QStringLiteral("On-chain receipt failed");
    o.walletAddress = QStringLiteral("0x00000000000000000000000000000000000000a1");
    o.assetAddress = QStringLiteral("0x3c499c542cEF5E3811e1192ce70d8cC03d5c3359");
    o.assetDecimals = 6;
    o.preOrderBalance = 10.5;
    o.expectedMinReceive = 128.75;
    o.createdAt = onRampOrderTime(1'765'933'200'123'456, &o.createdAtSubMs);
    o.updatedAt = onRampOrderTime(1'765'933'260'000'001, &o.updatedAtSubMs);
    return o;
}

TEST(OnRampOrderModel, StoredFormReadsBackToTheMicrosecond)
{
    const OnRampOrderModel full = fullOrder();
    EXPECT_EQ(OnRampOrderModel::fromJson(full.toJson()), full);
    EXPECT_EQ(full.createdAtUs(), 1'765'933'200'123'456);
    EXPECT_EQ(OnRampOrderModel::fromJson(full.toJson()).updatedAtUs(), 1'765'933'260'000'001);

    // Local time with six fraction digits and no zone; numbers and nulls as their kinds.
    const QJsonObject json = full.toJson();
    const QString created = json.value(QStringLiteral("createdAt")).toString();
    EXPECT_TRUE(created.endsWith(QStringLiteral(".123456"))) << created.toStdString();
    EXPECT_FALSE(created.contains(u'Z'));
    EXPECT_FALSE(created.contains(u'+'));
    EXPECT_EQ(created.left(19), full.createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    EXPECT_EQ(json.value(QStringLiteral("status")).toString(), QStringLiteral("failed"));
    EXPECT_TRUE(json.value(QStringLiteral("assetDecimals")).isDouble());

    OnRampOrderModel sparse = full;
    sparse.providerReference.reset();
    sparse.failureReason.reset();
    sparse.walletAddress.reset();
    sparse.assetAddress.reset();
    sparse.assetDecimals.reset();
    sparse.preOrderBalance.reset();
    sparse.expectedMinReceive.reset();
    const QJsonObject sparseJson = sparse.toJson();
    for (const char* key : {"providerReference", "failureReason", "walletAddress", "assetAddress", "assetDecimals",
                            "preOrderBalance", "expectedMinReceive"}) {
        EXPECT_TRUE(sparseJson.value(QLatin1String(key)).isNull()) << key;
    }
    EXPECT_EQ(OnRampOrderModel::fromJson(sparseJson), sparse);
}

TEST(OnRampOrderModel, ReadingIsLenientAboutValuesButNotAboutKinds)
{
    const QJsonObject base = fullOrder().toJson();
    auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject json = base;
        json.insert(QLatin1String(key), value);
        return json;
    };

    EXPECT_EQ(OnRampOrderModel::fromJson(with("status", QStringLiteral("refunded"))).status, OnRampOrderStatus::pending);
    EXPECT_EQ(OnRampOrderModel::fromJson(with("status", QStringLiteral("cancelled"))).status, OnRampOrderStatus::cancelled);
    EXPECT_EQ(OnRampOrderModel::fromJson(with("chainId", 137.0)).chainId, 137);
    EXPECT_EQ(OnRampOrderModel::fromJson(with("fiatAmount", 150)).fiatAmount, 150.0);
    EXPECT_EQ(OnRampOrderModel::fromJson(with("createdAt", QStringLiteral("yesterday"))).createdAtUs(), 0);

    const OnRampOrderModel empty = OnRampOrderModel::fromJson(QJsonObject{});
    EXPECT_EQ(empty.id, QString());
    EXPECT_EQ(empty.fiatCurrency, QStringLiteral("USD"));
    EXPECT_EQ(empty.assetSymbol, QStringLiteral("ETH"));
    EXPECT_EQ(empty.chainId, 1);
    EXPECT_EQ(empty.status, OnRampOrderStatus::pending);
    EXPECT_FALSE(empty.preOrderBalance.has_value());
    EXPECT_EQ(empty.createdAtUs(), 0);

    // A value of the wrong kind makes the record unreadable.
    for (const auto& [key, value] : {std::pair<const char*, QJsonValue>{"fiatAmount", QStringLiteral("150")},
                                     {"chainId", QStringLiteral("1")},
                                     {"status", 1},
                                     {"walletAddress", 5},
                                     {"createdAt", true},
                                     {"assetDecimals", 1e12}}) {
        EXPECT_THROW(OnRampOrderModel::fromJson(with(key, value)), FormatError) << key;
    }
}

TEST(OnRampOrderModel, CopyWithReplacesOnlyWhatItIsGiven)
{
    const OnRampOrderModel order = fullOrder();
    EXPECT_EQ(order.copyWith({}), order);
    const OnRampOrderModel done = order.copyWith({.status = OnRampOrderStatus::completed,
                                                  .statusSource = QStringLiteral("On-chain balance delta confirmed"),
                                                  .updatedAtUs = 1'765'933'300'000'777});
    EXPECT_EQ(done.status, OnRampOrderStatus::completed);
    EXPECT_EQ(done.providerReference, order.providerReference);
    EXPECT_EQ(done.failureReason, order.failureReason);
    EXPECT_EQ(done.updatedAtUs(), 1'765'933'300'000'777);
    EXPECT_EQ(done.createdAtUs(), order.createdAtUs());
}

} // namespace
} // namespace corvane
