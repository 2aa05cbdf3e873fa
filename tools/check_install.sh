#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks what the build in BUILD (default build/) installs, and the Debian packages, without
# root and without a display:
#   - cmake --install into a scratch DESTDIR gives exactly the files of data/installed-files.txt
#   - the desktop entry passes desktop-file-validate, the AppStream data appstreamcli validate
#     --no-net, the MIME file xmllint and update-mime-database (*.qvn, case-sensitive); the
#     file-manager actions are read as their file managers read them, and each calls quillvane
#     with --encrypt, --decrypt or --wipe
#   - each manual page renders with man -l without a warning, passes mandoc -Tlint, has the
#     sections a page needs, shows every usage form of its program's --help in SYNOPSIS and
#     describes every option of --help under OPTIONS (what is missing is named)
#   - the uninstall target removes every installed file (names with blanks too) and nothing else
#   - dpkg-buildpackage -us -uc -b, in a scratch copy of the tree, gives the packages qvn and
#     quillvane (and their -dbgsym packages) holding exactly their share of the installed files;
#     qvn depends on no Qt, X or GL library; lintian --pedantic -I shows no tag
# Exits non-zero on any failure; every check runs even when an earlier one failed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$QV_ROOT" || exit 1

qv_install_packages --test || exit 1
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
for f in "$root"/usr/bin/quillvane "$root"/usr/bin/qvn "$root"/usr/share/quillvane/nautilus/*; do
    [[ -x "$f" ]] || fail "${f#"$root"/} is not executable"
done
# A library search path in a program (above all an empty or relative entry, which means the
# current folder) would let the folder it runs in choose its libraries.
for f in "$root"/usr/bin/quillvane "$root"/usr/bin/qvn "$build"/bin/quillvane "$build"/bin/qvn; do
    [[ -f "$f" ]] || continue
    if readelf -d "$f" | grep -E '\((RPATH|RUNPATH)\)' >&2; then
        fail "${f#"$root"/} carries a library search path"
    fi
done
find "$root/usr" -type d ! -perm 755 -printf 'folder %p is not rwxr-xr-x\n' | grep . >&2 && fail "folder permissions"

qv_say "desktop entry, AppStream data, MIME type"
desktop="$share/applications/$app_id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=quillvane %F' "$desktop" || fail "the desktop entry does not start quillvane on the files (%F)"
# The window's class, as the desktop program sets it (Qt: the executable's name).
grep -qx 'StartupWMClass=quillvane' "$desktop" || fail "the desktop entry's StartupWMClass is not quillvane"
appstreamcli validate --no-net --explain "$share/metainfo/$app_id.metainfo.xml" ||
    fail "appstreamcli validate"
grep -q '<project_license>MIT</project_license>' "$share/metainfo/$app_id.metainfo.xml" ||
    fail "the AppStream data names no project licence"
mime="$share/mime/packages/$app_id.xml"
xmllint --noout "$mime" || fail "xmllint $mime"
xmllint --noout "$share/icons/hicolor/scalable/apps/$app_id.svg" || fail "xmllint on the scalable icon"
mkdir -p "$scratch/mime/packages" && cp "$mime" "$scratch/mime/packages/"
if XDG_DATA_DIRS="$scratch" update-mime-database "$scratch/mime" 2>"$scratch/mime.log"; then
    grep -q '^50:application/x-quillvane:\*\.qvn:cs$' "$scratch/mime/globs2" ||
        fail "update-mime-database does not map *.qvn (case-sensitive) to application/x-quillvane"
    grep -q '^50:application/x-age-encrypted:\*\.age:cs$' "$scratch/mime/globs2" ||
        fail "update-mime-database does not map *.age (case-sensitive) to application/x-age-encrypted"
else
    cat "$scratch/mime.log" >&2
    fail "update-mime-database"
fi

qv_say "file-manager actions"
# Each action file is a key file: its groups and keys as its file manager wants them, and every
# command starts quillvane with one of its three commands on the selected files.
python3 - "$desktop" "$share"/kio/servicemenus/*.desktop "$share"/nemo/actions/*.nemo_action <<'EOF' ||
import configparser, re, sys
ok = True
def bad(path, why):
    global ok
    ok = False
    print(f"check_install: {path}: {why}", file=sys.stderr)
command = re.compile(r"^quillvane --(encrypt|decrypt|wipe)( --)? %F$")
for path in sys.argv[1:]:
    keys = configparser.ConfigParser(interpolation=None, strict=True)
    keys.optionxform = str
    try:
        keys.read(path, encoding="utf-8")
    except configparser.Error as e:
        bad(path, f"not a key file: {e}")
        continue
    if path.endswith(".nemo_action"):
        group = keys["Nemo Action"] if keys.has_section("Nemo Action") else None
        if group is None:
            bad(path, "no [Nemo Action] group")
            continue
        for key in ("Name", "Exec", "Selection"):
            if key not in group:
                bad(path, f"no {key}")
        if "Extensions" not in group and "Mimetypes" not in group:
            bad(path, "neither Extensions nor Mimetypes")
        if not command.match(group.get("Exec", "")):
            bad(path, f"Exec is not a quillvane command: {group.get('Exec')}")
        continue
    entry = keys["Desktop Entry"] if keys.has_section("Desktop Entry") else None
    if entry is None:
        bad(path, "no [Desktop Entry] group")
        continue
    actions = [a for a in entry.get("Actions", "").split(";") if a]
    if not actions:
        bad(path, "no Actions")
    if entry.get("Type") == "Service" and not entry.get("MimeType"):
        bad(path, "a service menu without MimeType")
    for action in actions:
        name = f"Desktop Action {action}"
        if not keys.has_section(name):
            bad(path, f"no [{name}] group")
            continue
        if not keys[name].get("Name"):
            bad(path, f"[{name}] has no Name")
        if not command.match(keys[name].get("Exec", "")):
            bad(path, f"[{name}] Exec is not a quillvane command: {keys[name].get('Exec')}")
sys.exit(0 if ok else 1)
EOF
    fail "file-manager action files"
thunar="$share/quillvane/thunar/thunar-uca.xml"
if xmllint --noout "$thunar"; then
    commands="$(xmllint --xpath '//action/command/text()' "$thunar" | sort | tr '\n' ' ')"
    [[ "$commands" == "quillvane --decrypt %F quillvane --encrypt %F quillvane --wipe %F " ]] ||
        fail "the Thunar actions' commands: $commands"
else
    fail "xmllint $thunar"
fi
for script in "$share"/quillvane/nautilus/*; do
    sh -n "$script" || fail "$script: shell syntax"
    grep -qE '^exec quillvane --(encrypt|decrypt|wipe) -- "\$@"$' "$script" ||
        fail "$script does not start quillvane on its arguments"
done

qv_say "manual pages and completions"
# The options a program's --help lists: -x and --long words at the start of its lines (not Qt's
# -platform and the like).
options_of() {
    "$1" --help | grep -oE '^ +(-[a-zA-Z](, --[a-z][a-z-]*)?|--[a-z][a-z-]*)([ ,=]|$)' |
        grep -oE -- '--?[a-z][a-z-]*'
}
# The usage forms of a --help text, one a line: from the line that begins with "usage:" to the
# first line that neither is indented nor begins with "or:"; a line that does not name the
# program continues the form before it.
usage_forms() { # PROGRAM < help
    awk -v p="$1" '
        !on && tolower($1) == "usage:" { on = 1; sub(/^[^:]*:[ \t]*/, ""); form = $0; next }
        on && /^[ \t]*or:/ { print form; sub(/^[ \t]*or:[ \t]*/, ""); form = $0; next }
        on && /^[ \t]+/ { line = $0; sub(/^[ \t]+/, "", line)
                          if (line ~ ("^" p "( |$)")) { print form; form = line } else form = form " " line; next }
        on { print form; exit }'
}
# The form's command word: the first word after the program, unless it is an optional part.
form_key() { awk '{ k = $2; if (k ~ /^\[/) k = ""; gsub(/[()]/, "", k); print k }'; }
# The options a text names, one a line; with "clusters", -abc counts as -a, -b and -c.
tokens_of() { # [clusters] < text
    grep -oE -- '(^|[^A-Za-z0-9-])--?[A-Za-z][A-Za-z0-9-]*' | sed -E 's/^[^-]*//' |
        if [[ "${1:-}" == clusters ]]; then
            awk '/^-[A-Za-z][A-Za-z]+$/ { for (i = 2; i <= length($0); i++) print "-" substr($0, i, 1); next } { print }'
        else cat; fi | LC_ALL=C sort -u
}
section_of() { # NAME < rendered page
    awk -v s="$1" '/^[A-Z]/ { on = ($0 == s); next } on'
}
for program in qvn quillvane; do
    page="$share/man/man1/$program.1.gz"
    [[ -f "$page" ]] || { fail "no manual page $program.1"; continue; }
    warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
    [[ -z "$warnings" ]] || { echo "$warnings" >&2; fail "$program.1: man -l warns"; }
    lint="$(zcat "$page" | mandoc -Tlint 2>&1)"
    [[ -z "$lint" ]] || { echo "$lint" >&2; fail "$program.1: mandoc -Tlint"; }
    # Wide enough that no line is broken: every form of SYNOPSIS on one line.
    text="$(MANWIDTH=1000 man -l "$page" 2>/dev/null | sed 's/.\x08//g')"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
        grep -qx "$section" <<<"$text" || fail "$program.1 has no $section section"
    done
    synopsis="$(section_of SYNOPSIS <<<"$text" | sed -E 's/^ +//' | grep .)"
    help="$("$build/bin/$program" --help)"
    while read -r form; do
        key="$(form_key <<<"$form")"
        same="$(while read -r line; do [[ "$(form_key <<<"$line")" == "$key" ]] && echo "$line"; done <<<"$synopsis")"
        if [[ -z "$same" ]]; then
            fail "$program.1: SYNOPSIS has no form '$program${key:+ $key}' of --help"
            continue
        fi
        while read -r option; do
            [[ -n "$option" ]] || continue
            grep -qxF -- "$option" <(tokens_of clusters <<<"$same") ||
                fail "$program.1: SYNOPSIS '$program${key:+ $key}' lacks $option of --help"
        done < <(tokens_of clusters <<<"$form")
    done < <(usage_forms "$program" <<<"$help")
    described="$(section_of OPTIONS <<<"$text" | tokens_of)"
    listed="$(options_of "$build/bin/$program" | LC_ALL=C sort -u)"
    while read -r option; do
        grep -qxF -- "$option" <<<"$described" || fail "$program.1: OPTIONS does not describe $option of $program --help"
    done <<<"$listed"
    # The other way round only a note: the page may describe an option before the program has it.
    tags="$(section_of OPTIONS <<<"$text" | grep -E '^ {7}-' | tokens_of)"
    missing="$(LC_ALL=C comm -23 <(echo "$tags") <(echo "$listed") | tr '\n' ' ')"
    [[ -z "${missing// /}" ]] || echo "check_install: note: $program.1 describes options that $program --help does not list: $missing"
