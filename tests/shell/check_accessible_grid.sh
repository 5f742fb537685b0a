#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The grid through AT-SPI on a real X server, as a screen reader reads it: a session bus with
# the accessibility bus, Tavrel on a bank, and atspi_grid.py checking the items' names against
# the bank's names as tavrel-cli lists them.
# Usage: check_accessible_grid.sh TAVREL TAVREL_CLI BANK
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -z "${TAVREL_ATSPI_INSIDE:-}" ]; then
    export TAVREL_ATSPI_INSIDE=1
    exec bash "$(dirname "$0")/../support/xvfb_run.sh" -s "-screen 0 1024x768x24" dbus-run-session -- bash "$0" "$@"
fi
tavrel=$1
cli=$2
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
mapfile -t names < <("$cli" list --json "$scratch/bank.arr" |
    /usr/bin/python3 -c 'import json,sys; [print(r["name"]) for r in json.load(sys.stdin)[0]["records"]]')
"$tavrel" "$scratch/bank.arr" 2>/dev/null &
pids+=($!)
source "$(dirname "$0")/../support/x_windows.sh"
window=$(window_titled "bank.arr - Tavrel")
xdotool windowfocus --sync "$window"
/usr/bin/python3 "$here/atspi_grid.py" "${names[@]:0:64}"
cmp -s "$scratch/bank.arr" "$bank" || { echo "FAIL: the bank changed" >&2; exit 1; }
