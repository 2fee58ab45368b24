#!/usr/bin/env bash
# Installs what is missing, builds, installs the desktop entry for the current user and
# starts Corvane: on the current display, else on a private Xvfb. Without a Secret Service
# on the session bus it runs in a private D-Bus session with a throwaway keyring, and says so.
# Extra arguments go to the program (for example a link to open).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
program="$build/bin/corvane"
[ -x "$program" ] || cmake --build "$build" --target corvane

# The desktop entry with an absolute Exec, its icons, and the handler of the program's own
# link schemes. The generic wallet schemes (wc, ethereum, bitcoin, solana) are offered but
# not taken from another wallet the user may have chosen.
data="${XDG_DATA_HOME:-$HOME/.local/share}"
mkdir -p "$data/applications"
sed "s|^Exec=corvane %u|Exec=\"$program\" %u|" "$root/src/runner/corvane.desktop" > "$data/applications/corvane.desktop"
for png in "$root"/src/app/resources/assets/images/app_icon_*.png; do
  size="$(basename "$png" .png)"; size="${size#app_icon_}"
  mkdir -p "$data/icons/hicolor/${size}x${size}/apps"
  cp "$png" "$data/icons/hicolor/${size}x${size}/apps/corvane.png"
done
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$data/applications" >/dev/null 2>&1 || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default corvane.desktop x-scheme-handler/corvaneevm x-scheme-handler/corvane >/dev/null 2>&1 || true
fi

# The engine's sandbox refuses to run as root; there it runs without it and without GPU.
if [ "$(id -u)" = "0" ]; then
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --no-sandbox --disable-gpu"
fi

cleanup=()
trap 'for pid in "${cleanup[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT

# A display: the user's, else a private virtual one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null 2>&1 || { echo "No display and no Xvfb: cannot show the window." >&2; exit 1; }
  displayfile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$displayfile" &
  cleanup+=("$!")
  for _ in $(seq 1 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
  [ -s "$displayfile" ] || { echo "Xvfb did not start." >&2; exit 1; }
  export DISPLAY=":$(cat "$displayfile")"
  rm -f "$displayfile"
  echo "No display found: Corvane runs on the virtual display $DISPLAY (nothing is shown on screen)."
fi

# The secure store needs a Secret Service on the session bus.
has_secret_service() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || return 1
  command -v dbus-send >/dev/null 2>&1 || return 1
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && return 0
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.ListActivatableNames 2>/dev/null | grep -q '"org.freedesktop.secrets"'
}
status=0
if has_secret_service; then
  "$program" "$@" || status=$?
  exit "$status"
fi
echo "No Secret Service on the session bus: Corvane runs in a private D-Bus session with a"
echo "throwaway keyring. A wallet created now is lost when the program ends."
keyring_data="$(mktemp -d)"
trap 'rm -rf "$keyring_data"; for pid in "${cleanup[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT
CORVANE_KEYRING_DATA="$keyring_data" dbus-run-session -- bash -c '
  eval "$(head -c 24 /dev/urandom | base64 | XDG_DATA_HOME="$CORVANE_KEYRING_DATA" gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL
  exec "$0" "$@"
' "$program" "$@" || status=$?
exit "$status"
