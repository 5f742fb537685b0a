#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the editor on a bank under weston's headless Wayland compositor, at scale 1 and at
# scale 2, and waits for its first paint: a buffer attached to its toplevel window's surface
# and committed, as the client's own Wayland log (WAYLAND_DEBUG) records it. The toplevel
# must carry the bank's title and the desktop entry's name as its app id, and at scale 2 ask
# for a buffer scale of 2.  Usage: check_wayland.sh TAVREL BANK
set -euo pipefail
tavrel=$1
bank=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v weston >/dev/null || { echo "weston is not installed" >&2; exit 77; }
scratch=$(mktemp -d)
weston_pid=
tavrel_pid=
cleanup() {
    [ -n "$tavrel_pid" ] && kill "$tavrel_pid" 2>/dev/null
    [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime HOME=$scratch
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset DISPLAY
title="$(basename "$bank") - Tavrel"

for scale in 1 2; do
    socket=tavrel-wayland-$scale
    log=$scratch/client-$scale.log
    weston --no-config --backend=headless-backend.so --socket="$socket" --idle-time=0 \
        --scale="$scale" --width=1024 --height=768 >"$scratch/weston-$scale.log" 2>&1 &
    weston_pid=$!
    for _ in $(seq 1 100); do
        [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
        kill -0 "$weston_pid" 2>/dev/null || { cat "$scratch/weston-$scale.log" >&2; fail "weston did not start"; }
        sleep 0.1
    done
    [ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "weston made no socket"

    WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client \
        "$tavrel" "$bank" 2>"$log" &
    tavrel_pid=$!
    painted=
    for _ in $(seq 1 300); do
        # The toplevel's surface, then a buffer attached to it and committed.
        surface=$(sed -n 's/.*get_xdg_surface(new id xdg_surface@[0-9]*, \(wl_surface@[0-9]*\)).*/\1/p' "$log" | head -n1)
        if [ -n "$surface" ] && grep -q -- "-> $surface\.attach(wl_buffer@" "$log" &&
            sed -n "/-> $surface\.attach(wl_buffer@/,\$p" "$log" | grep -q -- "-> $surface\.commit()"; then
            painted=1
            break
        fi
        kill -0 "$tavrel_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$painted" ] || { tail -n 20 "$log" >&2; fail "scale $scale: no first paint under Wayland"; }
    grep -qF "set_title(\"$title\")" "$log" || fail "scale $scale: the window is not titled '$title'"
    grep -qF 'set_app_id("org.tavrel.Tavrel")' "$log" \
        || fail "scale $scale: the app id is not the desktop entry's name: $(grep -o 'set_app_id([^)]*)' "$log")"
    if [ "$scale" -eq 2 ]; then
        grep -qF -- "-> $surface.set_buffer_scale(2)" "$log" || fail "scale 2: the window's buffers are not at scale 2"
    fi
    kill "$tavrel_pid"
    wait "$tavrel_pid" 2>/dev/null || true
    tavrel_pid=
    kill "$weston_pid"
    wait "$weston_pid" 2>/dev/null || true
    weston_pid=
    echo "wayland, scale $scale: '$title' painted, app id org.tavrel.Tavrel"
done
