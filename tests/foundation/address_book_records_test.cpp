#include "models/recent_recipient_model.h"
#include "models/wallet_contact_model.h"
#include "utils/errors.h"

#include "support/platform_fixture.h"
#include "support/qt_printers.h"

#include <QJsonDocument>

using namespace corvane;
using namespace corvane::test;

namespace {

QJsonObject parse(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

class WalletContactModelTest : public PlatformTest {};

TEST_F(WalletContactModelTest, DecodesTrimsAndDefaults)
{
    const WalletContactModel contact = WalletContactModel::fromJson(parse(
        R"({"chainId":137,"address":"  0xabc ","label":" Alice ","isFavorite":true,"isTrusted":"true",
            "createdAt":"2024-01-02T03:04:05.678Z","updatedAt":"2024-02-03T04:05:06+02:00"})"));
    EXPECT_EQ(contact.chainId, 137);
    EXPECT_EQ(contact.address, "0xabc");
    EXPECT_EQ(contact.label, "Alice");
    EXPECT_TRUE(contact.isFavorite);
    EXPECT_FALSE(contact.isTrusted);  // the text "true" is not the value true
    EXPECT_EQ(contact.createdAt.toMSecsSinceEpoch(),
              QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 678), Qt::UTC).toMSecsSinceEpoch());
    EXPECT_EQ(contact.updatedAt.toMSecsSinceEpoch(),
              QDateTime(QDate(2024, 2, 3), QTime(2, 5, 6), Qt::UTC).toMSecsSinceEpoch());

    const WalletContactModel empty = WalletContactModel::fromJson(parse(R"({"isFavorite":1,"createdAt":"soon"})"));
    EXPECT_EQ(empty.chainId, 1);
    EXPECT_EQ(empty.address, "");
    EXPECT_FALSE(empty.isFavorite);
    EXPECT_EQ(empty.createdAt.toMSecsSinceEpoch(), clock->nowMs());
    EXPECT_EQ(empty.updatedAt, empty.createdAt);
}

TEST_F(WalletContactModelTest, RefusesWrongKinds)
{
    const char* refused[] = {R"({"chainId":"1"})", R"({"address":5})", R"({"label":true})",
                             R"({"createdAt":1700000000})", R"({"updatedAt":[]})"};
    for (const char* json : refused) EXPECT_THROW(WalletContactModel::fromJson(parse(json)), FormatError) << json;
}

TEST_F(WalletContactModelTest, RoundTripAndCopyWith)
{
    const WalletContactModel contact{.chainId = 100001,
                                     .address = QStringLiteral("bc1q"),
                                     .label = QStringLiteral("Cold"),
                                     .isFavorite = false,
                                     .isTrusted = true,
                                     .createdAt = QDateTime::fromMSecsSinceEpoch(1700000000123),
                                     .updatedAt = QDateTime::fromMSecsSinceEpoch(1700000999000)};
    const QJsonObject json = contact.toJson();
    EXPECT_EQ(json.value("createdAt").toString(), "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(WalletContactModel::fromJson(json), contact);

    const QDateTime later = QDateTime::fromMSecsSinceEpoch(1800000000000);
    const WalletContactModel edited = contact.copyWith(later, {.label = QStringLiteral("Vault"), .isFavorite = true});
    EXPECT_EQ(edited.label, "Vault");
    EXPECT_TRUE(edited.isFavorite);
    EXPECT_TRUE(edited.isTrusted);
    EXPECT_EQ(edited.updatedAt, later);
    EXPECT_EQ(edited.createdAt, contact.createdAt);
    EXPECT_EQ(edited.address, contact.address);
}

TEST(RecentRecipientModelJson, UseCountIsClampedTo2Pow31)
{
    const std::pair<const char*, qint64> cases[] = {
        {R"({"useCount":-4})", 0},
        {R"({"useCount":3})", 3},
        {R"({"useCount":3.9})", 3},
        {R"({"useCount":2147483648})", 2147483648LL},
        {R"({"useCount":2147483649})", 2147483648LL},
        {R"({"useCount":1000000000000})", 2147483648LL},
        {R"({"useCount":1e300})", 2147483648LL},
        {R"({"useCount":-1e300})", 0},
        {R"({})", 0},
    };
    for (const auto& [json, expected] : cases) {
        EXPECT_EQ(RecentRecipientModel::fromJson(parse(json)).useCount, expected) << json;
    }
    EXPECT_THROW(RecentRecipientModel::fromJson(parse(R"({"useCount":"3"})")), FormatError);
    EXPECT_THROW(RecentRecipientModel::fromJson(parse(R"({"chainId":"1"})")), FormatError);
    EXPECT_THROW(RecentRecipientModel::fromJson(parse(R"({"lastUsedAt":0})")), FormatError);
}

TEST(RecentRecipientModelJson, DefaultsRoundTripAndCopyWith)
{
    const RecentRecipientModel empty = RecentRecipientModel::fromJson(parse(R"({"address":" 0xabc ",
        "lastUsedAt":"not a date"})"));
    EXPECT_EQ(empty.chainId, 1);
    EXPECT_EQ(empty.address, "0xabc");
    EXPECT_EQ(empty.lastUsedAt.toMSecsSinceEpoch(), 0);
    EXPECT_EQ(empty.lastUsedAt.timeSpec(), Qt::LocalTime);

    const RecentRecipientModel recipient{.chainId = 8453,
                                         .address = QStringLiteral("0xdef"),
                                         .lastUsedAt = QDateTime::fromMSecsSinceEpoch(1700000000000),
                                         .useCount = RecentRecipientModel::maxUseCount};
    const QJsonObject json = recipient.toJson();
    EXPECT_EQ(json.value("useCount").toInteger(), 2147483648LL);
    EXPECT_EQ(RecentRecipientModel::fromJson(json), recipient);

    const RecentRecipientModel used = recipient.copyWith({.useCount = recipient.useCount + 1});
    EXPECT_EQ(used.useCount, RecentRecipientModel::maxUseCount);
    EXPECT_EQ(used.lastUsedAt, recipient.lastUsedAt);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1800000000000);
    EXPECT_EQ(recipient.copyWith({.lastUsedAt = now, .useCount = 1}).lastUsedAt, now);
}

} // namespace
