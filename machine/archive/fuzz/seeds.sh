#!/usr/bin/env bash
# Seeds for the archive drive fuzz target: a zip, a tar and a compressed tar
# of a small disk with a folder.
#   machine/archive/fuzz/seeds.sh OUT_DIR
set -euo pipefail
seeds=$(cd "${1:?usage: seeds.sh OUT_DIR}" && pwd)
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
mkdir -p "$files/ART"
printf 'Contents\r\n\tArticles\r\n\x1a' >"$files/TOC.TXT"
printf 'Introduction to C\r\n\x1a' >"$files/ART/C1.TXT"
cd "$files"
if command -v zip >/dev/null; then zip -qr "$seeds/seed.zip" TOC.TXT ART; fi
tar -cf "$seeds/seed.tar" TOC.TXT ART
tar -czf "$seeds/seed.tgz" TOC.TXT ART
