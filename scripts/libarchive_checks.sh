#!/usr/bin/env bash
# The web build answers libarchive's configure checks (each a compile and
# link with emcc) from host/web/libarchive_checks.cmake when its key names
# the build's emscripten, libarchive and build files. This configures
# libarchive in full in a temporary folder, with the web build's arguments
# and without that file, and compares:
#   scripts/libarchive_checks.sh            # status 1 when the file's answers or key differ
#                                           # from the full configure's, or its config.h
#                                           # from the web build's
#   scripts/libarchive_checks.sh --update   # writes the file from the full configure
# It needs a configured web build (scripts/web.sh; WEB_BUILD_DIR as there).
# The full configure takes minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${WEB_BUILD_DIR:-$root/build-web}
checks=$root/host/web/libarchive_checks.cmake
update=
[[ ${1:-} == --update ]] && update=1

info=$build/libarchive_checks
for file in configure_args.txt key.txt source.txt; do
    if [[ ! -f $info/$file ]]; then
        echo "No $info/$file: scripts/web.sh configures the web build first" >&2
        exit 2
    fi
done
mapfile -t args <"$info/configure_args.txt"
key=$(<"$info/key.txt")
source=$(<"$info/source.txt")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/libarchive-checks.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
echo "Configuring libarchive in full in $tmp (minutes)" >&2
if ! cmake -S "$source" -B "$tmp/build" "${args[@]}" >"$tmp/configure.log" 2>&1; then
    cat "$tmp/configure.log" >&2
    echo "libarchive's full configure failed" >&2
    exit 2
fi

# The checks' answers: the cache's internal entries that checks leave,
# less CMake's own and any that name a path of this configure.
{
    echo "# libarchive's configure checks as the web build's emscripten answers them,"
    echo "# preloaded into libarchive's configure (cmake -C) by host/web/libraries.cmake"
    echo "# when the key below is the build's. Written by scripts/libarchive_checks.sh"
    echo "# --update from a full configure; CI compares the two."
    echo "# key: $key"
    sed -n -e '/^CMAKE_/d' -e 's/^\([A-Za-z0-9_]*\):INTERNAL=\(.*\)$/\1 \2/p' \
        "$tmp/build/CMakeCache.txt" | grep -v -F -e "$tmp" -e "$source" -e "$build" | LC_ALL=C sort |
        while read -r name value; do
            value=${value//\\/\\\\}
            value=${value//\"/\\\"}
            printf 'set(%s "%s" CACHE INTERNAL "")\n' "$name" "$value"
        done
} >"$tmp/checks.cmake"

if [[ -n $update ]]; then
    cp "$tmp/checks.cmake" "$checks"
    echo "Wrote $checks ($(grep -c '^set(' "$checks") answers)" >&2
    exit 0
fi

status=0
if ! diff -u --label "$checks" --label "a full configure" "$checks" "$tmp/checks.cmake"; then
    echo "host/web/libarchive_checks.cmake differs from a full configure: scripts/libarchive_checks.sh --update writes it" >&2
    status=1
fi
if [[ -f $build/libarchive/config.h ]] &&
    ! diff -u --label "the web build's config.h" --label "a full configure's" \
        "$build/libarchive/config.h" "$tmp/build/config.h"; then
    echo "The web build's libarchive config.h differs from a full configure's" >&2
    status=1
fi
((status)) || echo "libarchive's cached checks match a full configure ($(grep -c '^set(' "$checks") answers)"
exit "$status"
