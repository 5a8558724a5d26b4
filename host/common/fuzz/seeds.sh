#!/usr/bin/env bash
# Seeds for the command line fuzzer: command lines with NUL between the
# arguments, and keys files.
set -euo pipefail
out=$1
printf -- '--headless\0--keys=F1 F1 Esc 00:54 a\0--dump=-' >"$out/keys"
printf -- '--drive=C:disk\0--adapter=mono\0--memory=256\0--dos=1\0--coprocessor' >"$out/machine"
printf -- '--scale=3\0--demo-speed=max\0--demo-timeout=5\0--\0HELLO.DAT\0/T' >"$out/tail"
printf -- '# a keys file\nF1 F1\tF2 # the menu\nPgDn\r\nEsc\n' >"$out/keys-file"
printf -- '--help' >"$out/help"
