#!/usr/bin/env bash
# Configures and builds with Ninja (and ccache when present) into build/ (or $CORVANE_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${CORVANE_BUILD_DIR:-$root/build}"

# ccache keys on absolute paths; with the base folder set, a fresh clone elsewhere still hits.
export CCACHE_BASEDIR="$root"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Debug info records the build folder; leaving it out of the key lets a clone elsewhere hit too.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# The cache size is left to ccache's own configuration: a limit here would evict the objects
# that other checkouts of this tree share.
# Every object's key hashes the half-gigabyte precompiled header; the inode cache keeps that
# hash between compiler runs instead of reading the file again for each object.
export CCACHE_INODECACHE="${CCACHE_INODECACHE:-true}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CORVANE_BUILD_TYPE:-RelWithDebInfo}" "$@"
fi
cmake --build "$build" --parallel "${CORVANE_JOBS:-$(nproc)}"
