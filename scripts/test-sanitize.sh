#!/usr/bin/env bash
# Builds the wallet-state, EVM, vault, chains, prices and services test areas with GCC, ASan
# and UBSan into build-asan/ (or $CORVANE_ASAN_BUILD_DIR) and runs them through CTest inside a
# private D-Bus session with an unlocked gnome-keyring, as scripts/test.sh does. Any sanitizer report or failing test
# makes the run fail. Reports that are the libraries' own are suppressed by name, each with its
# reason, in scripts/sanitizer/.
# Usage: scripts/test-sanitize.sh [gtest filter]   (e.g. 'WalletProvider*'; default: all)
# CORVANE_ASAN_AREAS overrides the areas (space separated; the widget areas ui, browser, swap,
# walletconnect, integration and runner need CORVANE_ASAN_WITH_SCREENS=1 and a fresh build
# folder), CORVANE_JOBS the build's jobs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_ASAN_BUILD_DIR:-$root/build-asan}"
# The areas that test what lies below the widget layers; the widget areas need App's screens,
# whose sanitized build does not fit the test command's time on this project's machines yet.
areas=(${CORVANE_ASAN_AREAS:-state evm vault chains prices services})
filter="${1:-*}"

"$root/scripts/install-deps.sh"

export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Debug info records the build folder; leaving it out of the key lets a clone elsewhere hit too.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# The cache size is left to ccache's own configuration (a limit here evicts shared objects).
# Every object's key hashes the half-gigabyte precompiled header; the inode cache keeps that
# hash between compiler runs instead of reading the file again for each object.
export CCACHE_INODECACHE="${CCACHE_INODECACHE:-true}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

if [ ! -f "$build/build.ninja" ]; then
  # GCC on purpose: it is the compiler whose coroutine code ships, and the one whose
  # miscompiled awaits these runs must catch (its coroutine faults are in the front end, so they
  # show unoptimised too). -O0 keeps reports readable and the cold build short;
  # line tables are enough for the stacks. No screens, benchmarks or fuzz programs unless
  # CORVANE_ASAN_WITH_SCREENS is set (for the widget areas).
  screens=ON
  [ -n "${CORVANE_ASAN_WITH_SCREENS:-}" ] && screens=OFF
  CC=gcc CXX=g++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -g1" \
    -DCORVANE_SANITIZE=ON -DCORVANE_APP_WITHOUT_SCREENS="$screens" \
    -DCORVANE_BUILD_TESTS=ON -DCORVANE_BUILD_BENCH=OFF
fi
targets=()
for area in "${areas[@]}"; do targets+=("corvane_${area}_tests"); done
cmake --build "$build" --parallel "${CORVANE_JOBS:-$(nproc)}" --target "${targets[@]}"

supp="$root/scripts/sanitizer"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0:halt_on_error=1:exitcode=86:detect_stack_use_after_return=0:strict_init_order=1:check_initialization_order=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:exitcode=87:suppressions=$supp/ubsan.supp}"
export QT_QPA_PLATFORM=offscreen
export CORVANE_REQUIRE_KEYRING=1
export CORVANE_REQUIRE_EVM_NODE=1
export CORVANE_REQUIRE_WC_PEERS=1
export CORVANE_ASAN_BUILD="$build" CORVANE_ASAN_FILTER="$filter" CORVANE_ASAN_SUPP="$supp"
keyring_home="$(mktemp -d)"
trap 'rm -rf "$keyring_home"' EXIT
export XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

regex="^($(IFS='|'; echo "${areas[*]}"))\$"
status=0
dbus-run-session -- bash -c '
  set -uo pipefail
  eval "$(echo -n corvane-test | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  cd "$CORVANE_ASAN_BUILD"
  export GTEST_FILTER="$CORVANE_ASAN_FILTER"
  # The areas run side by side through CTest, which knows how each one starts; every output
  # is kept, as a report need not fail its program (a recovered check, a helper thread).
  log="$CORVANE_ASAN_BUILD/sanitize.log"
  ctest -V --timeout "${CORVANE_ASAN_TIMEOUT:-1800}" --parallel "${CORVANE_TEST_JOBS:-$(nproc)}" -R "$1" >"$log" 2>&1
  rc=$?
  grep -E "^[0-9]+/[0-9]+ Test +#|tests passed|\[  FAILED  \]" "$log" | sort -u || true
  [ "$rc" -eq 0 ] || tail -n 40 "$log"
  if grep -qE "ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer" "$log"; then
    echo "sanitizer reports:"
    grep -nE -B2 -A40 "ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer" "$log" | head -300
    rc=1
  fi
  exit "$rc"
' bash "$regex" || status=$?
exit "$status"
