#include "core/security/address_poisoning_detector.h"
#include "support/coro.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kKnown = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");

// `address` with the characters at `positions` replaced by others (digits stay hex).
QString altered(const QString& address, const QList<int>& positions)
{
    QString out = address;
    for (const int i : positions) out[i] = out[i] == u'1' ? u'2' : u'1';
    return out;
}

const AddressPoisoningDetector& detector()
{
    return AddressPoisoningDetector::instance();
}

TEST(AddressPoisoningDetectorTest, ScoresAroundTheThreshold)
{
    // 37 of 42 alike, one difference inside the shown head: flagged by its score alone.
    const QString close = altered(kKnown, {4, 12, 18, 25, 30});
    AddressPoisoningSignal signal = detector().analyze(close, {kKnown});
    EXPECT_TRUE(signal.isSuspicious);
    EXPECT_NEAR(signal.score, 37.0 / 42.0, 1e-12);
    EXPECT_EQ(signal.matchedAddress, kKnown);
    EXPECT_EQ(signal.diffIndices, (QList<int>{4, 12, 18, 25, 30}));

    // 36 of 42 with differences inside the head and the tail: not suspicious.
    const QString farther = altered(kKnown, {3, 14, 20, 27, 33, 40});
    signal = detector().analyze(farther, {kKnown});
    EXPECT_FALSE(signal.isSuspicious);
    EXPECT_NEAR(signal.score, 36.0 / 42.0, 1e-12);
    EXPECT_EQ(signal.matchedAddress, kKnown);
}

TEST(AddressPoisoningDetectorTest, LookAlikeOfWhatTheWalletShowsIsFlagged)
{
    // Generated the way poisoners do: the first 6 and last 4 characters kept, the rest new.
    QString lookAlike = kKnown;
    for (int i = 6; i < 38; ++i) lookAlike[i] = lookAlike[i] == u'a' ? u'b' : u'a';
    AddressPoisoningSignal signal = detector().analyze(lookAlike.toLower(), {QStringLiteral("  ") + kKnown});
    EXPECT_TRUE(signal.isSuspicious);
    EXPECT_LT(signal.score, 0.3);
    EXPECT_EQ(signal.matchedAddress, QStringLiteral("  ") + kKnown);
    EXPECT_EQ(signal.diffIndices.size(), 32);

    // The first look-alike is the match even where a later candidate scores higher.
    const QString highScore = altered(lookAlike, {1, 2, 3});
    const QString otherKnown = altered(kKnown, {2});  // 41 of 42 alike but its head differs
    const QString secondLookAlike = altered(kKnown, {20});
    signal = detector().analyze(lookAlike, {highScore, kKnown, secondLookAlike});
    EXPECT_TRUE(signal.isSuspicious);
    EXPECT_EQ(signal.matchedAddress, kKnown);
    signal = detector().analyze(otherKnown, {lookAlike, kKnown});
    EXPECT_EQ(signal.matchedAddress, kKnown);
    EXPECT_NEAR(signal.score, 41.0 / 42.0, 1e-12);

    // One shown character off, or a different length: the rule does not apply.
    const QString headOff = altered(lookAlike, {5});
    EXPECT_FALSE(detector().analyze(headOff, {kKnown}).isSuspicious);
    const QString tailOff = altered(lookAlike, {38});
    EXPECT_FALSE(detector().analyze(tailOff, {kKnown}).isSuspicious);
    EXPECT_FALSE(detector().analyze(lookAlike + u'0', {kKnown}).isSuspicious);
}

