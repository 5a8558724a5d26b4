#!/usr/bin/env bash
# Builds and starts a reader on its bundled sample disk:
#   scripts/run.sh [article|showcase] [OPTION]...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
which=article
if [[ $# -gt 0 && ( $1 == article || $1 == showcase ) ]]; then
    which=$1
    shift
fi
"$root/scripts/build.sh" >&2
if [[ $which == article ]]; then
    exec "$build/article_reader/article_reader" --drive=C:"$root/disks/article" "$@"
else
    disk="$build/disks/showcase"
    [[ -d $disk ]] || disk="$root/disks/showcase"
    exec "$build/showcase_reader/showcase_reader" --drive=C:"$disk" "$@"
fi
