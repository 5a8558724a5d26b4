#!/usr/bin/env bash
# Builds every fuzz target with clang (the fuzz preset, into build-fuzz or
# BUILD_DIR) and runs each for a bounded time from its seeds, as many at
# once as there are processors (nproc):
#   scripts/fuzz.sh [SECONDS]         # each target for SECONDS (default 60)
#   scripts/fuzz.sh --total SECONDS   # all of them within SECONDS of wall time,
#                                     # shared out evenly (10 s each at least)
# Exits non-zero when a fuzzer finds a crash; its input is kept in the build
# folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
total=
if [[ ${1:-} == --total ]]; then
    total=${2:?usage: scripts/fuzz.sh --total SECONDS}
fi
seconds=${1:-60}
build=${BUILD_DIR:-$root/build-fuzz}
"$root/scripts/setup.sh"
(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" --target fuzz_targets -j"$(nproc)" >/dev/null

targets=()
while IFS= read -r line; do
    [[ -n $line ]] && targets+=("$line")
done <"$build/fuzz_targets.txt"
((${#targets[@]})) || exit 0
slots=$(nproc)
((slots < ${#targets[@]})) || slots=${#targets[@]}
if [[ -n $total ]]; then
    # The targets run in rounds of `slots` at once.
    rounds=$(((${#targets[@]} + slots - 1) / slots))
    seconds=$((total / rounds))
    ((seconds >= 10)) || seconds=10
fi

# One target: its seeds made afresh, then the fuzzer, its output in a log.
run_target() {
    local name=$1 binary=$2 seeds=$3 options=$4
    local corpus=$build/corpus/$name seed_dir=$build/seeds/$name
    rm -rf "$seed_dir"
    mkdir -p "$corpus" "$seed_dir"
    [[ -z $seeds ]] || "$seeds" "$seed_dir"
    # shellcheck disable=SC2086
    "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/$name-" $options "$corpus" "$seed_dir"
}

logs=$build/fuzz-logs
rm -rf "$logs" && mkdir -p "$logs"
echo "== ${#targets[@]} fuzz targets for ${seconds}s each, $slots at once"
pids=() names=()
failed=0
report() {  # the oldest running target: its end and the last lines of its log
    local name=${names[0]} pid=${pids[0]} status=0
    wait "$pid" || status=$?
    echo "== $name for ${seconds}s$( ((status == 0)) || echo ": FAILED (status $status)")"
    tail -n 12 "$logs/$name.log"
    ((status == 0)) || failed=1
    pids=("${pids[@]:1}") names=("${names[@]:1}")
}
for line in "${targets[@]}"; do
    IFS='|' read -r name binary seeds options <<<"$line"
    ((${#pids[@]} < slots)) || report
    run_target "$name" "$binary" "$seeds" "$options" >"$logs/$name.log" 2>&1 &
    pids+=($!) names+=("$name")
done
while ((${#pids[@]})); do
    report
done
exit "$failed"
