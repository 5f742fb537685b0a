#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main window through AT-SPI on a real X server, as a screen reader reads it: a session bus
# with the accessibility bus, a profile whose recent files are the bank and a copy of it deep in
# folders, Tavrel on the bank, and atspi_shell.py checking MODE ("menus", "find", or "german":
# Tavrel started on a German desktop, LANG and LANGUAGE saying so, without that locale being
# generated).
# Usage: check_accessible_shell.sh MODE TAVREL BANK
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -z "${TAVREL_ATSPI_INSIDE:-}" ]; then
    export TAVREL_ATSPI_INSIDE=1
    exec bash "$(dirname "$0")/../support/xvfb_run.sh" -s "-screen 0 1024x768x24" dbus-run-session -- bash "$0" "$@"
fi
mode=$1
tavrel=$2
bank=$3
scratch=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime HOME=$scratch
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
/usr/libexec/at-spi-bus-launcher --launch-immediately 2>/dev/null &
pids+=($!)
sleep 1
cp "$bank" "$scratch/bank.arr"
deep="$scratch/music/keyboard backups/2026/autumn tour/rehearsal set/second night"
mkdir -p "$deep"
cp "$bank" "$deep/Ballads and Waltzes.arr"
profile="$XDG_CONFIG_HOME/Local AppWizard-Generated Applications"
mkdir -p "$profile"
printf '[Recent%%20File%%20List]\nFile1=%s\nFile2=%s\n' "$scratch/bank.arr" \
    "$deep/Ballads and Waltzes.arr" >"$profile/Tavrel.conf"
language=()
[ "$mode" = german ] && language=(env LANG=de_DE.UTF-8 LANGUAGE=de)
"${language[@]}" "$tavrel" "$scratch/bank.arr" 2>/dev/null &
pids+=($!)
source "$(dirname "$0")/../support/x_windows.sh"
window=$(window_titled "bank.arr - Tavrel")
xdotool windowfocus --sync "$window"
/usr/bin/python3 "$here/atspi_shell.py" "$mode" bank.arr "Ballads and Waltzes.arr"
cmp -s "$scratch/bank.arr" "$bank" || { echo "FAIL: the bank changed" >&2; exit 1; }
