// Secret buffers are kept out of swap where the system allows it, and work the same where it
// does not.
#include "core/crypto/secret_bytes.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;

namespace {

/// The process's locked memory in kB, from /proc (Linux); nothing elsewhere.
std::optional<qint64> lockedKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmLck:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return std::nullopt;
}

TEST(SecretBytesLock, ABufferIsLockedInMemory)
{
    const std::optional<qint64> before = lockedKb();
    if (!before) GTEST_SKIP() << "no /proc here";
    struct rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &limit), 0);
    if (geteuid() != 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 512 * 1024)
        GTEST_SKIP() << "the locked-memory limit is too small to see a lock";
    {
        SecretBytes secret(256 * 1024);
        secret.data()[0] = 1;
        EXPECT_GE(*lockedKb(), *before + 200);
    }
}

TEST(SecretBytesLock, ARefusedLockStillGivesAWorkingBuffer)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No locked memory at all (a user without the privilege that ignores it).
        struct rlimit none {};
        (void)setrlimit(RLIMIT_MEMLOCK, &none);
        if (geteuid() == 0) (void)setuid(65534);
        SecretBytes secret(QByteArrayView("key material"));
        secret.append(QByteArrayView(" and more"));
        _exit(secret.toByteArrayUnsafe() == QByteArray("key material and more") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
