#!/usr/bin/env bash
# Configures and builds with a CMake preset (PRESET: default, sanitize or
# fuzz; default "default") into the preset's folder, or BUILD_DIR when set;
# extra arguments go to CMake's configure step. In CI (CI=true) warnings are
# errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${PRESET:-default}
"$root/scripts/setup.sh"
args=(--preset "$preset")
[[ -n ${BUILD_DIR:-} ]] && args+=(-B "$BUILD_DIR")
[[ ${CI:-} == true ]] && args+=(-DREADERS_WERROR=ON)
(cd "$root" && cmake "${args[@]}" "$@" >/dev/null)
build=${BUILD_DIR:-$root/build}
[[ $preset == default ]] || build=${BUILD_DIR:-$root/build-$preset}
cmake --build "$build" -j"$(nproc)"
