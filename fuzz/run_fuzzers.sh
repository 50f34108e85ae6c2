#!/bin/sh
# Runs every fuzz target in BIN_DIR for SECONDS each, on a scratch copy of
# its seed corpus so the committed corpus stays as it is. Inputs that crash
# are kept in BIN_DIR/artifacts. Prints each target's executions, from
# libFuzzer's final statistics.
# Usage: fuzz/run_fuzzers.sh BIN_DIR SECONDS
set -eu
bin=$(cd "$1" && pwd)
seconds=$2
corpus=$(cd "$(dirname "$0")/corpus" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$bin/artifacts"

passed=0
failed=0
for exe in "$bin"/*_fuzz; do
    name=$(basename "$exe" _fuzz)
    mkdir -p "$scratch/$name"
    if [ -d "$corpus/$name" ]; then cp "$corpus/$name"/* "$scratch/$name"/; fi
    log="$scratch/$name.log"
    if "$exe" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$bin/artifacts/$name-" "$scratch/$name" >"$log" 2>&1; then
        passed=$((passed + 1))
        verdict=ok
    else
        failed=$((failed + 1))
        verdict=FAILED
        tail -n 60 "$log"
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(sed -n 's/^#[0-9]*[[:space:]]*DONE[[:space:]]*cov: \([0-9]*\).*/\1/p' "$log")
    echo "$name: $verdict, ${runs:-?} executions in ${seconds} s (${rate:-?}/s), coverage ${cov:-?}"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
