#!/usr/bin/env bash
# Installs a build into a staging prefix and runs both programs from there,
# renders the man pages with man -l (no warnings allowed), then makes the
# .deb with CPack, unpacks it and runs the programs from that tree.
#   packaging/tests/install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: install_test.sh BUILD_DIR}" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() {
    echo "install_test: $*" >&2
    exit 1
}
need() {
    command -v "$1" >/dev/null && return 0
    [[ ${CI:-} == true ]] && fail "$1 is missing (apt-get install $2)"
    echo "install_test: $1 is missing (apt-get install $2): skipped" >&2
    exit 77
}
need man man-db
need dpkg-deb dpkg
# lintian is wanted for the package's check alone: without it (outside CI)
# the rest still runs.
lintian=true
if ! command -v lintian >/dev/null; then
    [[ ${CI:-} == true ]] && fail "lintian is missing (apt-get install lintian)"
    echo "install_test: lintian is missing (apt-get install lintian): the package is not checked" >&2
    lintian=false
fi

# The disk folders a man page names (FILES, EXAMPLES) are the ones its
# install put under `installed_as` (the prefix as the page names it).
check_page_paths() {
    local program=$1 tree=$2 installed_as=$3 page
    page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$tree/share/man/man1/$program.1.gz" 2>/dev/null)
    local named
    named=$(grep -o '[^ =:]*/disks/[a-z]*' <<<"$page" | sort -u)
    [[ -n $named ]] || fail "$program.1 names no disk folder"
    while read -r path; do
        [[ $path == "$installed_as"/share/disk_magazine_readers/disks/* ]] ||
            fail "$program.1 names $path, not a folder under $installed_as"
        [[ -d $tree/${path#"$installed_as"/} ]] || fail "$program.1 names $path, which is not installed"
    done <<<"$named"
}

# The programs, their completion and their disks under a prefix.
check_tree() {
    local prefix=$1 disks=$1/share/disk_magazine_readers/disks
    for program in article_reader showcase_reader; do
        [[ -x $prefix/bin/$program ]] || fail "$prefix/bin/$program is not there"
        "$prefix/bin/$program" --version | grep -q "^$program " || fail "$program --version"
        [[ -s $prefix/share/bash-completion/completions/$program ]] || fail "no completion for $program"
        [[ -s $prefix/share/man/man1/$program.1.gz ]] || fail "no man page for $program"
        gzip -t "$prefix/share/man/man1/$program.1.gz" || fail "$program.1.gz is not gzip"
    done
    local toc
    toc=$("$prefix/bin/article_reader" --drive=C:"$disks/article" --cat=TOC.TXT)
    [[ $toc == *"B R A M B L E C O U R I E R"* ]] || fail "article_reader --cat from $prefix: $toc"
    "$prefix/bin/showcase_reader" --headless --drive=C:"$disks/showcase" --keys="a b c F5" \
        --dump-text=- | grep -q "DEMOS" || fail "showcase_reader from $prefix"
    [[ -s $disks/showcase/ESC.EXE ]] || fail "the showcase disk lacks its demo programs"
    # Run with no drive in a folder without the issue: the note names the
    # sample disk installed under this prefix.
    local empty note
    empty=$(mktemp -d)
    note=$(cd "$empty" && "$prefix/bin/article_reader" --headless --keys=Space 2>&1 >/dev/null)
    rmdir "$empty"
    [[ $note == *"; the sample disk: article_reader $(realpath "$disks")/article" ]] ||
        fail "article_reader in an empty folder said: $note"
}

cmake --install "$build" --prefix "$stage/usr" >/dev/null
check_tree "$stage/usr"
for program in article_reader showcase_reader; do
    check_page_paths "$program" "$stage/usr" "$stage/usr"
done

(cd "$build" && cpack -G DEB -B "$stage/package" >/dev/null) || fail "cpack failed"
deb=$(ls "$stage"/package/*.deb)
dpkg-deb -x "$deb" "$stage/unpacked"
check_tree "$stage/unpacked/usr"
# The package's pages (long staging paths would not fit a line).
for program in article_reader showcase_reader; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$stage/unpacked/usr/share/man/man1/$program.1.gz" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man -l $program.1: $warnings"
    page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$stage/unpacked/usr/share/man/man1/$program.1.gz" 2>/dev/null)
    for section in SYNOPSIS OPTIONS KEYS FILES "EXIT STATUS" EXAMPLES; do
        [[ $page == *"$section"* ]] || fail "$program.1 has no $section"
    done
    # The page's options are the ones the program's --help lists.
    listed=$("$stage/unpacked/usr/bin/$program" --help | grep -oE '^  (-h, )?--[a-z-]+' | grep -oE -- '--[a-z-]+' | sort)
    described=$(sed -n '/^OPTIONS/,/^KEYS/p' <<<"$page" | grep -oE '^       (-h, )?--[a-z-]+' | grep -oE -- '--[a-z-]+' | sort)
    [[ $listed == "$described" ]] ||
        fail "$program.1 describes $(tr '\n' ' ' <<<"$described"), --help lists $(tr '\n' ' ' <<<"$listed")"
done
showcase_page=$(LC_ALL=C.UTF-8 MANWIDTH=1000 man -l "$stage/unpacked/usr/share/man/man1/showcase_reader.1.gz" 2>/dev/null)
[[ $showcase_page == *"F1 on a demo's advertisement runs the demo"* ]] ||
    fail "showcase_reader.1 does not say how a demo is run"
[[ $showcase_page == *"Spline needs a maths coprocessor, and so runs only with --coprocessor"* ]] ||
    fail "showcase_reader.1 does not say that Spline needs --coprocessor"

for program in article_reader showcase_reader; do
    check_page_paths "$program" "$stage/unpacked/usr" /usr
    file "$stage/unpacked/usr/bin/$program" | grep -q ", stripped" || fail "$program is not stripped"
done
# Debian's own checks of a package: no error (warnings are shown).
if $lintian; then
    report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
    [[ -n $report ]] && echo "$report" >&2
    grep -q '^E: ' <<<"$report" && fail "lintian finds errors in $(basename "$deb")"
fi
echo "install_test: installed, ran from the prefix and from $(basename "$deb")"
