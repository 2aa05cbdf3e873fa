#!/usr/bin/env bash
# Checks what the build in BUILD (default build/) installs and packages, without root and
# without a display:
#   - cmake --install into a scratch DESTDIR gives exactly the files of data/installed-files.txt
#   - the desktop entry passes desktop-file-validate, the AppStream data appstreamcli validate
#     --no-net, the MIME file xmllint and update-mime-database (which must map *.qvn to it)
#   - the manual pages render without warnings and name every option of their program's --help;
#     the zsh completion names every long option of qvn --help (bash reads them from --help)
#   - cpack -G DEB builds the package, whose files are the same tree under /usr; lintian on it:
#     errors fail, warnings are listed
# Exits non-zero on any failure; every check runs even when an earlier one failed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$QV_ROOT" || exit 1

qv_install_packages || exit 1
build="${1:-build}"
[[ -f "$build/CMakeCache.txt" ]] || { echo "check_install: $build is not a build folder (run tools/test.sh first)" >&2; exit 1; }
app_id=org.quillvane.Quillvane
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "check_install: FAILED: $*" >&2; failures=$((failures + 1)); }

qv_say "install into a scratch DESTDIR"
root="$scratch/root"
if ! DESTDIR="$root" cmake --install "$build" --prefix /usr >"$scratch/install.log"; then
    cat "$scratch/install.log" >&2
    fail "cmake --install"
fi
(cd "$root/usr" 2>/dev/null && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/installed"
grep -v '^#' data/installed-files.txt | LC_ALL=C sort >"$scratch/expected"
if ! diff -u "$scratch/expected" "$scratch/installed" >"$scratch/tree.diff"; then
    echo "installed tree (+) against data/installed-files.txt (-):" >&2
    cat "$scratch/tree.diff" >&2
    fail "installed tree"
fi
share="$root/usr/share"
for f in bin/quillvane bin/qvn; do
    [[ -x "$root/usr/$f" ]] || fail "$f is not executable"
done
find "$root/usr" -type d ! -perm 755 -printf 'folder %p is not rwxr-xr-x\n' | grep . >&2 && fail "folder permissions"

qv_say "desktop entry, AppStream data, MIME type"
desktop="$share/applications/$app_id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=quillvane %F' "$desktop" || fail "the desktop entry does not start quillvane on the files (%F)"
appstreamcli validate --no-net --explain "$share/metainfo/$app_id.metainfo.xml" ||
    fail "appstreamcli validate"
mime="$share/mime/packages/$app_id.xml"
xmllint --noout "$mime" || fail "xmllint $mime"
xmllint --noout "$share/icons/hicolor/scalable/apps/$app_id.svg" || fail "xmllint on the scalable icon"
mkdir -p "$scratch/mime/packages" && cp "$mime" "$scratch/mime/packages/"
if XDG_DATA_DIRS="$scratch" update-mime-database "$scratch/mime" 2>"$scratch/mime.log"; then
    grep -q '^50:application/x-quillvane:\*\.qvn$' "$scratch/mime/globs2" ||
        fail "update-mime-database does not map *.qvn to application/x-quillvane"
    grep -q '^50:application/x-age-encrypted:\*\.age$' "$scratch/mime/globs2" ||
        fail "update-mime-database does not map *.age to application/x-age-encrypted"
else
    cat "$scratch/mime.log" >&2
    fail "update-mime-database"
fi

qv_say "manual pages and completions"
# The options a program's --help lists: -x and --long words at the start of its lines.
options_of() {
    "$1" --help | grep -oE '^ +(-[a-zA-Z]|--[a-z][a-z-]*)(, --[a-z][a-z-]*)?' | grep -oE -- '--?[a-z][a-z-]*'
}
for program in qvn quillvane; do
    page="$share/man/man1/$program.1.gz"
    [[ -f "$page" ]] || continue
    warnings="$(zcat "$page" | LC_ALL=C.UTF-8 MANROFFSEQ='' groff -man -ww -z -Tutf8 2>&1)"
    [[ -z "$warnings" ]] || { echo "$warnings" >&2; fail "$program.1 has groff warnings"; }
    text="$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 2>/dev/null | sed 's/.\x08//g')"
    while read -r option; do
        grep -qF -- "$option" <<<"$text" || fail "$program.1 does not describe $option of $program --help"
    done < <(options_of "$build/bin/$program")
done
bash -n data/completions/qvn.bash || fail "bash completion syntax"
if command -v zsh >/dev/null; then zsh -n data/completions/_qvn || fail "zsh completion syntax"; fi
while read -r option; do
    [[ $option == --* ]] || continue
    grep -qF -- "$option" data/completions/_qvn ||
        fail "data/completions/_qvn does not complete $option of qvn --help: add it there"
done < <(options_of "$build/bin/qvn")

qv_say "Debian package"
rm -f "$build"/quillvane_*.deb
if (cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1); then
    deb="$(ls "$build"/quillvane_*.deb)"
    echo "built $deb"
    dpkg-deb --field "$deb"
    dpkg-deb --contents "$deb" | awk '{ print $6 }' | grep -v '/$' | sed 's|^\./usr/||' | LC_ALL=C sort >"$scratch/packaged"
    diff -u "$scratch/expected" "$scratch/packaged" || fail "the package's files differ from data/installed-files.txt"
    dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qE '(pre|post)(inst|rm)$' && fail "the package has maintainer scripts"
    lintian --fail-on error --info --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1
    status=$?
    grep -v 'running with root privileges' "$scratch/lintian.log"
    if [[ $status -ne 0 ]] || grep -q '^E: ' "$scratch/lintian.log"; then fail "lintian found errors"; fi
    echo "lintian: $(grep -c '^W: ' "$scratch/lintian.log") warnings, $(grep -c '^E: ' "$scratch/lintian.log") errors"
else
    cat "$scratch/cpack.log" >&2
    fail "cpack -G DEB"
fi

if [[ $failures -ne 0 ]]; then
    qv_say "check_install: $failures checks FAILED"
    exit 1
fi
qv_say "check_install: installation and package are as expected"
