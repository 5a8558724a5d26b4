#!/usr/bin/env bash
# Runs cpu_conformance over the whole shared copy of the hardware-captured
# 8086 cases: a failure in CI when the copy is missing, skipped (77)
# elsewhere.
set -euo pipefail
runner=$1
suite=$2
if [[ ! -f $suite/metadata.json ]]; then
    if [[ ${CI:-} == true ]]; then
        echo "the 8086 test cases are missing: $suite/metadata.json not found" >&2
        exit 1
    fi
    echo "skipped: the 8086 test cases are not at $suite" >&2
    exit 77
fi
exec "$runner" "$suite"/*.json.gz
