#!/usr/bin/env bash
# Builds the tree in Release and runs every benchmark program; extra arguments go to each
# program. Release lives in its own folder (build-bench/, or $CORVANE_BUILD_DIR), so a
# development build configured otherwise is never what gets measured. At the end it repeats
# the verdict lines of the benchmarks that state an aim (measured, floor, ratio, aim, met).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build-bench}"
export CORVANE_BUILD_DIR="$build"
"$root/scripts/install-deps.sh"
CORVANE_BUILD_TYPE=Release "$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
summary="$(mktemp)"
log="$(mktemp)"
trap 'rm -f "$summary" "$log"' EXIT
status=0
for bench in "$build"/bench/corvane_*_bench; do
  [ -x "$bench" ] || continue
  name="$(basename "$bench")"
  echo "== $name"
  if ! "$bench" "$@" | tee "$log"; then
    echo "$name failed" >>"$summary"
    status=1
  fi
  sed -n "s|^summary: |$name: |p" "$log" >>"$summary"
done
echo "== summary"
cat "$summary"
exit "$status"
