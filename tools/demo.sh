#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs Velmor on a scratch copy of the demo setup, so the working tree stays clean.
set -euo pipefail
binary=$(realpath "${1:-build/velmor}")
shift || true
here=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velmor-demo-XXXXXX")
cp -r "$here/demo/dos" "$scratch/"
# Drive C: of the DOS emulator is the folder dos/c; SP lives in C:\SP.
export VELMOR_DRIVES="C=$scratch/dos/c"
export SPDIR='C:\SP'
cd "$scratch/dos/c/SP"
touch "$scratch/.start"
status=0
"$binary" "$@" || status=$?
# Each line fits an 80-column terminal.
echo "Velmor endete mit Status $status."
echo "(0 fertig, 3 fertig mit Hinweisen der Prüfung, 1 Fehlermeldung, 130 Ctrl+C)"
echo "Demo-Ordner: $scratch/dos/c (Laufwerk C:)"
# A run that did not finish leaves its lines beside the script, in its name with .$$$ added
# (Velmor.DO.$$$).
script=$(find "$scratch/dos/c/SP" -maxdepth 1 -type f -newer "$scratch/.start" ! -name '*.$$$' \
    -print -quit)
unfinished=$(find "$scratch/dos/c/SP" -maxdepth 1 -type f -newer "$scratch/.start" -name '*.$$$' \
    -print -quit)
if [ -n "$script" ]; then
    echo "Befehlsdatei: $script"
else
    echo "Es wurde keine Befehlsdatei geschrieben."
fi
[ -z "$unfinished" ] || echo "Zurückgelassen (was darin ist, sagt die Zeile von velmor oben): $unfinished"
# The demo itself went fine whichever way the run ended; make should not call it an error.
