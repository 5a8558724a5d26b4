#!/usr/bin/env bash
# Builds the FAT image fuzz target with clang in BUILD_DIR and runs it for
# SECONDS (default 60) from a seed corpus of freshly formatted images.
#   machine/fat/fuzz/run_fuzz.sh BUILD_DIR [SECONDS]
# The build uses a small wrapper project around machine/fat, so it does not
# depend on the rest of the tree. Exits non-zero when the fuzzer finds a crash.
set -euo pipefail

build_dir=${1:?usage: run_fuzz.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
fat_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cxx=${FUZZ_CXX:-}
if [[ -z $cxx ]]; then
  for candidate in clang++ clang++-14; do
    if command -v "$candidate" >/dev/null; then cxx=$candidate; break; fi
  done
fi
[[ -n $cxx ]] || { echo "run_fuzz.sh: clang++ is needed for libFuzzer" >&2; exit 1; }

mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
wrapper=$build_dir/wrapper
mkdir -p "$wrapper"
cat >"$wrapper/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(fat_fuzz LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(READERS_FUZZ ON)
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
add_subdirectory("$fat_dir" fat)
CMAKE
cmake -S "$wrapper" -B "$build_dir/build" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir/build" --target fat_image_fuzz -j"$(nproc)"
fuzzer=$build_dir/build/fat/fat_image_fuzz

# Seeds: floppies formatted by mkfs.fat (and mtools, when present) with a few
# files, one of them a DOS 1.x disk without a parameter block.
seeds=$build_dir/seeds
corpus=$build_dir/corpus
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus"
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
head -c 9001 /dev/urandom >"$files/BIG.DAT"
printf 'hello\r\n' >"$files/README"
: >"$files/EMPTY.TXT"
add_files() {
  if command -v mcopy >/dev/null; then
    MTOOLS_SKIP_CHECK=1 mcopy -i "$1" "$files/BIG.DAT" "$files/README" "$files/EMPTY.TXT" ::
  fi
}
mkfs.fat -C -F 12 "$seeds/mkfs160.img" 160 >/dev/null && add_files "$seeds/mkfs160.img"
mkfs.fat -C -F 12 "$seeds/mkfs360.img" 360 >/dev/null && add_files "$seeds/mkfs360.img"
if command -v mformat >/dev/null; then
  MTOOLS_SKIP_CHECK=1 mformat -C -f 160 -i "$seeds/dos1_160.img" :: && add_files "$seeds/dos1_160.img"
  # Zero the parameter block: the media byte in the FAT tells the format.
  dd if=/dev/zero of="$seeds/dos1_160.img" bs=1 seek=11 count=51 conv=notrunc status=none
fi

"$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
  -artifact_prefix="$build_dir/" "$corpus" "$seeds"
