#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what building and running need (the [run] section of tools/packages.txt), builds
# (incrementally, in build/) and starts Quillvane: the desktop program when it was built (Qt 6
# present), else qvn. Arguments are passed to the program. A new build/ is made without the
# tests (tools/test.sh turns them on, with what they need).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$QV_ROOT"

# Everything before the program itself reports on standard error, so that the program's own
# output can be piped.
{
    qv_install_packages
    tests=()
    [[ -f build/CMakeCache.txt ]] || tests=(-DQV_BUILD_TESTS=OFF)
    qv_configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tests[@]}" >/dev/null
    qv_build build
} >&2

gui="$(find build -type f -name quillvane -perm -u+x -not -path '*/CMakeFiles/*' 2>/dev/null | head -n 1)"
if [[ -n "$gui" ]]; then
    if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]]; then
        echo "tools/run.sh: no display; the command-line program is build/bin/qvn" >&2
    fi
    exec "$gui" "$@"
fi
if [[ $# -eq 0 ]]; then
    exec build/bin/qvn --help
fi
exec build/bin/qvn "$@"
