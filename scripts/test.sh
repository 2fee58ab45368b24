#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test area inside a private D-Bus session
# with an unlocked gnome-keyring (the real Secret Service for the secure store) and the
# offscreen Qt platform.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

export QT_QPA_PLATFORM=offscreen
export CORVANE_REQUIRE_KEYRING=1
export CORVANE_REQUIRE_EVM_NODE=1
export CORVANE_BUILD_DIR="$build"
# A private home for the keyring so no developer's keyring is touched.
keyring_home="$(mktemp -d)"
trap 'rm -rf "$keyring_home"' EXIT
export XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

exec dbus-run-session -- bash -c '
  set -euo pipefail
  eval "$(echo -n corvane-test | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  cd "$CORVANE_BUILD_DIR"
  ctest --output-on-failure --parallel "${CORVANE_TEST_JOBS:-$(nproc)}" "$@"
' bash "$@"
