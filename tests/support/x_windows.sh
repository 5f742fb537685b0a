# SPDX-License-Identifier: GPL-3.0-or-later
# Finding windows with xdotool in the tests under Xvfb; sourced by them.
# A window that goes while xdotool reads its properties (a program's passing windows) ends that
# search with an X error (BadWindow), and xdotool search --sync | head -n1 ends xdotool with
# SIGPIPE when it writes a second match, which pipefail counts as failing: these look again.

# xdotool search ARGS..., looked again when it fails (it fails too when nothing matches).
windows() {
    local found tries=0
    until found=$(xdotool search "$@" 2>/dev/null); do
        tries=$((tries + 1))
        [ "$tries" -lt 20 ] || return 1
        sleep 0.1
    done
    echo "$found"
}

# The first window titled exactly TITLE, waited for up to 30 seconds.
window_titled() {
    local pattern found deadline=$((SECONDS + 30))
    pattern="^$(sed 's/[.]/[.]/g' <<<"$1")\$"
    while [ "$SECONDS" -lt "$deadline" ]; do
        found=$(xdotool search --name "$pattern" 2>/dev/null) || true
        [ -n "$found" ] && { head -n1 <<<"$found"; return 0; }
        sleep 0.1
    done
    return 1
}
