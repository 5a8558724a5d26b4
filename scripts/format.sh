#!/usr/bin/env bash
# Reformats the C++ files in place as .clang-format says, with the pinned
# clang-format (the same files as scripts/check_format.sh checks):
#   scripts/format.sh [PATH...]
exec "$(dirname "$0")/check_format.sh" --fix "$@"
