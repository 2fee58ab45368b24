#include "process_hardening.h"

#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace corvane {

void hardenProcessAgainstDumps()
{
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_CORE, &none) != 0) std::fprintf(stderr, "Corvane: core dumps could not be turned off.\n");
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) std::fprintf(stderr, "Corvane: the process could not be made non-dumpable.\n");
}

} // namespace corvane
