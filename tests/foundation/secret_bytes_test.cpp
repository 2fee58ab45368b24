#include "core/crypto/random.h"
#include "core/crypto/secret_bytes.h"

#include <QFile>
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

namespace {

/// The process's locked memory in kB, as the kernel counts it (VmLck), or -1 when unreadable.
long lockedKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("VmLck:")) continue;
        bool ok = false;
        const long kb = line.mid(6).trimmed().split(' ').value(0).toLong(&ok);
        return ok ? kb : -1;
    }
    return -1;
}

} // namespace

TEST(SecretBytes, ItsBuffersAreLockedInMemoryWhileTheyLiveWhereTheSystemAllows)
{
    const long before = lockedKilobytes();
    if (before < 0) GTEST_SKIP() << "no locked-memory count here";
    long during = 0;
    {
        SecretBytes big(256 * 1024);
        during = lockedKilobytes();
        big.data()[0] = 1;
    }
    const long after = lockedKilobytes();
    if (during == before) GTEST_SKIP() << "the system refuses locking here (the program carries on unlocked)";
    EXPECT_GE(during - before, 256);
    EXPECT_LT(after, during);
}
