#!/usr/bin/env bash
# Builds every fuzz target with clang (the fuzz preset, into build-fuzz or
# BUILD_DIR) and runs each for a bounded time from its seeds:
#   scripts/fuzz.sh [SECONDS]
# Exits non-zero when a fuzzer finds a crash; its input is kept in the build
# folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${BUILD_DIR:-$root/build-fuzz}
"$root/scripts/setup.sh"
(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" --target fuzz_targets -j"$(nproc)" >/dev/null

while IFS='|' read -r name binary seeds options; do
    [[ -n $name ]] || continue
    corpus=$build/corpus/$name seed_dir=$build/seeds/$name
    rm -rf "$seed_dir"
    mkdir -p "$corpus" "$seed_dir"
    [[ -z $seeds ]] || "$seeds" "$seed_dir"
    echo "== $name for ${seconds}s"
    # shellcheck disable=SC2086
    "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/$name-" $options "$corpus" "$seed_dir" 2>&1 | tail -n 12
done <"$build/fuzz_targets.txt"
