#!/usr/bin/env bash
# Checks which folder may include what (run by ctest as layers_tests):
#   - no file under platform/ includes a header of ours from outside platform/;
#   - Qt is included only in platform/gui, the desktop program's main and the picture
#     embedding (resources/Install.cpp); the core, qvn and the program's own classes see no Qt.
set -u
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit 2
status=0

outside="$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' platform | grep -vE '#[[:space:]]*include[[:space:]]*"platform/')"
if [[ -n "$outside" ]]; then
    echo "platform/ includes files from outside platform/:"
    echo "$outside"
    status=1
fi

qt="$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(Q[A-Za-z]*|qdrawutil\.h|Qt[A-Za-z]*/[^>]*)>' \
        crypto container jobs commands dialogs shell cli platform/base resources 2>/dev/null |
      grep -vE '^(shell/main\.cpp|resources/Install\.cpp):')"
if [[ -n "$qt" ]]; then
    echo "Qt is included outside platform/gui:"
    echo "$qt"
    status=1
fi
exit $status
