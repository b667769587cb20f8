#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the source package in debian/ the way a packager does
# (dpkg-buildpackage, with the tests unless DEB_BUILD_OPTIONS has nocheck), checks it with lintian
# and by what it holds, then, as root, installs it, starts the installed /usr/bin/velmor once in a
# pseudo-terminal until the form shows, and removes it again.
#   tools/package-check.sh [folder]        the .deb is left in folder (default build-deb/)
#   DEB_BUILD_OPTIONS=nocheck tools/package-check.sh    without the tests (CI has just run them)
# The build runs on a copy of the tracked files in a scratch folder, so the tree stays clean and
# nothing is written beside it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$here/build-deb}")
socket=velmor-pkg

fail() {
    echo "package-check: $*" >&2
    exit 1
}

nocheck=false
case " ${DEB_BUILD_OPTIONS:-} " in *" nocheck "*) nocheck=true ;; esac
root=false
[ "$(id -u)" -eq 0 ] && root=true
# debhelper and dpkg-dev build, lintian checks, tmux runs the installed program, groff checks the
# manual page; the tests' packages come with tools/deps.sh anyway.
"$here/tools/deps.sh" debhelper dpkg-dev lintian tmux groff-base

warnings=$(groff -man -Tutf8 -ww -z "$here/man/velmor.1" 2>&1) || true
[ -z "$warnings" ] || fail "man/velmor.1 does not format cleanly: $warnings"

