#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Velmor and the benchmarks with optimisation and prints every figure.
#   bench/run.sh            in build/ (the folder `make build` uses)
#   BUILD=dir bench/run.sh  in another build folder
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
"$root/tools/deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
programs=(terminal_output idle startup script_writing listing check)
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
    --target velmor bench_bare_curses bench_bare_curses_cxx "${programs[@]/#/bench_}" >/dev/null
for program in "${programs[@]}"; do
    "$build/bench/bench_$program" "$build/velmor"
    echo
done
