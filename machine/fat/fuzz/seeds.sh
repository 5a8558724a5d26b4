#!/usr/bin/env bash
# Seeds for the FAT image fuzz target: floppies formatted by mkfs.fat (and
# mtools, when present) with a few files, one of them a DOS 1.x disk without
# a parameter block.
#   machine/fat/fuzz/seeds.sh OUT_DIR
set -euo pipefail
seeds=${1:?usage: seeds.sh OUT_DIR}
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
head -c 9001 /dev/urandom >"$files/BIG.DAT"
printf 'hello\r\n' >"$files/README"
: >"$files/EMPTY.TXT"
add_files() {
  if command -v mcopy >/dev/null; then
    MTOOLS_SKIP_CHECK=1 mcopy -i "$1" "$files/BIG.DAT" "$files/README" "$files/EMPTY.TXT" ::
  fi
}
mkfs.fat -C -F 12 "$seeds/mkfs160.img" 160 >/dev/null && add_files "$seeds/mkfs160.img"
mkfs.fat -C -F 12 "$seeds/mkfs360.img" 360 >/dev/null && add_files "$seeds/mkfs360.img"
if command -v mformat >/dev/null; then
  MTOOLS_SKIP_CHECK=1 mformat -C -f 160 -i "$seeds/dos1_160.img" :: && add_files "$seeds/dos1_160.img"
  # Zero the parameter block: the media byte in the FAT tells the format.
  dd if=/dev/zero of="$seeds/dos1_160.img" bs=1 seek=11 count=51 conv=notrunc status=none
fi
