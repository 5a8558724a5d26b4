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
configure=(-DCMAKE_BUILD_TYPE=Release)

# The built-in 8086 (where it is in the tree) needs libx86emu in WebAssembly:
# Debian ships it for the host only, so its upstream source is taken from
# Debian's source package (a deb-src entry for the archive the machine
# already uses is added when missing; the upstream tarball is enough).
if [[ -f $root/machine/cpu/cpu_runner.cpp ]]; then
    x86emu=$build/x86emu-source
    if [[ ! -f $x86emu/api.c ]]; then
        if ! apt-get source --print-uris libx86emu 2>/dev/null | grep -q orig.tar; then
            if [[ $(id -u) -ne 0 ]]; then
                echo "libx86emu's source package is needed: add a deb-src entry and run scripts/web.sh again" >&2
                exit 1
            fi
            if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
                sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
                    >/etc/apt/sources.list.d/readers-deb-src.sources
            else
                sed -n -e 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/readers-deb-src.list
            fi
            apt-get update -qq >/dev/null
        fi
        download=$build/x86emu-download
        rm -rf "$download" && mkdir -p "$download" "$x86emu"
        (cd "$download" && apt-get source --download-only libx86emu >/dev/null 2>&1 || true)
        tarball=$(ls "$download"/libx86emu_*.orig.tar.* 2>/dev/null | head -n 1)
        if [[ -z $tarball ]]; then
            echo "Could not download libx86emu's upstream source (apt-get source libx86emu)" >&2
            exit 1
        fi
        tar -xf "$tarball" -C "$x86emu" --strip-components=1
    fi
    configure+=(-DREADERS_X86EMU_SOURCE="$x86emu")
fi
emcmake cmake -S "$root/host/web" -B "$build" "${configure[@]}" >/dev/null
jobs=$(nproc)
cmake --build "$build" -j"$((jobs < 8 ? jobs : 8))"

# puppeteer-core drives Debian's chromium; it downloads no browser.
tests=$root/host/web/tests
if [[ ! -d $tests/node_modules/puppeteer-core || $tests/package-lock.json -nt $tests/node_modules ]]; then
    (cd "$tests" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
    touch "$tests/node_modules"
fi
echo "Web page: $build/index.html" >&2
