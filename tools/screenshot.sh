#!/bin/sh
# SPDX-License-Identifier: MIT
# Renders the desktop program's windows to PNG files on Qt's offscreen platform.
#   tools/screenshot.sh [-o FOLDER] [NAME...]     (default folder: docs/screenshots)
#   tools/screenshot.sh --list                    (the names of the shots)
# Builds qv_screenshot in build-screenshot (or $QV_BUILD_DIR) first. Run from anywhere.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD_DIR:-$root/build-screenshot}
if [ ! -f "$build/CMakeCache.txt" ]; then
    generator=
    command -v ninja >/dev/null 2>&1 && generator="-G Ninja"
    # shellcheck disable=SC2086
    cmake -S "$root" -B "$build" $generator -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
cmake --build "$build" --target qv_screenshot -j8 >&2
cd "$root"
# Settings and caches of its own: the user's are never touched.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" \
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" \
    "$build/bin/qv_screenshot" "$@"
