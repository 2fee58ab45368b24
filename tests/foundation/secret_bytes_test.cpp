#include "core/crypto/random.h"
#include "core/crypto/secret_bytes.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

TEST(SecretBytes, AdoptTakesTheContentAndEmptiesTheSource)
{
    QByteArray key("0123456789abcdef0123456789abcdef");
    const SecretBytes secret = SecretBytes::adopt(std::move(key));
    EXPECT_EQ(secret.view(), QByteArrayView("0123456789abcdef0123456789abcdef"));
    EXPECT_TRUE(key.isEmpty());  // NOLINT(bugprone-use-after-move): adopt's contract
}

TEST(SecretBytes, SlicingAppendingAndTruncatingKeepTheRightBytes)
{
    SecretBytes node(QByteArrayView("left-half|right-half"));
    EXPECT_EQ(node.mid(0, 9).view(), QByteArrayView("left-half"));
    EXPECT_EQ(node.mid(10).view(), QByteArrayView("right-half"));
    EXPECT_EQ(node.mid(50).size(), 0);

    SecretBytes data;
    data.append(std::uint8_t{0}).append(QByteArrayView("key")).append(std::uint8_t{0x80});
    EXPECT_EQ(data.view(), QByteArrayView("\0key\x80", 5));
    data.truncate(1);
    EXPECT_EQ(data.size(), 1);
    data.clear();
    EXPECT_TRUE(data.isEmpty());
}

TEST(SecretBytes, CopiesAreIndependentAndMovesLeaveTheSourceEmpty)
{
    SecretBytes original(QByteArrayView("seed"));
    SecretBytes copy = original;
    copy.data()[0] = 'n';
    EXPECT_EQ(original.view(), QByteArrayView("seed"));
    EXPECT_FALSE(copy == original);

    SecretBytes moved = std::move(original);
    EXPECT_EQ(moved.view(), QByteArrayView("seed"));
    EXPECT_TRUE(original.isEmpty());  // NOLINT(bugprone-use-after-move): documented state
}

TEST(SecureRandom, GivesTheRequestedSizesAndDistinctDraws)
{
    EXPECT_EQ(secureRandomBytes(12).size(), 12);
    EXPECT_EQ(secureRandomSecret(32).size(), 32);
    EXPECT_TRUE(secureRandomBytes(0).isEmpty());
    // Two 32-byte draws collide with probability 2^-256.
    EXPECT_NE(secureRandomBytes(32), secureRandomBytes(32));
    EXPECT_FALSE(secureRandomSecret(32) == secureRandomSecret(32));
}

} // namespace
