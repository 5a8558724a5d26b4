#!/usr/bin/env bash
# Makes the README's pictures (docs/*.png) from the headless walks listed in
# docs/pictures.list, with the readers in BUILD_DIR (default build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh" >/dev/null
while read -r file program adapter keys; do
    [[ -z $file || $file == \#* ]] && continue
    case $program in
        article_reader) disk=$root/disks/article ;;
        showcase_reader) disk=$root/disks/showcase ;;
        *) echo "pictures.list: unknown program $program" >&2; exit 1 ;;
    esac
    "$build/$program/$program" --headless --drive="C:$disk" --adapter="$adapter" \
        --keys="$keys" --dump-png="$root/docs/$file"
    echo "docs/$file"
done <"$root/docs/pictures.list"
