#!/usr/bin/env bash
# Builds everything (the web page too, for its browser tests) and runs every
# test (PRESET and BUILD_DIR as for scripts/build.sh). `scripts/test.sh -L
# unit` style filters go through CTEST_ARGS, e.g. CTEST_ARGS="-L unit"
# scripts/test.sh. The web page builds while the native build does; its
# output comes after the native build's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=${PRESET:-default}
build=${BUILD_DIR:-$root/build}
[[ $preset == default ]] || build=${BUILD_DIR:-$root/build-$preset}
# Packages first, once, before the two builds that want them.
"$root/scripts/setup.sh"

web_log=$(mktemp "${TMPDIR:-/tmp}/readers-web.XXXXXX")
web_pid=
finish() {
    # A build that stopped early ends the page's build too (its whole group).
    [[ -z $web_pid ]] || kill -- -"$web_pid" 2>/dev/null || true
    rm -f "$web_log"
}
trap finish EXIT
setsid "$root/scripts/web.sh" >"$web_log" 2>&1 &
web_pid=$!
# The browser tests are added for the page that is being built.
"$root/scripts/build.sh" -DREADERS_WEB_TESTS_REQUIRED=ON "$@"
web_status=0
wait "$web_pid" || web_status=$?
web_pid=
cat "$web_log"
if ((web_status)); then
    echo "scripts/web.sh failed (status $web_status)" >&2
    exit "$web_status"
fi
# shellcheck disable=SC2086
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" ${CTEST_ARGS:-}
