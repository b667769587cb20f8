#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a build folder, checks what it holds, installs it (as root) and
# starts the installed /usr/bin/velmor once in a pseudo-terminal until the form shows.
#   tools/package-check.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$here/build}")
socket=velmor-pkg

fail() {
    echo "package-check: $*" >&2
    exit 1
}

root=false
[ "$(id -u)" -eq 0 ] && root=true
# dpkg-dev lets CPack read the library dependencies, tmux runs the installed program, groff checks
# the manual page.
if $root; then "$here/tools/deps.sh" dpkg-dev tmux groff-base; fi

if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$here/man/velmor.1" 2>&1) || true
    [ -z "$warnings" ] || fail "man/velmor.1 does not format cleanly: $warnings"
fi

log=$(mktemp "${TMPDIR:-/tmp}/velmor-pkg-log-XXXXXX")
trap 'rm -f "$log"' EXIT
# Quiet unless a step fails; then its output explains why.
quietly() {
    "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }
}
if [ ! -f "$build/CMakeCache.txt" ]; then
    quietly cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# Only what the package holds: other targets of a shared folder may be mid-edit.
quietly cmake --build "$build" -j "$(nproc)" --target velmor
rm -f "$build"/velmor_*.deb
quietly cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build"
debs=("$build"/velmor_*.deb)
[ -f "${debs[0]}" ] || fail "cpack wrote no velmor_*.deb in $build"
deb=${debs[0]}
echo "Package: $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velmor ] || fail "package name is '$(field Package)'"
[ "$(field Section)" = hamradio ] || fail "section is '$(field Section)', not hamradio"
[ "$(field Maintainer)" = "Velmor developers" ] || fail "maintainer is '$(field Maintainer)'"
[ -n "$(field Description)" ] || fail "no description"
depends=$(field Depends)
grep -q 'libncursesw6' <<<"$depends" || fail "Depends does not name libncursesw6: '$depends'"
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/velmor ./usr/share/man/man1/velmor.1.gz; do
    grep -q " $path\$" <<<"$contents" || fail "$path is not in the package"
done
echo "Depends: $depends"

if ! $root; then
    echo "package-check: not root, so the package is neither installed nor started."
    exit 0
fi

dpkg -i "$deb" >/dev/null || fail "dpkg -i $deb failed"
[ -x /usr/bin/velmor ] || fail "/usr/bin/velmor is missing after dpkg -i"
if command -v man >/dev/null; then
    man -w velmor >/dev/null 2>&1 || fail "man does not find the installed velmor page"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmor-pkg-XXXXXX")
tmux_() { tmux -L "$socket" -f "$scratch/tmux.conf" "$@"; }
cleanup() {
    tmux_ kill-server 2>/dev/null || true
    rm -rf "$scratch" "$log"
}
trap cleanup EXIT
mkdir -p "$scratch/c/SP"
printf '# package check\r\nQ0BOX;C Q0BOX;>;>;Titel:;Q\r\n' >"$scratch/c/SP/VELMOR.INI"
cat >"$scratch/tmux.conf" <<'CONF'
set -g default-terminal tmux-256color
set -g status off
set -g remain-on-exit on
CONF

showPane() {
    echo "The pane shows:" >&2
    tmux_ capture-pane -p -t velmor >&2 || true
}

LC_ALL=C.UTF-8 tmux_ new-session -d -s velmor -x 80 -y 25 -c "$scratch/c/SP" \
    -e LC_ALL=C.UTF-8 -e "VELMOR_DRIVES=C=$scratch/c" -e 'SPDIR=C:\SP' /usr/bin/velmor
shown=false
for _ in $(seq 100); do
    if tmux_ capture-pane -p -t velmor | grep -qF "Datenübertragung zu Box"; then
        shown=true
        break
    fi
    sleep 0.1
done
$shown || { showPane; fail "the installed velmor did not show its form"; }

tmux_ send-keys -t velmor C-c
for _ in $(seq 50); do
    [ "$(tmux_ display -p -t velmor '#{pane_dead}')" = 1 ] && break
    sleep 0.1
done
[ "$(tmux_ display -p -t velmor '#{pane_dead}')" = 1 ] || { showPane; fail "velmor did not end on Ctrl+C"; }
status=$(tmux_ display -p -t velmor '#{pane_dead_status}')
[ "$status" = 130 ] || { showPane; fail "velmor ended with status $status after Ctrl+C, not 130"; }
echo "package-check: /usr/bin/velmor from $(basename "$deb") showed the form and ended on Ctrl+C."
