#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test area inside a private D-Bus session
# with an unlocked gnome-keyring (the real Secret Service for the secure store) and the
# offscreen Qt platform; then, for a full run, the fuzz programs briefly (scripts/fuzz.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
# Waits that GCC 12 compiles wrongly are refused before anything is built (the project's copy
# of the rule, scripts/await-scan.py).
(cd "$root" && git ls-files -z 'src/*.cpp' 'src/*.h' | xargs -0 python3 "$root/scripts/await-scan.py") \
  || { echo "await-scan: name each awaited task and await it alone (lines above)" >&2; exit 1; }

"$root/scripts/build.sh"

export QT_QPA_PLATFORM=offscreen
# Every peer the tests know must start: a missing one fails its tests instead of skipping them.
export CORVANE_REQUIRE_KEYRING=1
export CORVANE_REQUIRE_EVM_NODE=1
export CORVANE_REQUIRE_WC_PEERS=1
export CORVANE_BUILD_DIR="$build"
# A private home for the keyring so no developer's keyring is touched.
keyring_home="$(mktemp -d)"
trap 'rm -rf "$keyring_home"' EXIT
export XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

status=0
dbus-run-session -- bash -c '
  set -euo pipefail
  eval "$(echo -n corvane-test | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  cd "$CORVANE_BUILD_DIR"
  ctest --output-on-failure --parallel "${CORVANE_TEST_JOBS:-$(nproc)}" "$@"
' bash "$@" || status=$?

# The full run (no ctest arguments, as CI makes it) also starts every benchmark program once in
# its smoke mode (scripts/bench-smoke.sh), so a benchmark that no longer runs fails here.
if [ $# -eq 0 ] && [ -z "${CORVANE_SKIP_BENCH_SMOKE:-}" ]; then
  "$root/scripts/bench-smoke.sh" || status=$?
fi

# The full run also runs the wallet-state and money-path areas once more under ASan and UBSan
# (scripts/test-sanitize.sh): coroutine frames freed twice and reads after teardown show there,
# not in the optimised build.
if [ $# -eq 0 ] && [ -z "${CORVANE_SKIP_SANITIZE:-}" ]; then
  "$root/scripts/test-sanitize.sh" || status=$?
fi

# The full run also runs every fuzz program briefly,
# so each stays compiling and replays its corpus without a crash.
if [ $# -eq 0 ] && [ -z "${CORVANE_SKIP_FUZZ:-}" ]; then
  "$root/scripts/fuzz.sh" "${CORVANE_FUZZ_SECONDS:-15}" || status=$?
fi
exit "$status"
