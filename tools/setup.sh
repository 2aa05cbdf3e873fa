# SPDX-License-Identifier: MIT
# Shared by tools/run.sh, tools/test.sh and tools/bench.sh (sourced, not run).
# qv_install_packages [--test] [EXTRA...]  installs what is missing of the [run] section of
#                                 tools/packages.txt (with --test also of its [test] section) and EXTRA
# qv_configure DIR [CMAKE ARGS...]  configures DIR (Ninja when available), keeping its generator
# qv_build DIR [TARGETS...]         builds DIR incrementally

QV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
QV_JOBS="${QV_JOBS:-$(nproc 2>/dev/null || echo 2)}"  # QV_JOBS=N in the environment sets it

qv_say() { printf '\n== %s\n' "$*" >&2; }

qv_install_packages() {
    local wanted=() missing=() p sections=" run " section=run
    if [[ "${1:-}" == --test ]]; then sections=" run test "; shift; fi
    while read -r p; do
        p="${p%%#*}"; p="${p//[[:space:]]/}"
        if [[ "$p" =~ ^\[([a-z]+)\]$ ]]; then section="${BASH_REMATCH[1]}"; continue; fi
        [[ -n "$p" && "$sections" == *" $section "* ]] && wanted+=("$p")
    done < "$QV_ROOT/tools/packages.txt"
    wanted+=("$@")
    if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
        echo "tools/setup.sh: not a Debian system; make sure these are installed: ${wanted[*]}" >&2
        return 0
    fi
    for p in "${wanted[@]}"; do
        if [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]]; then
            missing+=("$p")
        fi
    done
    [[ ${#missing[@]} -eq 0 ]] && return 0

    local sudo=()
    if [[ "$(id -u)" -ne 0 ]]; then
        if ! command -v sudo >/dev/null; then
            echo "tools/setup.sh: missing packages (${missing[*]}) and no sudo: install them as root" >&2
            return 1
        fi
        sudo=(sudo)
    fi
    qv_say "installing ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -q --no-install-recommends "${missing[@]}"
}

qv_configure() {
    local dir="$1"; shift
    local generator=()
    # An existing build folder keeps the generator it was made with.
    if [[ ! -f "$dir/CMakeCache.txt" ]] && command -v ninja >/dev/null; then
        generator=(-G Ninja)
    fi
    cmake -S "$QV_ROOT" -B "$dir" "${generator[@]}" "$@"
}

qv_build() {
    local dir="$1"; shift
    local targets=()
    local t
    for t in "$@"; do targets+=(--target "$t"); done
    cmake --build "$dir" -j "$QV_JOBS" "${targets[@]}"
}

# The time-format test needs one locale with a 12-hour clock (en_US.UTF-8); generated when
# missing and allowed (as root or with sudo), else that test is skipped with a message.
qv_generate_test_locale() {
    if locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$'; then return 0; fi
    command -v localedef >/dev/null || return 0
    local sudo=()
    if [[ "$(id -u)" -ne 0 ]]; then
        command -v sudo >/dev/null || return 0
        sudo=(sudo -n)
    fi
    "${sudo[@]}" localedef -i en_US -c -f UTF-8 en_US.UTF-8 2>/dev/null || true
}
