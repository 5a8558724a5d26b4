#!/usr/bin/env bash
# Seeds of exec_fuzz: the sample disk's three demo programs (an MZ image
# and a .COM among them), assembled into the folder given.
set -euo pipefail
out=${1:?usage: seeds.sh DIR}
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../disks/showcase/src" && pwd)
for demo in esc:ESC.EXE pcforth:PCFORTH.COM spline:SPLINE.EXE; do
    nasm -f bin -I "$src/" -o "$out/${demo#*:}" "$src/${demo%%:*}.asm"
done
