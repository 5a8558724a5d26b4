#!/usr/bin/env bash
# The bash completion in an interactive bash in tmux, as a user types: the
# values after "=" and ":" complete (bash breaks words at both), with
# Debian's bash-completion library loaded and without it.
#   packaging/tests/completion_test.sh COMPLETION_FILE
set -uo pipefail
completion=$(realpath "${1:?usage: completion_test.sh COMPLETION_FILE}")
fail() {
    echo "completion_test: $*" >&2
    exit 1
}
need() {
    [[ -e $1 ]] || command -v "$1" >/dev/null && return 0
    [[ ${CI:-} == true ]] && fail "$1 is missing (apt-get install $2)"
    echo "completion_test: $1 is missing (apt-get install $2): skipped" >&2
    exit 77
}
need tmux tmux
library=/usr/share/bash-completion/bash_completion
need "$library" bash-completion

work=$(mktemp -d)
session=0
socket=
trap '[[ -n $socket ]] && tmux -S "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/disks/article" "$work/shots"
touch "$work/issue.zip"

# The pane's lines, trailing blanks and empty lines left out.
pane() {
    tmux -S "$socket" capture-pane -p 2>/dev/null | sed 's/ *$//' | grep -v '^$'
}
# Runs the command until it succeeds, 10 s at most (what the pane then
# shows is what the test looks at).
wait_for() {
    local i
    for ((i = 0; i < 200; i++)); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}
# shellcheck disable=SC2317  # called through wait_for
pane_is() { [[ $(pane) == "$1" ]]; }
# shellcheck disable=SC2317
pane_shows() { pane | grep -qE -- "$1"; }

# Types LINE and a Tab into a fresh shell; prints the line as it then shows.
# A '#' typed after the Tab shows when readline has done the completion;
# it is left out of what is printed.
complete_line() {
    local setup=$1 line=$2
    ((++session))
    # A tmux server now and then exits as it starts on a busy machine
    # ("server exited unexpectedly"): a fresh one is started, three times
    # at most.
    local try
    for try in 1 2 3; do
        socket="$work/tmux-$session-$try"
        tmux -S "$socket" -f /dev/null new-session -d -x 200 -y 10 \
            "env -i HOME=$work TERM=screen PS1='$ ' bash --norc --noprofile -i" && break
        sleep 0.2
    done
    # Once set up, the screen cleared and the prompt another: that prompt
    # alone on the screen says the shell is ready.
    tmux -S "$socket" send-keys "cd $work && $setup && source $completion && clear && PS1='% '" Enter
    wait_for pane_is '%' || true
    tmux -S "$socket" send-keys -l "$line"
    tmux -S "$socket" send-keys Tab
    tmux -S "$socket" send-keys -l '#'
    wait_for pane_shows '^% .*#$' || true
    pane | grep '^% ' | tail -n 1 | sed 's/^% //; s/#$//; s/ *$//'
    tmux -S "$socket" kill-server 2>/dev/null
}

status=0
for setup in "source $library" "true"; do
    while IFS='|' read -r -u 3 typed expected; do
        got=$(complete_line "$setup" "$typed" </dev/null)
        if [[ $got != "$expected" ]]; then
            echo "completion_test: [$setup] '$typed' Tab gave '$got', not '$expected'" >&2
            status=1
        fi
    done 3<<'CASES'
article_reader --adapter=m|article_reader --adapter=mono
article_reader --dos=|article_reader --dos=
article_reader --drive=C:di|article_reader --drive=C:disks
article_reader --drive=A:iss|article_reader --drive=A:issue.zip
article_reader --screenshot-dir=sh|article_reader --screenshot-dir=shots
showcase_reader --demo-runner=b|showcase_reader --demo-runner=builtin
showcase_reader --demo-speed=m|showcase_reader --demo-speed=max
article_reader --ada|article_reader --adapter=
article_reader iss|article_reader issue.zip
article_reader --mu|article_reader --mute
article_reader --demo-r|article_reader --demo-r
showcase_reader --demo-r|showcase_reader --demo-runner=
CASES
done
[[ $status == 0 ]] && echo "completion_test: every value completed"
exit $status
