#!/usr/bin/env bash
# The main job: builds Tavrel and shows the bundled demo bank.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/packages.sh"
tavrel_ensure_packages "${TAVREL_BUILD_PACKAGES[@]}" "${TAVREL_APP_PACKAGES[@]}"

cd "$root"
[ -f build/default/build.ninja ] || cmake --preset default -DTAVREL_BUILD_TESTS=OFF >/dev/null
cmake --build build/default --target print_names -- --quiet
exec build/default/examples/print_names examples/demo164.arr
