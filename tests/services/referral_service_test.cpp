#include "core/referral/referral_service.h"
#include "support/coro.h"
#include "support/platform_fixture.h"
#include "utils/errors.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

/// A generator that answers the given indexes in turn.
ReferralService::RandomIndex scripted(QList<quint32> indexes)
{
    auto next = std::make_shared<int>(0);
    return [indexes, next](quint32) { return indexes.at((*next)++ % indexes.size()); };
}

class ReferralServiceTest : public PlatformTest {};

TEST_F(ReferralServiceTest, CodeIsSixCharactersOfTheAddressADashAndFourDrawnCharacters)
{
    struct Case {
        QString address;
        QList<quint32> indexes;
        QString code;
    };
    const QList<Case> cases = {
        {QStringLiteral("0x5a3f0000000000000000000000000000000000ab"), {42, 10, 61, 25}, QStringLiteral("0x5a3f-qK9Z")},
        {QStringLiteral("abc"), {0, 26, 52, 1}, QStringLiteral("abc000-Aa0B")},
        {QString(), {0, 0, 0, 0}, QStringLiteral("000000-AAAA")},
    };
    for (const Case& c : cases) {
        ReferralService service(scripted(c.indexes));
        const QString code = await(service.generateCode(c.address));
        EXPECT_EQ(code, c.code) << c.address.toStdString();
        EXPECT_EQ(prefs->getString(ReferralService::kMyCodeKey), c.code);
        EXPECT_EQ(await(service.getMyCode()), std::optional<QString>(c.code));
    }
}

TEST_F(ReferralServiceTest, SystemGeneratorDrawsFromTheAlphabetAndAStoredEmptyCodeIsNone)
{
    ReferralService service;
    const QString address = QStringLiteral("0x5a3f9c0000000000000000000000000000000001");
    const QRegularExpression form(QStringLiteral("^0x5a3f-[A-Za-z0-9]{4}$"));
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString code = await(service.generateCode(address));
        EXPECT_TRUE(form.match(code).hasMatch()) << code.toStdString();
        seen.insert(code);
    }
    EXPECT_GT(seen.size(), 1);

    prefs->setString(ReferralService::kMyCodeKey, QString());
    EXPECT_EQ(await(service.getMyCode()), std::nullopt);
    prefs->remove(ReferralService::kMyCodeKey);
    EXPECT_EQ(await(service.getMyCode()), std::nullopt);
}

TEST_F(ReferralServiceTest, ACodeThatCannotBeStoredIsNotHandedOut)
{
    prefs->failWrites = true;
    ReferralService service(scripted({1, 2, 3, 4}));
    EXPECT_THROW(await(service.generateCode(QStringLiteral("0xabcdef"))), StorageError);
    EXPECT_EQ(await(service.getMyCode()), std::nullopt);
}

TEST_F(ReferralServiceTest, RecordsTrimmedCodesKeepsTheNewestHundredAndCountsDuplicates)
{
    ReferralService service;
    EXPECT_EQ(await(service.getReferralCount()), 0);
    await(service.trackReferralUsed(QStringLiteral("   ")));
    await(service.trackReferralUsed(QString()));
    EXPECT_FALSE(prefs->contains(ReferralService::kUsedCodesKey));

    await(service.trackReferralUsed(QStringLiteral("  same-code ")));
    await(service.trackReferralUsed(QStringLiteral("same-code")));
    EXPECT_EQ(await(service.getReferralCount()), 2);
    EXPECT_EQ(prefs->getStringList(ReferralService::kUsedCodesKey),
              QStringList({QStringLiteral("same-code"), QStringLiteral("same-code")}));

    prefs->remove(ReferralService::kUsedCodesKey);
    for (int i = 1; i <= 101; ++i) await(service.trackReferralUsed(QStringLiteral("code-%1").arg(i)));
    const QStringList kept = prefs->getStringList(ReferralService::kUsedCodesKey).value();
    ASSERT_EQ(kept.size(), 100);
    EXPECT_EQ(kept.first(), QStringLiteral("code-2"));
    EXPECT_EQ(kept.last(), QStringLiteral("code-101"));
    EXPECT_EQ(await(service.getReferralCount()), 100);
}

TEST_F(ReferralServiceTest, DeepLinkCarriesTheCodeWithoutLettingItReshapeTheLink)
{
    EXPECT_EQ(ReferralService::deepLinkFor(QStringLiteral("0x5a3f-Qk7Z")), QStringLiteral("app://ref/0x5a3f-Qk7Z"));
    EXPECT_EQ(ReferralService::deepLinkFor(QString()), QStringLiteral("app://ref/"));
    EXPECT_EQ(ReferralService::deepLinkFor(QStringLiteral("a/b?c")), QStringLiteral("app://ref/a%2Fb%3Fc"));
}

} // namespace
