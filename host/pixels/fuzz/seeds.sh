#!/usr/bin/env bash
# Seeds for the PSF font fuzzer: the system's font inflated, and small PSF1
# and PSF2 headers.
set -euo pipefail
out=$1
for f in /usr/share/consolefonts/default8x16.psf.gz /usr/share/consolefonts/Lat2-Terminus16.psf.gz; do
    [[ -f $f ]] && gzip -dc "$f" >"$out/$(basename "$f" .gz)"
done
printf '\x36\x04\x00\x08' >"$out/psf1-header"
printf '\x72\xb5\x4a\x86\x00\x00\x00\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x0e\x00\x00\x00\x0e\x00\x00\x00\x08\x00\x00\x00' >"$out/psf2-header"
