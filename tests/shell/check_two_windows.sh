#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two Tavrel processes side by side under Xvfb with the xcb platform, as a user works with
# them: copy an arrangement in one window with the keys, paste it into the other bank, undo and
# redo there, open a third window through File > New Window, and check that the desktop's
# hand-over still reaches the first. Every step is checked against the whole file.
# Usage: check_two_windows.sh TAVREL BANK164 SCREENSHOT_FOLDER
set -euo pipefail
if [ -z "${TAVREL_TWO_WINDOWS_INSIDE:-}" ]; then
    export TAVREL_TWO_WINDOWS_INSIDE=1
    exec bash "$(dirname "$0")/../support/xvfb_run.sh" -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
tavrel=$1
bank=$2
shots=$3
scratch=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime HOME=$scratch
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
mkdir -p "$shots"
export QT_QPA_PLATFORM=xcb

record_size=164
data_offset=32
# Record I of bank FILE, as raw bytes in hexadecimal.
record_hex() { dd if="$1" bs=1 skip=$((data_offset + record_size * $2)) count=$record_size status=none | od -An -v -tx1 | tr -d ' \n'; }

cp "$bank" "$scratch/left.arr"
# The right bank holds the arrangements in reverse order, so that every record differs.
for i in $(seq 63 -1 0); do
    dd if="$bank" bs=1 skip=$((data_offset + record_size * i)) count=$record_size status=none
done > "$scratch/records"
{ head -c $data_offset "$bank"; cat "$scratch/records"; } > "$scratch/right.arr"
cp "$scratch/right.arr" "$scratch/right.orig"

source "$(dirname "$0")/../support/x_windows.sh"

window_of() {
    window_titled "$1"
}
keys() {
    local window=$1
    shift
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
    sleep 0.3
    for key in "$@"; do
        xdotool key --clearmodifiers "$key"
        sleep 0.15
    done
    sleep 0.5
}
wait_for() { # a condition, retried for a few seconds
    for _ in $(seq 1 50); do
        if eval "$1"; then return 0; fi
        sleep 0.2
    done
    return 1
}

"$tavrel" "$scratch/left.arr" &
pids+=($!)
left=$(window_of "left.arr - Tavrel") || fail "no left window"
"$tavrel" "$scratch/right.arr" &
pids+=($!)
right=$(window_of "right.arr - Tavrel") || fail "no right window"
xdotool windowmove "$left" 0 0 windowmove "$right" 0 480
# Each window 808 by 470 pixels with its arrangement panel closed (View > Arrangement Panel):
# the grid spans the whole width, in cells 101 by 30 pixels.
xdotool windowsize --sync "$left" 808 470 windowsize --sync "$right" 808 470
keys "$left" alt+v a
keys "$right" alt+v a
sleep 1

# Left: the first arrangement and the next one (Shift+Right), copied.
keys "$left" Home shift+Right ctrl+c
# Right: the fourth cell, pasted: records 3 and 4 become the left bank's records 0 and 1.
keys "$right" Home Right Right Right ctrl+v
expected_3=$(record_hex "$scratch/left.arr" 0)
expected_4=$(record_hex "$scratch/left.arr" 1)
wait_for '[ "$(record_hex "$scratch/right.arr" 3)" = "$expected_3" ]' || fail "the paste did not reach the right bank"
[ "$(record_hex "$scratch/right.arr" 4)" = "$expected_4" ] || fail "the second pasted record is wrong"
cp "$scratch/right.arr" "$scratch/right.pasted"
for i in 0 1 2 5 63; do
    [ "$(record_hex "$scratch/right.arr" $i)" = "$(record_hex "$scratch/right.orig" $i)" ] || fail "record $i changed"
done
cmp -s "$scratch/left.arr" "$bank" || fail "the left bank changed"
import -window root "$shots/two_windows_pasted.png"

keys "$right" ctrl+z
wait_for 'cmp -s "$scratch/right.arr" "$scratch/right.orig"' || fail "undo did not restore the right bank"
import -window root "$shots/two_windows_undone.png"
keys "$right" ctrl+y
wait_for 'cmp -s "$scratch/right.arr" "$scratch/right.pasted"' || fail "redo did not write the paste again"

