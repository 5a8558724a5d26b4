#!/usr/bin/env bash
# Seeds for the loader's fuzz target: two of the sample disk's articles.
#   articles/fuzz/seeds.sh OUT_DIR
set -euo pipefail
out=${1:?usage: seeds.sh OUT_DIR}
disk=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../disks/article" && pwd)
cp "$disk/TOC.TXT" "$disk/LETTERS.TXT" "$out/"
