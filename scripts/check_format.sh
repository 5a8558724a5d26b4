#!/usr/bin/env bash
# Checks that the C++ files (.cpp, .h) are formatted as .clang-format says,
# with the pinned clang-format that scripts/setup.sh installs:
#   scripts/check_format.sh [PATH...]
# prints, for each file that differs, a unified diff of its lines against
# the formatted text and exits 1; 0 when every file matches. Without PATHs
# it checks every C++ file of the repository (tracked or not, less what git
# ignores); a PATH is a file, or a folder whose C++ files are all checked.
# With --fix first (scripts/format.sh) the files are reformatted in place.
# CLANG_FORMAT names another clang-format binary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
clang_format=${CLANG_FORMAT:-clang-format-14}
style=--style=file:$root/.clang-format

# Worker: the diff of one file, kept in DIR/INDEX when it differs.
if [[ ${1:-} == --diff-one ]]; then
    out=$2/$3 file=$4
    set +e
    "$clang_format" "$style" "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" - >"$out.diff"
    status=("${PIPESTATUS[@]}")
    set -e
    if ((status[0] != 0)); then
        echo "$file: $clang_format failed" >"$out"
    elif ((status[1] != 0)); then
        mv "$out.diff" "$out"
    fi
    rm -f "$out.diff"
    exit 0
fi

fix=
if [[ ${1:-} == --fix ]]; then
    fix=1
    shift
fi

if ! command -v "$clang_format" >/dev/null; then
    echo "$clang_format not found: scripts/setup.sh installs it (Debian's package $clang_format)" >&2
    exit 2
fi

# This fixture differs from the style on purpose; the format tests check it.
differs_fixture=scripts/tests/format/differs/
files=()
if (($# == 0)); then
    cd "$root"
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        list=$(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
    else
        list=$(find . -name build\* -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print |
               sed 's|^\./||' | sort)
    fi
    while IFS= read -r file; do
        [[ -n $file && $file != "$differs_fixture"* && -f $file ]] && files+=("$file")
    done <<<"$list"
else
    for path in "$@"; do
        if [[ -d $path ]]; then
            while IFS= read -r file; do
                files+=("$file")
            done < <(find "$path" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
        elif [[ -f $path ]]; then
            files+=("$path")
        else
            echo "$path: no such file or folder" >&2
            exit 2
        fi
    done
fi
((${#files[@]})) || exit 0

jobs=$(nproc)
if [[ -n $fix ]]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 8 -P "$jobs" "$clang_format" "$style" -i
    exit 0
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for i in "${!files[@]}"; do
    printf '%s\0%s\0' "$i" "${files[i]}"
done | xargs -0 -n 2 -P "$jobs" "$0" --diff-one "$tmp"

differing=0
for i in "${!files[@]}"; do
    if [[ -f $tmp/$i ]]; then
        cat "$tmp/$i"
        differing=$((differing + 1))
    fi
done
if ((differing)); then
    echo "$differing of ${#files[@]} C++ files differ from .clang-format: scripts/format.sh reformats them" >&2
    exit 1
fi