# Dragging with the mouse: a cell of the right window onto its neighbour swaps the two; a
# cell of the left window dropped into the right one copies it there. The windows lie at the
# screen's top left and 480 pixels below it, their grids' cells 101 by 30 pixels.
cell_x() { echo $((101 * ($1 % 8) + 50)); }
cell_y() { echo $(($2 + 66 + 30 * ($1 / 8))); }
drag() { # from-cell from-window-top to-cell to-window-top
    xdotool mousemove "$(cell_x $1)" "$(cell_y $1 $2)" sleep 0.3 mousedown 1 sleep 0.2 \
        mousemove "$(cell_x $1)" "$(($(cell_y $1 $2) + 8))" sleep 0.2 \
        mousemove "$(cell_x $3)" "$(cell_y $3 $4)" sleep 0.3 \
        mousemove "$(($(cell_x $3) + 2))" "$(cell_y $3 $4)" sleep 0.3 mouseup 1
    sleep 1
}
before_9=$(record_hex "$scratch/right.arr" 9)
before_10=$(record_hex "$scratch/right.arr" 10)
drag 9 480 10 480
wait_for '[ "$(record_hex "$scratch/right.arr" 10)" = "$before_9" ]' || fail "the drag did not swap"
[ "$(record_hex "$scratch/right.arr" 9)" = "$before_10" ] || fail "the swap lost a record"
drag 20 0 21 480
wait_for '[ "$(record_hex "$scratch/right.arr" 21)" = "$(record_hex "$scratch/left.arr" 20)" ]' \
    || fail "the drag into the other window did not copy"
cmp -s "$scratch/left.arr" "$bank" || fail "the drag changed the left bank"
import -window root "$shots/two_windows_dragged.png"
keys "$right" ctrl+z ctrl+z
wait_for 'cmp -s "$scratch/right.arr" "$scratch/right.pasted"' || fail "undo did not take back the drags"

# In Find's field the Edit keys work on its text: with a step to undo and two to redo, Ctrl+Y
# and Alt+Backspace (which X11's line edits leave alone) write nothing into the bank.
keys "$right" ctrl+f s a
for key in ctrl+y alt+BackSpace ctrl+shift+z ctrl+z; do
    keys "$right" "$key"
    cmp -s "$scratch/right.arr" "$scratch/right.pasted" || fail "$key typed in Find's field wrote into the bank"
done
keys "$right" Escape

# File > New Window starts a third Tavrel; the desktop's hand-over still goes to the first.
keys "$left" ctrl+shift+n
third=$(window_of "Untitled - Tavrel") || fail "New Window showed no window"
cp "$bank" "$scratch/handed.arr"
"$tavrel" --shell-open "$scratch/handed.arr" || fail "the hand-over failed"
wait_for 'xdotool getwindowname "$left" | grep -q "^handed.arr - Tavrel$"' || fail "the hand-over did not reach the first window"
import -window root "$shots/two_windows_new_window.png"

# --shell-open without a file, as the launcher runs it from a menu: the first window comes to
# the front with the focus, under the launch's startup id, and no window starts.
xdotool windowfocus --sync "$right"
windows_before=$(xdotool search --name ' - Tavrel$' | wc -l)
DESKTOP_STARTUP_ID="launcher-1-2-tavrel_TIME4242" timeout 20 "$tavrel" --shell-open \
    || fail "--shell-open without a file did not end with 0"
wait_for '[ "$(xdotool getwindowfocus)" = "$left" ]' || fail "--shell-open did not give the first window the focus"
xprop -id "$left" _NET_STARTUP_ID | grep -q '"launcher-1-2-tavrel_TIME4242"' \
    || fail "the first window does not carry the launch's startup id"
sleep 1
[ "$(xdotool search --name ' - Tavrel$' | wc -l)" = "$windows_before" ] || fail "--shell-open without a file started a window"

# Every window ends through File > Exit.
third_pid=$(xdotool getwindowpid "$third") || fail "the new window names no process"
for window in "$third" "$right" "$left"; do
    keys "$window" alt+f x
done
wait_for '! kill -0 $third_pid 2>/dev/null' || fail "the new window did not close"
for pid in "${pids[@]}"; do
    wait_for '! kill -0 $pid 2>/dev/null' || fail "a window did not close"
    wait "$pid" || fail "tavrel ended with status $?"
done
pids=()
echo "two windows: copy, paste, undo, redo, new window, hand-over and raise checked"
