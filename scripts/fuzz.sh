#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time:
#   scripts/fuzz.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
seconds=${2:-60}
"$root/scripts/setup.sh"
mkdir -p "$build"
build=$(cd "$build" && pwd)

cmake -S "$root" -B "$build/readers" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DREADERS_FUZZ=ON -DREADERS_BENCHMARKS=OFF >/dev/null
cmake --build "$build/readers" --target loader_fuzz -j"$(nproc)"

corpus=$build/loader-corpus
mkdir -p "$corpus"
cp "$root"/disks/article/TOC.TXT "$root"/disks/article/LETTERS.TXT "$corpus"/ 2>/dev/null || true
echo "== loader_fuzz for ${seconds}s"
"$build/readers/articles/loader_fuzz" -max_total_time="$seconds" -max_len=70000 \
    -timeout=10 -print_final_stats=1 "$corpus" 2>&1 | tail -n 12

echo "== fat_image_fuzz for ${seconds}s"
"$root/machine/fat/fuzz/run_fuzz.sh" "$build/fat" "$seconds"
