#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang and runs each for SECONDS (default 30), as many at once as
# there are cores. New inputs collect in the build folder, seeded from fuzz/corpus; a crash or a
# broken invariant leaves its input in $BUILD/findings and makes the script fail.
#   fuzz/run.sh 30                 every target, 30 s each (CI)
#   fuzz/run.sh 3600 paths keys    two targets for an hour each
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-30}
shift || true
build=${BUILD:-$root/build-fuzz}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

"$root/tools/deps.sh" clang-14 libclang-rt-14-dev ninja-build
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for dir in "$here"/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
# Ninja reports a failed compile on standard output: shown only then.
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}" >"$build/build.log" 2>&1 || {
    cat "$build/build.log" >&2
    exit 1
}

mkdir -p "$build/findings" "$build/logs"
runTarget() {
    local target=$1 work="$build/corpus/$1"
    mkdir -p "$work"
    # The first folder takes new inputs; the inputs kept in the repository stay as they are.
    "$build/fuzz_$target" "$work" "$here/corpus/$target" -max_total_time="$seconds" \
        -max_len=4096 -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target-" >"$build/logs/$target.log" 2>&1
}

declare -A pids
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    runTarget "$target" &
    pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
    status=0
    wait "${pids[$target]}" || status=$?
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$target.log" |
        grep -o '[0-9]*$' || echo '?')
    edges=$(grep -o 'cov: [0-9]*' "$build/logs/$target.log" | tail -1 | grep -o '[0-9]*' ||
        echo '?')
    if [ "$status" -eq 0 ]; then
        printf 'fuzz %-10s ok      %10s runs, %5s edges\n' "$target" "$runs" "$edges"
    else
        failed=1
        printf 'fuzz %-10s FAILED  (exit %s), log %s\n' "$target" "$status" \
            "$build/logs/$target.log"
        grep -E 'invariant broken|ERROR:|SUMMARY:|runtime error|Test unit written' \
            "$build/logs/$target.log" | head -8 | sed 's/^/    /'
    fi
done
[ "$failed" -eq 0 ] || {
    echo "Reproduce with: $build/fuzz_TARGET FILE (inputs in $build/findings)" >&2
    exit 1
}
