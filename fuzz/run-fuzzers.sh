#!/bin/sh
# Builds the fuzz targets with clang and runs each in turn for SECONDS on a copy
# of its seed corpus. What the runs find stays in BUILD_DIR: the grown corpus in
# corpus/, failing inputs in artifacts/, libFuzzer's output in logs/.
# Usage: fuzz/run-fuzzers.sh BUILD_DIR SECONDS TARGET...
set -eu
cd "$(dirname "$0")/.."
build=$(mkdir -p "$1" && cd "$1" && pwd)
seconds=$2
shift 2

# The project itself, configured to build only the fuzz targets on an
# instrumented core. A folder configured from fuzz/ alone, as it once was, starts anew.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$(pwd)" "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCARVALIS_FUZZ=ON >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target "$@"

status=0
for target in "$@"; do
    corpus=$build/corpus/$target
    artifacts=$build/artifacts/$target
    logs=$build/logs/$target
    mkdir -p "$corpus" "$artifacts" "$logs"
    # Seeds are copied, never the other way: the committed corpus stays small.
    for seed in fuzz/corpus/"$target"/*; do
        [ -e "$corpus/$(basename "$seed")" ] || cp "$seed" "$corpus/"
    done
    dictionary=""
    [ -f "fuzz/$target.dict" ] && dictionary="-dict=$(pwd)/fuzz/$target.dict"
    echo "Fuzzing $target for $seconds s (output in $logs/fuzz-0.log)"
    # libFuzzer writes the job's output to fuzz-0.log in the working directory.
    (cd "$logs" && "$build/$target" -jobs=1 -workers=1 -max_total_time="$seconds" -max_len=65536 \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        $dictionary "$corpus") >/dev/null 2>&1 || status=1
    grep -E '^#[0-9]+.*cov:' "$logs/fuzz-0.log" | tail -n 1 || true
    grep -E 'number_of_executed_units|average_exec_per_sec' "$logs/fuzz-0.log" || true
    if [ -n "$(ls -A "$artifacts")" ]; then
        echo "$target found failing inputs:" && ls "$artifacts"
        grep -E 'broken property|ERROR|SUMMARY' "$logs/fuzz-0.log" | head -n 5 || true
        status=1
    fi
done
exit $status
