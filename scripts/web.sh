#!/usr/bin/env bash
# Builds the web page (both readers in WebAssembly, one self-contained HTML
# file) into WEB_BUILD_DIR (default build-web/; the page is index.html), and
# installs the browser tests' npm packages (puppeteer-core only: the tests
# drive Debian's chromium, no browser is downloaded).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WEB_BUILD_DIR:-$root/build-web}

"$root/scripts/setup.sh"

# emcc's own JavaScript tools need Debian's node modules (acorn, terser),
# which a node from elsewhere does not look for.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
if [[ ! -f $build/CMakeCache.txt ]]; then
    emcmake cmake -S "$root/host/web" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
jobs=$(nproc)
cmake --build "$build" -j"$((jobs < 8 ? jobs : 8))"

# puppeteer-core drives Debian's chromium; it downloads no browser.
tests=$root/host/web/tests
if [[ ! -d $tests/node_modules/puppeteer-core || $tests/package-lock.json -nt $tests/node_modules ]]; then
    (cd "$tests" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
    touch "$tests/node_modules"
fi
echo "Web page: $build/index.html" >&2
