#include "core/solana/solana_pda.h"
#include "utils/errors.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

TEST(SolanaPdaTest, AssociatedTokenAddressMatchesTheNetwork)
{
    struct Case {
        const char* owner;
        const char* mint;
        const char* associated;
    };
    // Addresses as the network's token tools derive them.
    const Case cases[] = {
        {"3h1zGmCwsRJnVk5BuRNMLsPaQu1y2aqXqXDWYCgrp5UG", "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v",
         "3uetDDizgTtadDHZzyy9BqxrjQcozMEkxzbKhfZF4tG3"},
        {"5waJka9MrCgPFoLo3SQSjLDTGnkoDcwYYPnpk4YNJS6i", "4zMMC9srt5Ri5X14GAgXhaHii3GnPAEERYPJgZJDncDU",
         "HmBpVD6N1vuGvQpS8KrwWH6Tr8rSwXQBEDKn5VXW6yyw"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SolanaPda::associatedTokenAddress(QString::fromLatin1(c.owner), QString::fromLatin1(c.mint)),
                  QLatin1String(c.associated));
    }
    EXPECT_EQ(SolanaPda::associatedTokenAddress(QStringLiteral("  3h1zGmCwsRJnVk5BuRNMLsPaQu1y2aqXqXDWYCgrp5UG \n"),
                                                QStringLiteral("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v")),
              QStringLiteral("3uetDDizgTtadDHZzyy9BqxrjQcozMEkxzbKhfZF4tG3"));
}

TEST(SolanaPdaTest, BadInputsFailClearly)
{
    const QString owner = QStringLiteral("3h1zGmCwsRJnVk5BuRNMLsPaQu1y2aqXqXDWYCgrp5UG");
    const QString shortMint = SolanaPda::encodeBase58(QByteArray(31, '\x07'));
    try {
        SolanaPda::associatedTokenAddress(owner, shortMint);
        FAIL() << "expected a failure";
    } catch (const InvalidArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid owner/mint/token program"));
    }
    try {
        SolanaPda::associatedTokenAddress(QStringLiteral("0OIl"), owner);
        FAIL() << "expected a failure";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid input formatting for Base58 decoding."));
    }
    try {
        SolanaPda::findProgramAddress({QByteArray(33, 'a')});
        FAIL() << "expected a failure";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to find a valid program address"));
    }
}

TEST(SolanaPdaTest, CurvePointTest)
{
    // p = 2^255 - 19 in little-endian bytes.
    QByteArray p(32, '\xff');
    p[0] = '\xed';
    p[31] = '\x7f';
    QByteArray pPlusOne = p;
    pPlusOne[0] = '\xee';
    QByteArray zeroWithSign(32, '\0');
    zeroWithSign[31] = '\x80';
    QByteArray one(32, '\0');
    one[0] = 1;

    struct Case {
        const char* name;
        QByteArray bytes;
        bool onCurve;
    };
    const QList<Case> cases{
        {"y = 0", QByteArray(32, '\0'), true},
        {"y = 0 with the sign bit", zeroWithSign, true},
        {"y = 1, the neutral point", one, true},
        {"y = p", p, false},
        {"y = p + 1", pPlusOne, false},
        {"31 bytes", QByteArray(31, '\0'), false},
        {"a wallet key", SolanaPda::decodeBase58(QStringLiteral("3h1zGmCwsRJnVk5BuRNMLsPaQu1y2aqXqXDWYCgrp5UG")), true},
        {"an associated account",
         SolanaPda::decodeBase58(QStringLiteral("3uetDDizgTtadDHZzyy9BqxrjQcozMEkxzbKhfZF4tG3")), false},
    };
    for (const Case& c : cases) EXPECT_EQ(SolanaPda::isOnCurve(c.bytes), c.onCurve) << c.name;
}

} // namespace
