#include "process_hardening.h"
#include "runner_main.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_UNDER_ASAN 1
#endif

int main(int argc, char** argv)
{
#if !defined(CORVANE_UNDER_ASAN)
    // Before anything holds a secret. A sanitizer build keeps its dumps: its leak checker
    // cannot stop the threads of a process that is not dumpable.
    corvane::hardenProcess();
#endif
    return corvane::runCorvane(argc, argv);
}