done
bash -n data/completions/qvn.bash || fail "bash completion syntax"
if command -v zsh >/dev/null; then zsh -n data/completions/_qvn || fail "zsh completion syntax"; fi
while read -r option; do
    [[ $option == --* ]] || continue
    grep -qF -- "$option" data/completions/_qvn ||
        fail "data/completions/_qvn does not complete $option of qvn --help: add it there"
done < <(options_of "$build/bin/qvn")

qv_say "uninstall"
# The uninstall target removes exactly what was installed, names with blanks included, and
# nothing of the folder it is run from, where files named like the words of those names wait.
uroot="$scratch/uninstall-root"
build_dir="$(cd "$build" && pwd)"
decoys="$scratch/uninstall-cwd"
mkdir -p "$decoys"
for word in Encrypt Decrypt Wipe with Quillvane; do echo keep >"$decoys/$word"; done
if DESTDIR="$uroot" cmake --install "$build" --prefix /usr >"$scratch/uninstall.log" 2>&1 &&
    (cd "$decoys" && DESTDIR="$uroot" cmake --build "$build_dir" --target uninstall) >>"$scratch/uninstall.log" 2>&1; then
    left="$(find "$uroot" ! -type d)"
    [[ -z "$left" ]] || fail "uninstall left files behind: $left"
    find "$uroot" -type d -path '*quillvane*' | grep . >&2 && fail "uninstall left the program's own folders"
    for word in Encrypt Decrypt Wipe with Quillvane; do
        [[ "$(cat "$decoys/$word" 2>/dev/null)" == keep ]] || fail "uninstall removed $word from the folder it ran in"
    done
