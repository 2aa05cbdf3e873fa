#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the layers (run by ctest as layers_tests). The table below says, for each folder, the
# library it builds and the folders whose headers it may include. Every include of a header of
# ours must be allowed by the table and matched by a link in CMake: the folder's library must
# reach the included folder's library through its target_link_libraries. Qt is included only in
# platform/gui, the desktop program's main and the picture embedding (resources/Install.cpp).
set -u
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 2
status=0

# folder          library           may include
table='
platform/base     qv_platform_base  platform/base
crypto            qv_crypto         crypto platform/base
container         qv_core           container crypto platform/base
jobs              qv_jobs           jobs container crypto platform/base
cli               qv_cli            cli jobs container crypto platform/base
platform/gui      qv_platform_gui   platform/gui platform/base
resources         qv_resources      resources platform/gui platform/base
dialogs           qv_dialogs        dialogs resources platform/gui platform/base
commands          qv_commands_gui   commands dialogs jobs container crypto resources platform/gui platform/base
shell             qv_shell          shell commands dialogs jobs container crypto resources platform/gui platform/base
'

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

folder_of() {  # the folder of an included path: platform/X, or the first name
    case "$1" in
        platform/*) echo "${1%%/*}/$(echo "$1" | cut -d/ -f2)" ;;
        *) echo "${1%%/*}" ;;
    esac
}

for folder in "${!library[@]}"; do
    while IFS=: read -r file line include; do
        target_folder=$(folder_of "$include")
        if [[ -z "${library[$target_folder]:-}" ]]; then
            continue  # not a folder of ours (a generated header, a test's)
        fi
        if [[ "${allowed[$folder]}" != *" $target_folder "* ]]; then
            echo "$file:$line: $folder may not include $include"
            status=1
        elif ! reaches "${library[$folder]}" "${library[$target_folder]}"; then
            echo "$file:$line: includes $include, but ${library[$folder]} does not link ${library[$target_folder]}"
            status=1
        fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$folder" \
                 --include='*.h' --include='*.cpp' |
             sed -E 's/^([^:]+):([0-9]+):.*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1:\2:\3/')
done

qt="$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(Q[A-Za-z]*|qdrawutil\.h|Qt[A-Za-z]*/[^>]*)>' \
        crypto container jobs commands dialogs shell cli platform/base resources 2>/dev/null |
      grep -vE '^(shell/main\.cpp|resources/Install\.cpp):')"
if [[ -n "$qt" ]]; then
    echo "Qt is included outside platform/gui:"
    echo "$qt"
    status=1
fi
exit $status
