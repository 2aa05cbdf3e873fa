#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the layers (run by ctest as layers_tests). The table below says, for each folder, the
# library it builds and the folders whose headers it may include. Every folder with sources has a
# row (the tests, fuzz targets, benchmarks and tools stand outside the layers); every include of a
# header of ours, in either form and however it is written (from the root, or relative to the
# file), must be allowed by the table and matched by a link in CMake: the folder's library must
# reach the included folder's library through its target_link_libraries. Qt is included only in
# platform/gui, the desktop program's main and the picture embedding (resources/Install.cpp).
# QV_LAYERS_ROOT checks another tree (the layers' own test).
set -u
root="${QV_LAYERS_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root" || exit 2
status=0

# folder          library           may include
table='
platform/base     qv_platform_base  platform/base
crypto            qv_crypto         crypto platform/base
container/age     qv_age            container/age platform/base
container         qv_core           container container/age crypto platform/base
jobs              qv_jobs           jobs container container/age crypto platform/base
cli               qv_cli            cli jobs container container/age crypto platform/base
platform/gui      qv_platform_gui   platform/gui platform/base
resources         qv_resources      resources platform/gui platform/base
dialogs           qv_dialogs        dialogs resources platform/gui platform/base
commands          qv_commands_gui   commands dialogs jobs container container/age crypto resources platform/gui platform/base
shell             qv_shell          shell commands dialogs jobs container container/age crypto resources platform/gui platform/base
'
outside='tests fuzz benchmarks tools'  # folders outside the layers: they may include any header

declare -A library allowed links
while read -r folder lib rest; do
    [[ -z "$folder" ]] && continue
    library[$folder]=$lib
    allowed[$folder]=" $rest "
done <<<"$table"

# The links of our libraries, from every target_link_libraries of the build (statements may span
# lines).
while read -r target deps; do
    links[$target]="${links[$target]:-} $deps"
done < <(find . -name CMakeLists.txt -not -path './build*' -not -path './tests/*' -print0 |
         xargs -0 cat |
         awk '/target_link_libraries\(/ { s = ""; on = 1 }
              on { s = s " " $0; if ($0 ~ /\)/) { on = 0; print s } }' |
         sed -E 's/.*target_link_libraries\(//; s/\).*//; s/\b(PUBLIC|PRIVATE|INTERFACE)\b//g' |
         awk '{ deps = ""; for (i = 2; i <= NF; i++) if ($i ~ /^qv_/ && $i != "qv_warnings") deps = deps " " $i; print $1, deps }')

# True when library $1 reaches library $2 through its links.
reaches() {
    local from=$1 to=$2 seen=" " queue=("$1") next dep
    while ((${#queue[@]})); do
        next=${queue[0]}
        queue=("${queue[@]:1}")
        [[ "$next" == "$to" ]] && return 0
        [[ "$seen" == *" $next "* ]] && continue
        seen+="$next "
        for dep in ${links[$next]:-}; do queue+=("$dep"); done
    done
    [[ "$from" == "$to" ]]
}

# The path $1 without "." and ".." parts, in `path`; empty when it leaves the tree.
normalize() {
    local part parts=() kept=() IFS=/
    read -ra parts <<<"$1"
    for part in "${parts[@]}"; do
        case "$part" in
            '' | .) ;;
            ..) ((${#kept[@]})) || { path=; return; }; unset 'kept[-1]' ;;
            *) kept+=("$part") ;;
        esac
    done
    path="${kept[*]}"
}

# Every folder with sources, but those outside the layers and the builds.
prune=(-path ./.git -o -path './build*')
for folder in $outside; do prune+=(-o -path "./$folder"); done
source_types=(-name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp')
mapfile -t folders < <(find . \( "${prune[@]}" \) -prune -o -type f \( "${source_types[@]}" \) -printf '%h\n' |
                       sed 's|^\./||' | sort -u)

for folder in "${folders[@]}"; do
    if [[ -z "${library[$folder]:-}" ]]; then
        echo "$folder: a folder of sources that the layer table does not know"
        status=1
        continue
    fi
    while IFS=: read -r file line form include; do
        # Ours when the file is in the tree: a quoted include beside the file first, then from the root.
        path=
        if [[ "$form" == '"' ]]; then
            normalize "$folder/$include"
            [[ -n "$path" && -f "$path" ]] || path=
        fi
        if [[ -z "$path" ]]; then
            normalize "$include"
            [[ -n "$path" && -f "$path" ]] || continue  # not ours (the system's, or generated)
        fi
        target_folder=${path%/*}
        [[ "$target_folder" == "$path" ]] && target_folder=.
        if [[ -z "${library[$target_folder]:-}" || "${allowed[$folder]}" != *" $target_folder "* ]]; then
            echo "$file:$line: $folder may not include $include"
            status=1
        elif ! reaches "${library[$folder]}" "${library[$target_folder]}"; then
            echo "$file:$line: includes $include, but ${library[$folder]} does not link ${library[$target_folder]}"
            status=1
        fi
    done < <(find "$folder" -maxdepth 1 -type f \( "${source_types[@]}" \) -print0 |
             xargs -0 -r grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^>"]+[>"]' |
             sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^>"]+)[>"].*/\1:\2:\3:\4/')
done

qt_free=()
for folder in "${!library[@]}"; do [[ "$folder" != platform/gui ]] && qt_free+=("$folder"); done
qt="$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Q[A-Za-z]*|qdrawutil\.h|Qt[A-Za-z]*/[^>"]*)[>"]' \
        "${qt_free[@]}" 2>/dev/null |
      grep -vE '^(shell/main\.cpp|resources/Install\.cpp):')"
if [[ -n "$qt" ]]; then
    echo "Qt is included outside platform/gui:"
    echo "$qt"
    status=1
fi
exit $status
