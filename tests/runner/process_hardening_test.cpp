// The release program's start leaves no way for its memory to reach a core file.
#include "process_hardening.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(ProcessHardening, AHardenedProcessWritesNoCoreAndIsNotDumpable)
{
    // In a child, so the test program itself stays as it was.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit before{};
        getrlimit(RLIMIT_CORE, &before);
        const rlimit some{4096, before.rlim_max};
        setrlimit(RLIMIT_CORE, &some);
        prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        corvane::hardenProcessAgainstDumps();
        rlimit after{};
        getrlimit(RLIMIT_CORE, &after);
        int code = 0;
        if (after.rlim_cur != 0) code |= 1;
        if (after.rlim_max != 0) code |= 2;
        if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) code |= 4;
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: soft core limit, 2: hard core limit, 4: still dumpable";
}

} // namespace
