#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: packages already present are left alone and apt is not touched.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config
  # the await scanner the test command runs, and its self-test
  python3
  # clang with libFuzzer and the sanitizer runtimes, and llvm-symbolizer, for fuzz/
  clang libclang-rt-14-dev llvm
  # Qt 6 and friends
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-svg-dev
  qt6-webengine-dev qt6-webchannel-dev qt6-httpserver-dev
  libgl-dev qcoro-qt6-dev qtkeychain-qt6-dev
  # the local SQL database plug-in: Qt SQL's SQLite driver
  libqt6sql6-sqlite
  # the font configuration the host program loads beside the window's construction
  libfontconfig-dev
  # cryptography, numbers, codecs
  libsecp256k1-dev libsodium-dev libssl-dev libboost-dev rapidjson-dev
  libqrencode-dev libzxing-dev
  # the public-suffix rule (and the distribution's list) for matching pages to dApp sessions
  libpsl-dev publicsuffix
  # the device owner's password check, and a PAM stand-in with its test modules for the tests
  libpam0g-dev libpam-wrapper
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # a real Secret Service for the secure store, and a display for screenshots
  dbus dbus-x11 gnome-keyring libsecret-tools xvfb xauth
  # the program's smoke test and start-up benchmark look at its window through the X server,
  # in a network namespace of its own; run.sh registers its desktop entry
  x11-utils libxcb1-dev util-linux iproute2 desktop-file-utils xdg-utils
  # the typeface the theme asks for, and a colour emoji face for the symbols in its texts
  fonts-inter fonts-noto-color-emoji
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The local EVM node of the integration tests, pinned by tests/integration/package-lock.json.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
fi
if [ ! -f "$ROOT/tests/integration/node_modules/ganache/dist/node/cli.js" ] \
   || [ "$ROOT/tests/integration/package-lock.json" -nt "$ROOT/tests/integration/node_modules/.package-lock.json" ]; then
  npm ci --prefix "$ROOT/tests/integration" --no-audit --no-fund
fi