else
    cat "$scratch/uninstall.log" >&2
    fail "cmake --build $build --target uninstall"
fi

qv_say "Debian packages"
# A copy of the tree as git sees it (tracked and new files, nothing ignored), so that the build
# leaves the working tree as it was.
src="$scratch/deb/quillvane"
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -co --exclude-standard -z |
        while IFS= read -r -d '' f; do if [[ -e "$f" || -L "$f" ]]; then printf '%s\0' "$f"; fi; done |
        xargs -0 cp --parents -a -t "$src" || fail "copying the tree"
else
    # Not a git checkout: everything but the build folders.
    find . -mindepth 1 -maxdepth 1 ! -name 'build*' ! -name 'obj-*' ! -name .git -exec cp -a -t "$src" {} + ||
        fail "copying the tree"
fi
if (cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$QV_JOBS" dpkg-buildpackage -us -uc -b) >"$scratch/deb.log" 2>&1; then
    debs="$scratch/deb"
    version="$(dpkg-parsechangelog -l debian/changelog -S Version)"
    arch="$(dpkg-architecture -q DEB_HOST_ARCH)"
    for package in qvn quillvane qvn-dbgsym quillvane-dbgsym; do
        [[ -f "$debs/${package}_${version}_$arch.deb" ]] || fail "no package $package"
    done
    # Each package holds exactly the installed files that its debian/PACKAGE.install names
    # (a path, a glob, or a folder and all below it), and its copyright and changelog.
    grep -v '^#' debian/not-installed | sed 's|^usr/||' >"$scratch/not-installed"
    : >"$scratch/claimed"
    for package in qvn quillvane; do
        deb="$debs/${package}_${version}_$arch.deb"
        [[ -f "$deb" ]] || continue
        while read -r file; do
            while read -r pattern; do
                [[ "$pattern" == '#'* ]] && continue
                pattern="${pattern#usr/}"
                # shellcheck disable=SC2053
                if [[ -n "$pattern" && ( "$file" == $pattern || "$file" == "$pattern"/* ) ]]; then
                    echo "$file"; break
                fi
            done <"debian/$package.install"
        done <"$scratch/expected" >"$scratch/$package.expected"
        cat "$scratch/$package.expected" >>"$scratch/claimed"
        printf '%s\n' "share/doc/$package/changelog.gz" "share/doc/$package/copyright" >>"$scratch/$package.expected"
        LC_ALL=C sort -o "$scratch/$package.expected" "$scratch/$package.expected"
        dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./usr/||' | LC_ALL=C sort >"$scratch/$package.files"
        diff -u "$scratch/$package.expected" "$scratch/$package.files" >&2 ||
            fail "the files of the package $package (+) against its share of data/installed-files.txt (-)"
        dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qE '(pre|post)(inst|rm)$' &&
            fail "the package $package has maintainer scripts"
        echo "$package: $(dpkg-deb --field "$deb" Depends)"
    done
    unclaimed="$(LC_ALL=C sort -u "$scratch/claimed" "$scratch/not-installed" | LC_ALL=C comm -23 "$scratch/expected" -)"
    [[ -z "$unclaimed" ]] || fail "installed files in no package: $unclaimed"
    dups="$(LC_ALL=C sort "$scratch/claimed" | uniq -d)"
    [[ -z "$dups" ]] || fail "installed files in both packages: $dups"
    qvn_deps="$(dpkg-deb --field "$debs/qvn_${version}_$arch.deb" Depends Recommends 2>/dev/null)"
    grep -qiE 'qt|libx|xcb|libgl|wayland' <<<"$qvn_deps" && fail "qvn depends on a graphical library: $qvn_deps"
    grep -qE '(^|[ ,])qvn([ ,(]|$)' <<<"$(dpkg-deb --field "$debs/quillvane_${version}_$arch.deb" Recommends 2>/dev/null)" ||
        fail "quillvane does not recommend qvn"
    lintian --pedantic -I --tag-display-limit 0 "$debs"/*.changes >"$scratch/lintian.log" 2>&1
    grep -v 'running with root privileges' "$scratch/lintian.log" >"$scratch/lintian.tags"
    if grep -q . "$scratch/lintian.tags"; then
        cat "$scratch/lintian.tags" >&2
        fail "lintian --pedantic -I: mend each tag, or override it with the reason in debian/"
    else
        echo "lintian --pedantic -I: no tags"
    fi
else
    tail -n 60 "$scratch/deb.log" >&2
    fail "dpkg-buildpackage -us -uc -b"
fi

if [[ $failures -ne 0 ]]; then
    qv_say "check_install: $failures checks FAILED"
    exit 1
fi
qv_say "check_install: installation and packages are as expected"
