#pragma once

namespace corvane {

/// Keeps the wallet's secrets out of core dumps and away from other processes of the same
/// user: no core file (RLIMIT_CORE 0) and not dumpable (PR_SET_DUMPABLE 0, which also refuses
/// ptrace attaching and /proc reads of this process's memory by others). Call it first thing
/// in the release program; a refusal by the system leaves the process as it was and is
/// reported on stderr, never fatal.
void hardenProcessAgainstDumps();

} // namespace corvane
