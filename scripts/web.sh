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

# Libraries the module compiles from source, which Debian ships for the
# host only: zlib and libarchive (archive drives). Each comes from Debian's
# source package: its upstream tarball with Debian's patches. A deb-src entry for the archive the machine already uses
# is added when missing.
deb_src_checked=
ensure_deb_src() {
    [[ -n $deb_src_checked ]] && return
    deb_src_checked=1
    apt-get source --print-uris "$1" 2>/dev/null | grep -q orig.tar && return
    if [[ $(id -u) -ne 0 ]]; then
        echo "$1's source package is needed: add a deb-src entry and run scripts/web.sh again" >&2
        exit 1
    fi
    if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
        sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
            >/etc/apt/sources.list.d/readers-deb-src.sources
    else
        sed -n -e 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/readers-deb-src.list
    fi
    apt-get update -qq >/dev/null
}

# debian_source PACKAGE: unpacks PACKAGE's source into $build/PACKAGE-source
# (once), named in $source.
debian_source() {
    local package=$1 download=$build/$1-download
    source=$build/$1-source
    if [[ ! -f $source/.unpacked ]]; then
        ensure_deb_src "$package"
        rm -rf "$source" && mkdir -p "$source"
        # The newest version first; a mirror that lacks its files (a
        # security update not yet there) gets the next one.
        local version tarball=
        for version in "" $(apt-cache showsrc "$package" 2>/dev/null | sed -n 's/^Version: //p' | sort -ruV); do
            rm -rf "$download" && mkdir -p "$download"
            (cd "$download" && apt-get source --download-only "$package${version:+=$version}" >/dev/null 2>&1) || true
            for tarball in "$download"/*.orig.tar.{gz,xz,bz2}; do
                [[ -f $tarball ]] && break 2
            done
            tarball=
        done
        if [[ -z $tarball ]]; then
            echo "Could not download $package's upstream source (apt-get source $package)" >&2
            exit 1
        fi
        tar -xf "$tarball" -C "$source" --strip-components=1
        # Debian's patches (security fixes among them), where its part of
        # the source package came.
        local debian patch
        for debian in "$download"/*.debian.tar.{gz,xz,bz2} ""; do
            [[ -f $debian ]] && break
        done
        if [[ -n $debian ]]; then
            tar -xf "$debian" -C "$source"
            if [[ -f $source/debian/patches/series ]]; then
                while read -r patch _; do
                    [[ -z $patch || $patch == \#* ]] && continue
                    patch -d "$source" -p1 -s -N <"$source/debian/patches/$patch" >/dev/null
                done <"$source/debian/patches/series"
            fi
        else
            echo "$package: Debian's patches did not come; building its upstream source" >&2
        fi
        touch "$source/.unpacked"
    fi
}

debian_source zlib
configure+=(-DREADERS_ZLIB_SOURCE="$source")
debian_source libarchive
configure+=(-DREADERS_LIBARCHIVE_SOURCE="$source")
[[ ${CI:-} == true ]] && configure+=(-DREADERS_WERROR=ON)
# A build folder configured from another source folder (host/web alone, as
# it once was) starts its configuration anew; the sources fetched stay.
if [[ -f $build/CMakeCache.txt ]] &&
    ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
jobs=$(nproc)
jobs=$((jobs < 8 ? jobs : 8))
configure+=(-DREADERS_WEB_JOBS="$jobs")
# The source root, as the native build has it, configured under emscripten.
emcmake cmake -S "$root" -B "$build" "${configure[@]}" >/dev/null
cmake --build "$build" -j"$jobs"

# puppeteer-core drives Debian's chromium; it downloads no browser.
tests=$root/host/web/tests
if [[ ! -d $tests/node_modules/puppeteer-core || $tests/package-lock.json -nt $tests/node_modules ]]; then
    (cd "$tests" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
    touch "$tests/node_modules"
fi
echo "Web page: $build/index.html" >&2
