#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: packages already present are left alone and apt is not touched.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config
  # Qt 6 and friends
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-svg-dev
  qt6-webengine-dev qt6-webchannel-dev qt6-httpserver-dev
  libgl-dev qcoro-qt6-dev qtkeychain-qt6-dev
  # cryptography, numbers, codecs
  libsecp256k1-dev libsodium-dev libssl-dev libboost-dev rapidjson-dev
  libqrencode-dev libzxing-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # a real Secret Service for the secure store, and a display for screenshots
  dbus dbus-x11 gnome-keyring libsecret-tools xvfb xauth
  # the typeface the theme asks for
  fonts-inter
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