version=$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmor-pkg-XXXXXX")
tmux_() { tmux -L "$socket" -f "$scratch/tmux.conf" "$@"; }
cleanup() {
    [ -f "$scratch/tmux.conf" ] && tmux_ kill-server 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
log=$scratch/log
# Quiet unless a step fails; then its output explains why.
quietly() {
    "$@" >"$log" 2>&1 || {
        tail -n 60 "$log" >&2
        fail "failed: $*"
    }
}

source=$scratch/velmor-$version
mkdir -p "$source"
if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked files and new ones not yet added, as they stand in the working tree.
    git -C "$here" ls-files -z --cached --others --exclude-standard |
        tar -C "$here" -c --null --ignore-failed-read -T - 2>/dev/null | tar -C "$source" -x
else
    tar -C "$here" -c --exclude='./build*' --exclude='./obj-*' . | tar -C "$source" -x
fi

profiles=()
$nocheck && profiles=(-Pnocheck)
echo "package-check: dpkg-buildpackage of velmor $version$($nocheck && echo ', without the tests')"
(cd "$source" && quietly dpkg-buildpackage -us -uc "${profiles[@]}")
# A packager's build only reports compiler warnings (the hardening flags bring their own); here
# they fail the check, as they fail Velmor's own build.
if grep -E '^[^ ]+\.(c|cc|cpp|h|hpp):[0-9]+(:[0-9]+)?: warning: |^(cc1plus|ld|/usr/bin/ld): warning: ' \
    "$log" >"$scratch/warnings"; then
    head -n 40 "$scratch/warnings" >&2
    fail "the package build warns"
fi
$nocheck || grep -m1 'tests passed' "$log" | sed 's/^/package-check: dh_auto_test: /'
changes=$scratch/velmor_${version}_$(dpkg --print-architecture).changes
[ -f "$changes" ] || fail "dpkg-buildpackage wrote no $(basename "$changes")"
debs=("$scratch"/velmor_"$version"_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || fail "dpkg-buildpackage wrote no .deb"

# lintian on the source package and the .deb together; every tag it finds is shown.
status=0
lintian --fail-on error,warning --info --display-info "$changes" >"$scratch/lintian" 2>&1 ||
    status=$?
cat "$scratch/lintian"
[ "$status" -eq 0 ] || fail "lintian found errors or warnings"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velmor ] || fail "package name is '$(field Package)'"
[ "$(field Section)" = hamradio ] || fail "section is '$(field Section)', not hamradio"
depends=$(field Depends)
for library in libc6 libgcc-s1 libstdc++6 libtinfo6 libncursesw6; do
    grep -q "\b$library\b" <<<"$depends" || fail "Depends does not name $library: '$depends'"
done
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/velmor ./usr/share/man/man1/velmor.1.gz ./usr/share/doc/velmor/README.md.gz \
    ./usr/share/doc/velmor/copyright ./usr/share/doc/velmor/changelog.gz \
    ./usr/share/doc/velmor/examples/VELMOR.INI ./usr/share/doc/velmor/doc/velmor-form.png; do
    grep -q " $path\$" <<<"$contents" || fail "$path is not in the package"
done
# The hardening dpkg-buildflags was asked for: a position-independent program, relro, bind now,
# fortified calls.
dpkg-deb -x "$deb" "$scratch/unpacked"
binary=$scratch/unpacked/usr/bin/velmor
elf=$(readelf -hldW --dyn-syms "$binary")
grep -q 'Type: *DYN' <<<"$elf" || fail "/usr/bin/velmor is not position-independent"
grep -q GNU_RELRO <<<"$elf" || fail "/usr/bin/velmor has no relro segment"
grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$elf" || fail "/usr/bin/velmor is not bound now"
grep -q '__[a-z]*_chk@' <<<"$elf" || fail "/usr/bin/velmor is not fortified"
mkdir -p "$out"
cp "$deb" "$out/"
echo "package-check: $out/$(basename "$deb"), lintian clean; Depends: $depends"

if ! $root; then
    echo "package-check: not root, so the package is neither installed nor started."
    exit 0
fi

installedBefore=false
dpkg-query -W -f='${Status}' velmor 2>/dev/null | grep -q 'install ok installed' &&
    installedBefore=true
dpkg -i "$deb" >"$log" 2>&1 || { cat "$log" >&2; fail "dpkg -i failed"; }
[ -x /usr/bin/velmor ] || fail "/usr/bin/velmor is missing after dpkg -i"
[ "$(/usr/bin/velmor --version </dev/null)" = "velmor $version" ] ||
    fail "/usr/bin/velmor --version does not say 'velmor $version'"
if command -v man >/dev/null; then
    man -w velmor >/dev/null 2>&1 || fail "man does not find the installed velmor page"
fi

mkdir -p "$scratch/c/SP"
cp "$scratch/unpacked/usr/share/doc/velmor/examples/VELMOR.INI" "$scratch/c/SP/"
cat >"$scratch/tmux.conf" <<'CONF'
set -g default-terminal tmux-256color
set -g status off
set -g remain-on-exit on
CONF

showPane() {
    echo "The pane shows:" >&2
    tmux_ capture-pane -p -t velmor >&2 || true
}

# A shell waits for velmor and keeps its status: tmux 3.3 now and then leaves an ended pane's
# program unreaped, and then has no status to give. Its trap (reset for velmor) keeps a SIGINT
# from ending it first.
LC_ALL=C.UTF-8 tmux_ new-session -d -s velmor -x 80 -y 25 -c "$scratch/c/SP" \
    -e LC_ALL=C.UTF-8 -e "VELMOR_DRIVES=C=$scratch/c" -e 'SPDIR=C:\SP' \
    "trap : INT; /usr/bin/velmor; echo \$? >'$scratch/status'"
shown=false
for _ in $(seq 100); do
    if tmux_ capture-pane -p -t velmor | grep -qF "Datenübertragung zu Box"; then
        shown=true
        break
    fi
    sleep 0.1
done
$shown || {
    showPane
    fail "the installed velmor did not show its form"
}

tmux_ send-keys -t velmor C-c
for _ in $(seq 50); do
    [ -s "$scratch/status" ] && break
    sleep 0.1
done
[ -s "$scratch/status" ] || {
    showPane
    fail "velmor did not end on Ctrl+C"
}
status=$(cat "$scratch/status")
[ "$status" = 130 ] || {
    showPane
    fail "velmor ended with status $status after Ctrl+C, not 130"
}
echo "package-check: the installed /usr/bin/velmor showed the form and ended on Ctrl+C."

if $installedBefore; then
    echo "package-check: velmor was installed before the check; the new package stays installed."
else
    dpkg --purge velmor >"$log" 2>&1 || { cat "$log" >&2; fail "dpkg --purge velmor failed"; }
    [ ! -e /usr/bin/velmor ] || fail "/usr/bin/velmor is still there after removal"
    echo "package-check: removed again."
fi
