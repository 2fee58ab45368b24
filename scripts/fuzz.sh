#!/usr/bin/env bash
# Builds the libFuzzer programs of fuzz/ with clang, ASan and UBSan into build-fuzz/ (or
# $CORVANE_FUZZ_BUILD_DIR) and runs each for the given seconds (default 60) on its corpus.
# Usage: scripts/fuzz.sh [seconds] [target...]   (targets as named in fuzz/, e.g. rlp)
# New inputs go to the build folder; a crash, leak or time-out leaves its input in
# <build>/fuzz-artifacts/ and makes the run fail. Copy such an input into
# fuzz/corpus/<target>/ once it is fixed, so every later run replays it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
shift || true

"$root/scripts/install-deps.sh"

export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Debug info records the build folder; leaving it out of the key lets a clone elsewhere hit too.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# The cache size is left to ccache's own configuration (a limit here evicts shared objects).
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

if [ ! -f "$build/build.ninja" ]; then
  # Only the fuzz programs and the App layers they read are built: no screens, tests or
  # benchmarks. -O1 keeps the sanitizers' reports readable and the build short.
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DCORVANE_BUILD_FUZZ=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCH=OFF
fi
cmake --build "$build" --parallel "${CORVANE_JOBS:-$(nproc)}" --target corvane_fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/fuzz/fuzz_*; do
    [ -f "$program" ] && [ -x "$program" ] && targets+=("$(basename "$program" | sed 's/^fuzz_//')")
  done
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}"
export QT_QPA_PLATFORM=offscreen
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
# Each program is one process on one core: as many run side by side as there are cores
# (CORVANE_FUZZ_JOBS), so the run's length on a small machine stays the seconds times the
# programs over its cores.
jobs="${CORVANE_FUZZ_JOBS:-$(nproc)}"
run_one() {
  local target="$1"
  local program="$build/fuzz/fuzz_$target"
  local seeds="$root/fuzz/corpus/$target"
  local work="$build/fuzz-corpus/$target"
  mkdir -p "$work" "$seeds"
  local log="$artifacts/$target.log"
  # The committed corpus is read only; what the run adds stays in the build folder. Each
  # program sets its own -max_len; no target touches the network.
  if "$program" "$work" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -malloc_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" >"$log" 2>&1; then
    echo "== fuzz $target for ${seconds}s: passed $(grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)" "$log" | tr '\n' ' ')"
    return 0
  fi
  echo "fuzz target $target FAILED; its log: $log"
  grep -E "ERROR|SUMMARY|fuzz check failed|Test unit written|ALARM|Timeout|out-of-memory" "$log" | head -n 20 || true
  return 1
}
passed=0
failed=0
pids=()
# Waits for the oldest running program and counts its outcome.
reap_oldest() {
  if wait "${pids[0]}"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  pids=("${pids[@]:1}")
}
for target in "${targets[@]}"; do
  [ "${#pids[@]}" -lt "$jobs" ] || reap_oldest
  run_one "$target" &
  pids+=("$!")
done
while [ "${#pids[@]}" -gt 0 ]; do reap_oldest; done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
