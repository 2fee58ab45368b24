#!/usr/bin/env bash
# Installs what is missing and runs every test area once, in the build with ASan and UBSan
# (scripts/test-sanitize.sh: App with its screens, the tests and the benchmarks, into
# build-asan/), inside a private D-Bus session with an unlocked gnome-keyring and the offscreen
# Qt platform. A failing test or any sanitizer report fails the run. A full run (no arguments,
# as CI makes it) then starts every benchmark program of that build once in its smoke mode and
# runs the fuzz programs briefly. One build serves every area: the optimised build is
# scripts/run.sh's and scripts/bench.sh's, and the test command never compiles it.
# Usage: scripts/test.sh [ctest arguments]   (e.g. -R '^walletconnect$')
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CORVANE_ASAN_BUILD_DIR="${CORVANE_ASAN_BUILD_DIR:-$root/build-asan}"

"$root/scripts/install-deps.sh"
export CORVANE_DEPS_READY=1
# Waits that GCC 12 compiles wrongly are refused before anything is built (the project's copy
# of the rule, scripts/await-scan.py).
(cd "$root" && git ls-files -z 'src/*.cpp' 'src/*.h' | xargs -0 python3 "$root/scripts/await-scan.py") \
  || { echo "await-scan: name each awaited task and await it alone (lines above)" >&2; exit 1; }

status=0
"$root/scripts/test-sanitize.sh" "$@" || status=$?

# So a benchmark that no longer runs fails here; measuring is scripts/bench.sh's job, on the
# optimised build.
# The programs run under the sanitizers as the areas do, with the same suppressions; leaks at
# exit are not judged (the areas do not judge them either), nor the web engine's own sized
# deletes (see tests/CMakeLists.txt).
if [ $# -eq 0 ] && [ -z "${CORVANE_SKIP_BENCH_SMOKE:-}" ]; then
  CORVANE_BUILD_DIR="$CORVANE_ASAN_BUILD_DIR" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1:new_delete_type_mismatch=0}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$root/scripts/sanitizer/ubsan.supp}" \
    "$root/scripts/bench-smoke.sh" || status=$?
fi

# So each fuzz program stays compiling and replays its corpus without a crash.
if [ $# -eq 0 ] && [ -z "${CORVANE_SKIP_FUZZ:-}" ]; then
  "$root/scripts/fuzz.sh" "${CORVANE_FUZZ_SECONDS:-15}" || status=$?
fi
exit "$status"
