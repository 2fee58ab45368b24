// The program keeps its secrets out of core files: checked in a child process, since a
// process that is not dumpable cannot be undone and would stop the leak checker here.
#include "process_hardening.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace {

TEST(ProcessHardening, TheProcessIsNotDumpableAndWritesNoCoreFile)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const corvane::ProcessHardening done = corvane::hardenProcess();
        int failures = 0;
        struct rlimit core {};
        if (!done.noCoreFile || getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0) failures |= 1;
#if defined(__linux__)
        if (!done.notDumpable || prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) failures |= 2;
#endif
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: core limit, 2: still dumpable";
}

} // namespace