TEST(AddressPoisoningDetectorTest, LengthsAndSelfMatches)
{
    // Different lengths sharing 10 and 8: suspicious whatever the score.
    const QString longer = kKnown.left(10) + QString(30, u'f') + kKnown.right(8);
    AddressPoisoningSignal signal = detector().analyze(longer, {kKnown});
    EXPECT_TRUE(signal.isSuspicious);
    EXPECT_NEAR(signal.score, 18.0 / 48.0, 1e-12);
    EXPECT_FALSE(detector().analyze(kKnown.left(9) + QString(31, u'f') + kKnown.right(8), {kKnown}).isSuspicious);

    // Eleven characters are never judged, even when equal to a known address.
    const QString eleven = kKnown.left(11);
    EXPECT_EQ(detector().analyze(eleven, {eleven, kKnown}), AddressPoisoningSignal{});
    EXPECT_EQ(detector().analyze(QStringLiteral("  ") + eleven + QStringLiteral("  "), {kKnown}), AddressPoisoningSignal{});
    EXPECT_TRUE(detector().analyze(kKnown.left(12), {kKnown.left(11) + u'Z'}).isSuspicious);

    // The address itself, in any case, is no poisoning of itself.
    signal = detector().analyze(kKnown.toLower(), {kKnown, QStringLiteral("   ")});
    EXPECT_FALSE(signal.isSuspicious);
    EXPECT_EQ(signal.matchedAddress, std::nullopt);
    EXPECT_EQ(signal.score, 0);
    EXPECT_EQ(signal.candidate, kKnown.toLower());
    EXPECT_TRUE(signal.diffIndices.isEmpty());

    // One character longer: the last position of the longer one differs.
    signal = detector().analyze(kKnown + u'a', {kKnown});
    EXPECT_EQ(signal.diffIndices, QList<int>{42});
}

TEST(AddressPoisoningDetectorTest, TiesGoToTheFirstCandidate)
{
    const QString entered = altered(kKnown, {2, 15, 22, 29, 35});
    const QString first = altered(kKnown, {16});
    const QString second = altered(kKnown, {17});
    const AddressPoisoningSignal signal = detector().analyze(entered, {first, second});
    EXPECT_EQ(signal.matchedAddress, first);
}

WalletContactModel contact(const QString& address, const QString& label)
{
    WalletContactModel model;
    model.address = address;
    model.label = label;
    return model;
}

TEST(AddressPoisoningDetectorTest, CheckPutsRecentRecipientsFirstAndNamesContacts)
{
    const QString entered = altered(kKnown, {2, 15, 22, 29});
    const QString recent = altered(kKnown, {16});
    const QString contactAddress = altered(kKnown, {17});

    // Same score: the recent recipient, considered first, wins; it is no contact.
    AddressPoisoningSignal signal = await(AddressPoisoningDetector::check(
        {contact(contactAddress, QStringLiteral("Savings"))}, QStringLiteral(" ") + entered, {recent}));
    EXPECT_TRUE(signal.isSuspicious);
    EXPECT_EQ(signal.matchedAddress, recent);
    EXPECT_EQ(signal.matchedLabel, std::nullopt);
    EXPECT_EQ(signal.candidate, entered);

    // A recent recipient that is also a contact is judged once and keeps the contact's label.
    signal = await(AddressPoisoningDetector::check(
        {contact(QStringLiteral("  ") + recent.toLower() + QStringLiteral(" "), QStringLiteral("Exchange")),
         contact(contactAddress, QStringLiteral("Savings"))},
        entered, {QStringLiteral(" ") + recent, QString(), recent.toUpper()}));
    EXPECT_EQ(signal.matchedAddress, recent);
    EXPECT_EQ(signal.matchedLabel, QStringLiteral("Exchange"));
    EXPECT_EQ(signal.diffIndices, (QList<int>{2, 15, 16, 22, 29}));

    // Too short to judge: only the trimmed entry comes back.
    signal = await(AddressPoisoningDetector::check({contact(kKnown, QStringLiteral("Me"))}, QStringLiteral(" 0x1234 "),
                                                   {kKnown}));
    AddressPoisoningSignal expected;
    expected.candidate = QStringLiteral("0x1234");
    EXPECT_EQ(signal, expected);
}

} // namespace
