#include "process_hardening.h"

#include <sys/resource.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace corvane {

ProcessHardening hardenProcess()
{
    ProcessHardening result;
#if defined(__linux__)
    result.notDumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
#endif
    // macOS has no PR_SET_DUMPABLE; a zero core limit is what keeps the file from being
    // written there.
    struct rlimit none {};
    none.rlim_cur = 0;
    none.rlim_max = 0;
    result.noCoreFile = setrlimit(RLIMIT_CORE, &none) == 0;
    return result;
}

} // namespace corvane
