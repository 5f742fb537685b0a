#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the real program on a bank under Xvfb with the xcb platform, waits for its window
# titled with the bank's name, takes a screenshot and closes the window through File > Exit.
# Usage: smoke_xvfb.sh TAVREL BANK SCREENSHOT.png
set -euo pipefail
if [ -z "${TAVREL_SMOKE_INSIDE:-}" ]; then
    export TAVREL_SMOKE_INSIDE=1
    exec bash "$(dirname "$0")/../support/xvfb_run.sh" -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
tavrel=$1
bank=$2
screenshot=$3
scratch=$(mktemp -d)
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime HOME=$scratch
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb

source "$(dirname "$0")/../support/x_windows.sh"

"$tavrel" "$bank" &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$scratch"' EXIT
title="$(basename "$bank") - Tavrel"
window=$(window_titled "$title") \
    || fail "no window titled '$title'"
sleep 1
import -window root "$screenshot" || fail "no screenshot"
[ -s "$screenshot" ] || fail "empty screenshot"

xdotool windowfocus --sync "$window"
xdotool key --window "$window" --clearmodifiers alt+f
sleep 0.5
xdotool key x
for _ in $(seq 1 50); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.2
done
if kill -0 $pid 2>/dev/null; then
    fail "the window did not close through File > Exit"
fi
wait $pid || fail "tavrel ended with status $?"
echo "smoke test: window '$title' shown, screenshot taken, closed"
