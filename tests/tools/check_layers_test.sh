#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/check_layers.sh on a scratch copy of the tree (its CMake files, and of each source only
# its include lines): the copy passes, and each way of breaking a layer fails, naming the fault:
# an include of ours in angle brackets, one written relative to the file, container/age
# including a container header, and a folder of sources the table does not know.
set -u
tree="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$tree/tools/check_layers.sh"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/qv-layers.XXXXXX")" || exit 2
trap 'rm -rf "$scratch"' EXIT
failures=0

cd "$tree" || exit 2
while IFS= read -r -d '' file; do
    mkdir -p "$scratch/$(dirname "$file")"
    case "$file" in
        */CMakeLists.txt) cp "$file" "$scratch/$file" ;;
        *) grep -E '^[[:space:]]*#[[:space:]]*include' "$file" >"$scratch/$file" ;;
    esac
done < <(find . \( -path ./.git -o -path './build*' \) -prune -o -type f \
              \( -name CMakeLists.txt -o -name '*.h' -o -name '*.cpp' \) -printf '%P\0')
cd "$scratch" || exit 2

run() { QV_LAYERS_ROOT="$scratch" bash "$check" 2>&1; }

if ! out="$(run)"; then
    echo "FAIL: the copy of the tree does not pass:"
    echo "$out"
    failures=1
fi

first() { find "$1" -maxdepth 1 -name "*.$2" -printf '%P\n' | sort | head -1; }
jobs_header="jobs/$(first jobs h)"
container_header="container/$(first container h)"
container_file="container/$(first container cpp)"
age_file="container/age/$(first container/age cpp)"

# Appends line $3 to file $2 of the copy (made where new): the check must fail, naming $4 (the
# file unless told); then the copy is as it was.
breaks() {
    local what=$1 file=$2 line=$3 named=${4:-$2} out
    [[ -f "$file" ]] && cp "$file" "$file.kept"
    mkdir -p "$(dirname "$file")"
    echo "$line" >>"$file"
    if out="$(run)" || [[ "$out" != *"$named"* ]]; then
        echo "FAIL: $what ($line in $file) was not found:"
        echo "$out"
        failures=1
    fi
    if [[ -f "$file.kept" ]]; then mv "$file.kept" "$file"; else rm -r "$(dirname "$file")"; fi
}

breaks "an angle include" "$container_file" "#include <$jobs_header>"
breaks "a relative include" "$container_file" "#include \"../$jobs_header\""
breaks "container/age including container" "$age_file" "#include \"$container_header\""
breaks "a folder the table does not know" unknown/Unknown.cpp "#include \"$jobs_header\"" "unknown:"

[[ $failures -eq 0 ]] && echo "check_layers.sh: the copy passes, every break fails"
exit $failures
