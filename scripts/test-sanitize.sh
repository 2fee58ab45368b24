#!/usr/bin/env bash
# Builds the whole tree — App with its screens, every test area and the benchmarks — with GCC,
# ASan and UBSan into build-asan/ (or $CORVANE_ASAN_BUILD_DIR), and runs the test areas through
# CTest inside a private D-Bus session with an unlocked gnome-keyring. This is the build the
# test command runs its areas in: a failing test or any sanitizer report fails the run. Reports
# that are the libraries' own are suppressed by name, each with its reason, in scripts/sanitizer/.
# Usage: scripts/test-sanitize.sh [ctest arguments]   (e.g. -R '^(ui|swap)$'; default: every area)
# CORVANE_ASAN_FILTER narrows each program to a GoogleTest filter, CORVANE_JOBS sets the
# build's jobs, CORVANE_TEST_JOBS the areas run side by side.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_ASAN_BUILD_DIR:-$root/build-asan}"

[ -n "${CORVANE_DEPS_READY:-}" ] || "$root/scripts/install-deps.sh"

export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Debug info records the build folder; leaving it out of the key lets a clone elsewhere hit too.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# The cache size is left to ccache's own configuration (a limit here evicts shared objects).
# Every object's key hashes the half-gigabyte precompiled header; the inode cache keeps that
# hash between compiler runs instead of reading the file again for each object.
export CCACHE_INODECACHE="${CCACHE_INODECACHE:-true}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

# GCC on purpose: it is the compiler whose coroutine code ships, and the one whose miscompiled
# awaits these runs must catch (its coroutine faults are in the front end, so they show
# unoptimised too). -O0 keeps reports readable and the cold build short; line tables are
# enough for the stacks. Configured every time, so a folder made by an older script (without
# the screens) is brought to this shape instead of silently testing less.
CC=gcc CXX=g++ cmake -S "$root" -B "$build" -G Ninja -Wno-dev \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -g1" \
  -DCORVANE_SANITIZE=ON -DCORVANE_APP_WITHOUT_SCREENS=OFF \
  -DCORVANE_BUILD_TESTS=ON -DCORVANE_BUILD_BENCH=ON >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --parallel "${CORVANE_JOBS:-$(nproc)}"

supp="$root/scripts/sanitizer"
# verify_asan_link_order=0: the PAM area preloads PAM's test stand-in ahead of the runtime,
# which ASan otherwise refuses at start; it changes no check.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0:halt_on_error=1:exitcode=86:detect_stack_use_after_return=0:strict_init_order=1:check_initialization_order=1:allocator_may_return_null=1:verify_asan_link_order=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:exitcode=87:suppressions=$supp/ubsan.supp}"
export QT_QPA_PLATFORM=offscreen
# Every peer the tests know must start: a missing one fails its tests instead of skipping them.
export CORVANE_REQUIRE_KEYRING=1
export CORVANE_REQUIRE_EVM_NODE=1
export CORVANE_REQUIRE_WC_PEERS=1
export CORVANE_BUILD_DIR="$build" CORVANE_ASAN_FILTER="${CORVANE_ASAN_FILTER:-*}"
# A private home for the keyring so no developer's keyring is touched.
keyring_home="$(mktemp -d)"
trap 'rm -rf "$keyring_home"' EXIT
export XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

dbus-run-session -- bash -c '
  set -uo pipefail
  eval "$(echo -n corvane-test | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  cd "$CORVANE_BUILD_DIR"
  export GTEST_FILTER="$CORVANE_ASAN_FILTER"
  # Every output is kept, as a report need not fail its program (a recovered check, a
  # helper thread): the log is searched for reports once the areas have run.
  log="$CORVANE_BUILD_DIR/test.log"
  ctest -V --parallel "${CORVANE_TEST_JOBS:-$(nproc)}" "$@" >"$log" 2>&1
  rc=$?
  grep -E "^[0-9]+/[0-9]+ Test +#|tests passed|\[  FAILED  \]|^ +[0-9]+ - " "$log" | sort -u || true
  [ "$rc" -eq 0 ] || tail -n 60 "$log"
  if grep -qE "ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer" "$log"; then
    echo "sanitizer reports:"
    grep -nE -B2 -A40 "ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer" "$log" | head -300
    rc=1
  fi
  echo "test log: $log"
  exit "$rc"
' bash "$@"
