#!/usr/bin/env bash
# Starts every built benchmark program once in its smoke mode: each benchmark runs one short
# repetition and no aim is judged (CORVANE_BENCH_SMOKE=1), so this proves the programs still
# run, not how fast. A program that exits non-zero, crashes or reports a benchmark error
# ("ERROR OCCURRED", a skipped benchmark) fails the run. Measuring is scripts/bench.sh's job.
# Usage: scripts/bench-smoke.sh   (the built programs of $CORVANE_BUILD_DIR, default build/)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CORVANE_BUILD_DIR="${CORVANE_BUILD_DIR:-$root/build}"
export QT_QPA_PLATFORM=offscreen CORVANE_BENCH_SMOKE=1
keyring_home="$(mktemp -d)"
trap 'rm -rf "$keyring_home"' EXIT
export XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

dbus-run-session -- bash -c '
  set -uo pipefail
  eval "$(echo -n corvane-test | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  status=0
  found=0
  for bench in "$CORVANE_BUILD_DIR"/bench/corvane_*_bench; do
    [ -x "$bench" ] || continue
    found=1
    name="$(basename "$bench")"
    log="$CORVANE_BUILD_DIR/bench-smoke-$name.log"
    start=$(date +%s)
    # The smallest size of a benchmark measured at several sizes is enough to prove it runs.
    case "$name" in
      corvane_notification_list_bench) only="--benchmark_filter=/200\$" ;;
      *) only="--benchmark_filter=." ;;
    esac
    timeout --kill-after=10 "${CORVANE_BENCH_SMOKE_TIMEOUT:-600}" "$bench" \
      --benchmark_min_time=0.001 --benchmark_repetitions=1 "$only" >"$log" 2>&1
    rc=$?
    if [ "$rc" -ne 0 ] || grep -q "ERROR OCCURRED" "$log"; then
      echo "bench smoke: $name failed (exit $rc):"
      grep -E "ERROR OCCURRED" "$log" || true
      tail -n 20 "$log"
      status=1
    else
      echo "bench smoke: $name ran ($(( $(date +%s) - start )) s)"
    fi
  done
  [ "$found" -eq 1 ] || { echo "bench smoke: no benchmark programs under $CORVANE_BUILD_DIR/bench"; status=1; }
  exit "$status"
'
