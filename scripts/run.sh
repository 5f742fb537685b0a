#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main job: builds Tavrel and opens the bundled demo bank in it. Edits go into a copy of the
# demo bank under build/, so the shipped file stays as it is.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/packages.sh"
tavrel_ensure_packages "${TAVREL_BUILD_PACKAGES[@]}" "${TAVREL_APP_PACKAGES[@]}"

cd "$root"
[ -f build/default/build.ninja ] || cmake --preset default -DTAVREL_BUILD_TESTS=OFF >/dev/null
cmake --build build/default --target tavrel -- --quiet
bank=build/default/demo164.arr
# A fresh copy when there is none yet or the shipped bank is newer; earlier edits stay otherwise.
cp -u examples/demo164.arr "$bank"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): starting Tavrel under Xvfb, a virtual X server." >&2
    exec xvfb-run -a env QT_QPA_PLATFORM=xcb build/default/app/tavrel "$bank"
fi
exec build/default/app/tavrel "$bank"
