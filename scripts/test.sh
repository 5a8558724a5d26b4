#!/usr/bin/env bash
# Builds everything (the web page too, for its browser tests) and runs every
# test (PRESET and BUILD_DIR as for scripts/build.sh). `scripts/test.sh -L
# unit` style filters go through CTEST_ARGS, e.g. CTEST_ARGS="-L unit"
# scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${PRESET:-default}
build=${BUILD_DIR:-$root/build}
[[ $preset == default ]] || build=${BUILD_DIR:-$root/build-$preset}
"$root/scripts/web.sh"
"$root/scripts/build.sh" "$@"
# shellcheck disable=SC2086
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" ${CTEST_ARGS:-}
