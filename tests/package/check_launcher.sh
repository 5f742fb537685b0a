#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts Tavrel as the desktop does, through its installed desktop entry (gio launch applies
# the entry's Exec line), under Xvfb: first without a file, as from a menu or a dock, which
# must show a window whose class is the entry's StartupWMClass; then with a bank, which goes to
# that window.  Usage: check_launcher.sh BUILD_DIR BANK
set -euo pipefail
if [ -z "${TAVREL_LAUNCHER_INSIDE:-}" ]; then
    export TAVREL_LAUNCHER_INSIDE=1
    exec bash "$(dirname "$0")/../support/xvfb_run.sh" -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
build=$1
bank=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v gio >/dev/null || { echo "gio is not installed (libglib2.0-bin)" >&2; exit 77; }
scratch=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/usr" >/dev/null
export XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime HOME=$scratch
export XDG_DATA_DIRS=$scratch/usr/share:/usr/share PATH=$scratch/usr/bin:$PATH
export QT_QPA_PLATFORM=xcb
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
entry=$scratch/usr/share/applications/org.tavrel.Tavrel.desktop
cp "$bank" "$scratch/bank.arr"

source "$(dirname "$0")/../support/x_windows.sh"

gio launch "$entry" || fail "gio launch without a file failed"
window=$(window_titled "Untitled - Tavrel") || fail "launched without a file: no Tavrel window"
pid=$(xdotool getwindowpid "$window")
class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= "[^"]*", "\([^"]*\)"$/\1/p')
wmclass=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ -n "$class" ] && [ "$class" = "$wmclass" ] \
    || fail "the window's class '$class' is not the entry's StartupWMClass '$wmclass'"

gio launch "$entry" "$scratch/bank.arr" || fail "gio launch with a file failed"
handed=$(window_titled "bank.arr - Tavrel") || fail "launched with a bank: no window shows it"
[ "$(xdotool getwindowpid "$handed")" = "$pid" ] \
    || fail "the bank did not go to the running Tavrel"
# Every Tavrel window on this display is the first one's.
shown_windows=$(windows --onlyvisible --class '^Tavrel$') || fail "no visible Tavrel window"
for shown in $shown_windows; do
    [ "$(xdotool getwindowpid "$shown")" = "$pid" ] || fail "a second Tavrel was started"
done
echo "launcher: started without a file (class $class), a bank handed to it"
