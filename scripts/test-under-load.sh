#!/usr/bin/env bash
# Runs chosen test areas many times in parallel copies, as a busy CI machine would, and lists
# every test that failed at least once.
#
#   bash scripts/test-under-load.sh [--copies N] [--runs M] [--filter GTEST_FILTER]
#                                   [--timeout SECONDS] [--out DIR] AREA...
#
# Each copy runs every named area M times in a row, inside its own private D-Bus session with
# an unlocked gnome-keyring, its own home (Qt's test-mode settings and data live there) and its
# own output folder, as scripts/test.sh sets them up. The already built test programs in build/
# (or $CORVANE_BUILD_DIR) are used; missing ones are built first. Failures are read from each
# run's GoogleTest XML; a run that ends without its XML (a crash, a time-out) counts as a
# failure of the area. Exits 1 when anything failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"

copies=8
runs=5
filter=""
run_timeout=900
out=""
areas=()
usage() { sed -n '2,13s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"; }
while [ $# -gt 0 ]; do
  case "$1" in
    --copies) copies="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --filter) filter="$2"; shift 2 ;;
    --timeout) run_timeout="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "unknown option $1" >&2; usage >&2; exit 2 ;;
    *) areas+=("$1"); shift ;;
  esac
done
if [ ${#areas[@]} -eq 0 ]; then
  echo "name at least one test area (ui, state, integration, ...)" >&2
  usage >&2
  exit 2
fi
case "$copies$runs" in *[!0-9]*) echo "--copies and --runs take whole numbers" >&2; exit 2 ;; esac

missing=()
for area in "${areas[@]}"; do
  [ -d "$root/tests/$area" ] || { echo "no test area tests/$area" >&2; exit 2; }
  # Its PAM stand-in is preloaded by CTest's environment for the area, which a direct run lacks.
  [ "$area" != pam ] || { echo "the pam area runs only under CTest (scripts/test.sh -R '^pam$')" >&2; exit 2; }
  [ -x "$build/tests/corvane_${area}_tests" ] || missing+=("corvane_${area}_tests")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "building ${missing[*]}"
  if [ ! -f "$build/build.ninja" ]; then "$root/scripts/build.sh"; fi
  for target in "${missing[@]}"; do
    cmake --build "$build" --target "$target" --parallel "${CORVANE_JOBS:-$(nproc)}"
  done
fi

if [ -z "$out" ]; then
  mkdir -p "$build/test-under-load"
  out="$(mktemp -d "$build/test-under-load/$(date +%Y%m%d-%H%M%S)-XXXX")"
fi
mkdir -p "$out"
echo "copies $copies, runs $runs, areas ${areas[*]}${filter:+, filter $filter}; results in $out"

export QT_QPA_PLATFORM=offscreen
export CORVANE_REQUIRE_KEYRING=1
export CORVANE_REQUIRE_EVM_NODE=1
export CORVANE_BUILD_DIR="$build"

# One copy: its own home, keyring and D-Bus session; its runs one after the other.
run_copy() {
  local copy="$1" dir="$out/copy-$1"
  mkdir -p "$dir/home" "$dir/data" "$dir/run"
  chmod 700 "$dir/run"
  HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home/.config" \
  XDG_CACHE_HOME="$dir/home/.cache" COPY_DIR="$dir" RUNS="$runs" FILTER="$filter" RUN_TIMEOUT="$run_timeout" \
  dbus-run-session -- bash -c '
    set -uo pipefail
    eval "$(echo -n corvane-test | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
    for run in $(seq 1 "$RUNS"); do
      for area in "$@"; do
        name="$area-run$run"
        args=(--gtest_output="xml:$COPY_DIR/$name.xml")
        [ -n "$FILTER" ] && args+=(--gtest_filter="$FILTER")
        rm -f "$COPY_DIR/$name.xml"
        CORVANE_TEST_AREA="$area" timeout --kill-after=30 "$RUN_TIMEOUT" \
          "$CORVANE_BUILD_DIR/tests/corvane_${area}_tests" "${args[@]}" >"$COPY_DIR/$name.log" 2>&1
        echo $? >"$COPY_DIR/$name.rc"
      done
    done
  ' bash "${areas[@]}" >"$dir/session.log" 2>&1
}

started=$(date +%s)
pids=()
for copy in $(seq 1 "$copies"); do
  run_copy "$copy" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
elapsed=$(( $(date +%s) - started ))

python3 - "$out" "$elapsed" <<'PY'
import collections, glob, os, sys
import xml.etree.ElementTree as ET

out, elapsed = sys.argv[1], int(sys.argv[2])
failed = collections.Counter()
where = collections.defaultdict(list)
first_message = {}
runs = tests = 0
for rc_file in sorted(glob.glob(os.path.join(out, "copy-*", "*.rc"))):
    runs += 1
    base = rc_file[:-3]
    copy = os.path.basename(os.path.dirname(rc_file))
    name = os.path.basename(base)
    area = name.rsplit("-run", 1)[0]
    rc = open(rc_file).read().strip()
    xml_failures = 0
    if os.path.exists(base + ".xml"):
        try:
            root = ET.parse(base + ".xml").getroot()
        except ET.ParseError:
            root = None
        for case in (root.iter("testcase") if root is not None else []):
            if case.get("result") == "skipped" or case.get("status") == "notrun":
                continue
            tests += 1
            failures = case.findall("failure")
            if failures:
                test = f'{area}: {case.get("classname")}.{case.get("name")}'
                failed[test] += 1
                xml_failures += 1
                where[test].append(f"{copy}/{name}")
                first_message.setdefault(test, failures[0].get("message", "").strip().splitlines()[:3])
    if rc != "0" and xml_failures == 0:
        what = {"124": "timed out", "137": "killed after its time-out"}.get(rc, f"exit status {rc}")
        # Without its XML the log tells which test was running when the run ended.
        running = None
        if os.path.exists(base + ".log"):
            for line in open(base + ".log", errors="replace"):
                if line.startswith("[ RUN      ]"):
                    running = line[12:].strip()
                elif line.startswith(("[       OK ]", "[  FAILED  ]", "[  SKIPPED ]")) and running and running in line:
                    if line.startswith("[  FAILED  ]"):
                        test = f"{area}: {running}"
                        failed[test] += 1
                        where[test].append(f"{copy}/{name}")
                    running = None
        test = f"{area}: {running} (the run ended in it: {what})" if running else f"{area}: the run itself ({what})"
        failed[test] += 1
        where[test].append(f"{copy}/{name}")

print(f"\n{runs} runs of an area, {tests} test results, in {elapsed} s")
if not failed:
    print("no test failed")
    sys.exit(0)
print("tests that failed at least once (count, test):")
for test, count in sorted(failed.items(), key=lambda item: (-item[1], item[0])):
    print(f"  {count:4d}  {test}")
    print(f"        in {', '.join(where[test][:6])}{' ...' if len(where[test]) > 6 else ''} (.log beside each)")
    for line in first_message.get(test, []):
        print(f"        {line}")
sys.exit(1)
PY
