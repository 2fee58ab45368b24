#pragma once

namespace corvane {

/// What `hardenProcess` managed; each step fails soft.
struct ProcessHardening {
    /// The process is no longer dumpable (Linux): no core file, no ptrace attach by the
    /// user's other programs, /proc/<pid>/mem closed to them.
    bool notDumpable = false;
    /// The core-file size limit is 0 (soft and hard).
    bool noCoreFile = false;
};

/// Keeps the wallet's secrets (phrase, seed, keys are resident all session) out of core
/// files: marks the process not dumpable and sets RLIMIT_CORE to 0. Called first thing by
/// the program; never by tests in their own process (a non-dumpable process defeats the
/// leak checker's thread stopping).
ProcessHardening hardenProcess();

} // namespace corvane
