#!/usr/bin/env bash
# Run inside an X server (xvfb-run): starts a reader in a window, types keys
# into it with xdotool as a person would, waits for the reader to end.
#   x_walk.sh READER DISK OUT_DIR KEYS...
# The word CAPTURE among the keys waits for the screenshot of an F12 typed
# before it, then saves the window's own pixels (xwd) as OUT_DIR/window.xwd;
# KILLX kills the X server. X_WALK_OPTIONS adds options to the reader's.
# The word PAUSE waits a second (a demo starting or ending meanwhile).
# CLIPBOARD saves the clipboard's text, as the program X_WALK_CLIPBOARD
# prints it, as OUT_DIR/clipboard-1.txt, clipboard-2.txt, ...
# The reader's standard error goes to OUT_DIR/err; the exit status is the
# reader's (124 when it did not end in time), also in OUT_DIR/status (xvfb-run
# gives its own when the server is gone).
set -u
reader=$1 disk=$2 out=$3
shift 3
# shellcheck disable=SC2086
SDL_VIDEODRIVER=x11 "$reader" --window --scale=1 --drive=C:"$disk" --screenshot-dir="$out" \
    ${X_WALK_OPTIONS:-} 2>"$out/err" </dev/null &
pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
if [[ -z $window ]]; then
    kill "$pid" 2>/dev/null
    echo "no window appeared" >>"$out/err"
    exit 125
fi
xdotool windowfocus --sync "$window"
copies=0
for key in "$@"; do
    if [[ $key == CAPTURE ]]; then
        for _ in $(seq 100); do
            compgen -G "$out/*.png" >/dev/null && break
            sleep 0.05
        done
        sleep 0.3  # the frame of the screen the screenshot shows
        xwd -id "$window" -silent >"$out/window.xwd"
        continue
    fi
    if [[ $key == KILLX ]]; then
        sleep 0.5  # the keys before it taken
        read -r server <"/tmp/.X${DISPLAY#:}-lock"
        kill -9 "$server"
        continue
    fi
    if [[ $key == CLIPBOARD ]]; then
        sleep 0.3  # the copy key taken
        copies=$((copies + 1))
        SDL_VIDEODRIVER=x11 timeout 10 "${X_WALK_CLIPBOARD:?names the program that prints the clipboard}" \
            >"$out/clipboard-$copies.txt" 2>>"$out/err"
        continue
    fi
    if [[ $key == PAUSE ]]; then
        sleep 1
        continue
    fi
    xdotool key "$key"
    sleep 0.05
done
for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid"
    exit 124
fi
wait "$pid"
status=$?
echo "$status" >"$out/status"
exit "$status"
