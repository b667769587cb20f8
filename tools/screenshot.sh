#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes doc/velmor-form.png from the real program: Velmor runs on a scratch copy of the demo setup
# in an 80 x 25 tmux pane on its own socket, a few answers are typed, and the pane's cells with
# their colours are drawn with a PC console font.
#   tools/screenshot.sh [path/to/velmor] [output.png]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
binary=$(realpath "${1:-$here/build/velmor}")
output=${2:-$here/doc/velmor-form.png}
font=${VELMOR_SCREENSHOT_FONT:-/usr/share/consolefonts/default8x16.psf.gz}
socket=velmor-shot

if [ ! -x "$binary" ]; then
    echo "screenshot: no program at $binary; build it first (make build)" >&2
    exit 1
fi

# tmux for the pane, console-data for the code page 437 console font.
need=(tmux python3)
[ -e "$font" ] || need+=(console-data)
"$here/tools/deps.sh" --only "${need[@]}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmor-shot-XXXXXX")
tmux_() { tmux -L "$socket" -f "$scratch/tmux.conf" "$@"; }
cleanup() {
    tmux_ kill-server 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

cp -r "$here/demo/dos" "$scratch/"
cat >"$scratch/tmux.conf" <<'EOF'
set -g default-terminal tmux-256color
set -g status off
set -g remain-on-exit on
set -s escape-time 10
EOF

# Fails with the pane's text when `pattern` does not show within a few seconds.
waitFor() {
    local pattern=$1
    for _ in $(seq 100); do
        if tmux_ capture-pane -p -t velmor | grep -qF -- "$pattern"; then return 0; fi
        sleep 0.1
    done
    echo "screenshot: \"$pattern\" did not appear; the pane shows:" >&2
    tmux_ capture-pane -p -t velmor >&2 || true
    exit 1
}

# Waits until the pane stops changing.
waitSettled() {
    local before now
    before=$(tmux_ capture-pane -p -e -t velmor)
    for _ in $(seq 50); do
        sleep 0.2
        now=$(tmux_ capture-pane -p -e -t velmor)
        [ "$now" = "$before" ] && return 0
        before=$now
    done
}

answer() {
    [ -z "$1" ] || tmux_ send-keys -t velmor -l -- "$1"
    tmux_ send-keys -t velmor Enter
}

LC_ALL=C.UTF-8 tmux_ new-session -d -s velmor -x 80 -y 25 \
    -c "$scratch/dos/c/SP" \
    -e LC_ALL=C.UTF-8 -e "VELMOR_DRIVES=C=$scratch/dos/c" -e 'SPDIR=C:\SP' \
    "$binary"
waitFor "Datenübertragung zu Box"
# Line input reads what was typed ahead, so the answers need no pauses between them.
answer Q0BOX
answer Q0ABC
answer "" # the default directory, C:\UPLOAD\
answer INFO
answer ALLE
answer "" # an empty file name opens the picker
waitFor "ANTENNE.P01"
tmux_ send-keys -t velmor Down Down
waitSettled

tmux_ capture-pane -p -e -N -t velmor >"$scratch/capture.txt"
tmux_ send-keys -t velmor C-c
mkdir -p "$(dirname "$output")"
python3 "$here/tools/render_screen.py" --font "$font" --out "$output" "$scratch/capture.txt"
echo "Wrote $output"
