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

# The last prompt line of the pane, without the prompt and trailing blanks.
prompt_line() {
    tmux -S "$socket" capture-pane -p 2>/dev/null | grep '^\$ ' | tail -n 1 | sed 's/^\$ //; s/ *$//'
}

# Waits (up to 10 s) until the pane's prompt line is LINE.
wait_for_line() {
    local want=$1 tries=0
    until [[ $(prompt_line) == "$want" ]] || ((++tries > 100)); do sleep 0.1; done
}

# Types LINE and a Tab into a fresh shell; prints the line as it then shows.
# The waits follow the pane rather than the clock, so a loaded machine only
# makes it slower.
complete_line() {
    local setup=$1 line=$2
    socket="$work/tmux-$session"
    tmux -S "$socket" -f /dev/null new-session -d -x 200 -y 10 \
        "env -i HOME=$work TERM=screen PS1='$ ' bash --norc --noprofile -i"
    tmux -S "$socket" send-keys "cd $work && $setup && source $completion && clear" Enter
    # The shell is ready when the cleared pane shows an empty prompt.
    local tries=0
    until [[ $(tmux -S "$socket" capture-pane -p 2>/dev/null | grep -c .) == 1 &&
             $(prompt_line) == "" && $(tmux -S "$socket" capture-pane -p | head -n 1) == '$'* ]] ||
          ((++tries > 100)); do
        sleep 0.1
    done
    tmux -S "$socket" send-keys -l "$line"
    wait_for_line "$line"
    tmux -S "$socket" send-keys Tab
    # Completion has answered when the line changes; a line it leaves as it
    # was is read once it has stayed so for a while.
    local got=$line steady=0
    tries=0
    while ((++tries <= 100)); do
        sleep 0.1
        got=$(prompt_line)
        if [[ $got != "$line" ]]; then
            sleep 0.2
            got=$(prompt_line)
            break
        fi
        ((++steady >= 15)) && break
    done
    echo "$got"
    tmux -S "$socket" kill-server 2>/dev/null
}

status=0
for setup in "source $library" "true"; do
    while IFS='|' read -r -u 3 typed expected; do
        # A server of its own for each line (counted here: the function runs
        # in a subshell), so one being killed never meets the next starting.
        ((++session))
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
