#include "core/hd_wallet.h"
#include "support/coro.h"
#include "utils/errors.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::await;

namespace {

const QString kAbandon = QStringLiteral(
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
const QString kTestJunk = QStringLiteral("test test test test test test test test test test test junk");

class HDWalletTest : public ::testing::Test {
protected:
    void SetUp() override { HDWallet::clearSeedCache(); }
    void TearDown() override { HDWallet::clearSeedCache(); }
};

TEST_F(HDWalletTest, DerivesTheWellKnownEvmAccounts)
{
    const auto accounts = await(HDWallet::deriveAccountsAsync(kAbandon, 2));
    ASSERT_EQ(accounts.size(), 2);
    EXPECT_EQ(accounts[0].address(), "0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
    EXPECT_EQ(accounts[1].address(), "0x6Fac4D18c912343BF86fa7049364Dd4E424Ab9C0");

    const auto single = await(HDWallet::deriveAccountAsync(kAbandon, 1));
    EXPECT_EQ(single, accounts[1]);

    const auto junk = await(HDWallet::deriveAccountAsync(kTestJunk, 0));
    EXPECT_EQ(junk.address(), "0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266");
    EXPECT_EQ(junk.toHex(), "ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80");
}

TEST_F(HDWalletTest, NormalisesSurroundingBlanksAndCaseButNotInnerBlanks)
{
    const QString typed = QStringLiteral("  ") + kAbandon.toUpper() + QStringLiteral(" \n");
    EXPECT_TRUE(HDWallet::isValidMnemonic(typed));
    EXPECT_EQ(await(HDWallet::deriveAccountAsync(typed, 0)), await(HDWallet::deriveAccountAsync(kAbandon, 0)));

    QString doubled = kAbandon;
    doubled.replace(QStringLiteral("abandon about"), QStringLiteral("abandon  about"));
    EXPECT_FALSE(HDWallet::isValidMnemonic(doubled));
    try {
        await(HDWallet::deriveAccountAsync(doubled, 0));
        FAIL() << "an invalid phrase derived a key";
    } catch (const InvalidArgumentError& error) {
        EXPECT_EQ(error.message(), "Invalid mnemonic");
    }
    EXPECT_THROW(await(HDWallet::deriveAccountsAsync(QStringLiteral("abandon about"), 1)), InvalidArgumentError);
}

TEST_F(HDWalletTest, RefusesNegativeIndexesAndEmptyCounts)
{
    EXPECT_THROW(await(HDWallet::deriveAccountAsync(kAbandon, -1)), RangeError);
    EXPECT_THROW(await(HDWallet::deriveAccountsAsync(kAbandon, 0)), RangeError);
}

TEST_F(HDWalletTest, GeneratesValidPhrasesOfTwelveOrTwentyFourWords)
{
    const std::pair<int, int> cases[] = {{24, 24}, {12, 12}, {15, 12}, {18, 12}, {0, 12}};
    for (const auto& [requested, expected] : cases) {
        const QString phrase = HDWallet::generateMnemonic(requested);
        EXPECT_EQ(phrase.split(u' ').size(), expected) << requested;
        EXPECT_TRUE(HDWallet::isValidMnemonic(phrase)) << requested;
    }
    EXPECT_NE(HDWallet::generateMnemonic(12), HDWallet::generateMnemonic(12));
}

TEST_F(HDWalletTest, ImportsPrivateKeysAndRefusesWhatNoWalletCanUse)
{
    const QString digits = QStringLiteral("ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80");
    EXPECT_EQ(HDWallet::importFromPrivateKey(digits).address(), "0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266");
    EXPECT_EQ(HDWallet::importFromPrivateKey(QStringLiteral("0x") + digits.toUpper()).toHex(), digits);
    EXPECT_EQ(HDWallet::importFromPrivateKey(QString(63, u'0') + u'1').address(),
              "0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf");

    struct Refusal {
        QString text;
        const char* message;
    };
    const Refusal refusals[] = {
        {digits.left(63), "Invalid private key length"},
        {digits + u'0', "Invalid private key length"},
        {QStringLiteral("0X") + digits, "Invalid private key length"},
        {QStringLiteral(" ") + digits.left(63), "Invalid hexadecimal data"},
        {digits.left(63) + u'g', "Invalid hexadecimal data"},
        {QStringLiteral("0X") + digits.left(62), "Invalid hexadecimal data"},
        {QString(64, u'0'), "Private key is out of range"},
        {QStringLiteral("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"), "Private key is out of range"},
        {QString(64, u'f'), "Private key is out of range"},
    };
    for (const auto& refusal : refusals) {
        try {
            HDWallet::importFromPrivateKey(refusal.text);
            ADD_FAILURE() << "accepted " << refusal.text.toStdString();
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), refusal.message) << refusal.text.toStdString();
        }
    }
    EXPECT_THROW(HDWallet::importFromPrivateKey(digits.left(63) + u'g'), FormatError);
    EXPECT_THROW(HDWallet::importFromPrivateKey(QString(64, u'0')), RangeError);
    // n − 1 is the largest usable key.
    EXPECT_NO_THROW(
        HDWallet::importFromPrivateKey(u"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140"));
}

TEST_F(HDWalletTest, ComputesTheSeedOnceForSeveralAccounts)
{
    const auto before = HDWallet::seedComputationCount();
    await(HDWallet::deriveAccountAsync(kAbandon, 0));
    await(HDWallet::deriveAccountAsync(kAbandon, 1));
    EXPECT_EQ(HDWallet::seedComputationCount(), before + 1);

    // The synchronous form shares the cache, whatever spelling the phrase arrives in.
    EXPECT_EQ(HDWallet::seedFor(kAbandon.toUpper()), await(HDWallet::seedForAsync(kAbandon)));
    EXPECT_EQ(HDWallet::seedComputationCount(), before + 1);

    // Another phrase replaces the entry.
    await(HDWallet::seedForAsync(kTestJunk));
    HDWallet::seedFor(kAbandon);
    EXPECT_EQ(HDWallet::seedComputationCount(), before + 3);
}

TEST_F(HDWalletTest, ClearingTheCacheDropsTheSeedAndKeepsARunningComputationOut)
{
    HDWallet::seedFor(kAbandon);
    HDWallet::clearSeedCache();
    auto before = HDWallet::seedComputationCount();
    HDWallet::seedFor(kAbandon);
    EXPECT_EQ(HDWallet::seedComputationCount(), before + 1);

    // A lock while a seed is being computed: the result reaches its caller but not the cache.
    HDWallet::clearSeedCache();
    auto running = HDWallet::seedForAsync(kTestJunk);
    HDWallet::clearSeedCache();
    const SecretBytes seed = await(std::move(running));
    EXPECT_EQ(seed.size(), 64);
    before = HDWallet::seedComputationCount();
    HDWallet::seedFor(kTestJunk);
    EXPECT_EQ(HDWallet::seedComputationCount(), before + 1);
}

TEST_F(HDWalletTest, ManyAccountsMatchSingleDerivations)
{
    const auto accounts = await(HDWallet::deriveAccountsAsync(kTestJunk, 5));
    ASSERT_EQ(accounts.size(), 5);
    EXPECT_EQ(accounts[4], await(HDWallet::deriveAccountAsync(kTestJunk, 4)));
    EXPECT_EQ(accounts[1].address(), "0x70997970C51812dc3A010C7d01b50e0d17dc79C8");
}

} // namespace
