#!/usr/bin/env bash
# Tests of scripts/check_format.sh and scripts/format.sh on the fixtures
# beside this file: formatted/ matches .clang-format; differs/ holds
# spacing.cpp and spacing.h, formatted/'s files with spaces, indents and
# line breaks that the style changes, and matches.h, which matches it.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../.." && pwd)
clang_format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$clang_format" >/dev/null; then
    echo "$clang_format not found: scripts/setup.sh installs it"
    [[ ${CI:-} == true ]] && exit 1
    exit 77  # skipped outside CI
fi

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Each case: a name, the status check_format.sh must end with, its
# arguments, lines its output must hold (^ between them; - for no output at
# all) and text it must not print (- for none).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$here" || exit 1
cases=(
    "formatted folder|0|formatted|-|-"
    "formatted file|0|formatted/spacing.h|-|-"
    "differing folder|1|differs|--- differs/spacing.cpp^@@ -3,11 +3,11 @@^-int twice( int x ) {^-  return 2*x;^+int twice(int x) {^+    return 2 * x;^-const char *name_of(int code) {^+const char* name_of(int code) {^--- differs/spacing.h^-public:^+  public:|matches.h"
    "differing file among matching ones|1|formatted/spacing.h differs/spacing.cpp formatted|--- differs/spacing.cpp|formatted/"
    "missing path|2|no/such/folder|no/such/folder: no such file or folder|-"
)
for row in "${cases[@]}"; do
    IFS='|' read -r name status args wanted unwanted <<<"$row"
    # shellcheck disable=SC2086
    output=$("$scripts/check_format.sh" $args 2>&1)
    got=$?
    ((got == status)) || fail "$name: status $got, not $status"$'\n'"$output"
    if [[ $wanted == - ]]; then
        [[ -z $output ]] || fail "$name: printed"$'\n'"$output"
    elif [[ -n $wanted ]]; then
        IFS='^' read -ra lines <<<"$wanted"
        for line in "${lines[@]}"; do
            grep -qxF -- "$line" <<<"$output" || fail "$name: no line '$line' in"$'\n'"$output"
        done
    fi
    if [[ $unwanted != - && -n $unwanted ]]; then
        grep -qF -- "$unwanted" <<<"$output" && fail "$name: '$unwanted' printed"$'\n'"$output"
    fi
done

# format.sh turns the differing file into the formatted one and leaves the
# matching one as it was; the check then passes.
cp -r differs "$work/"
"$scripts/format.sh" "$work/differs" || fail "format.sh: status $?"
for file in spacing.cpp spacing.h; do
    cmp -s "$work/differs/$file" "formatted/$file" ||
        fail "format.sh: $file not as formatted/$file"$'\n'"$(diff -u "formatted/$file" "$work/differs/$file")"
done
cmp -s "$work/differs/matches.h" differs/matches.h || fail "format.sh changed matches.h"
output=$("$scripts/check_format.sh" "$work/differs" 2>&1) || fail "check after format.sh: status $?"$'\n'"$output"

if ((failures)); then
    echo "$failures failed"
    exit 1
fi
echo "format check: every case passed"
