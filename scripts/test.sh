#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the sources' format and licence lines, then builds everything and runs every test
# twice: a normal build with warnings as errors (with the benchmarks, each run once briefly, and
# lintian on the Debian package), and a build with AddressSanitizer and
# UndefinedBehaviorSanitizer that stops at the first report. Then runs every fuzz target for a
# short, bounded time and fails on any finding. After each test run it lists every test that
# was skipped, with the reason the test gave (scripts/list_skipped.py).
#   TAVREL_FUZZ_SECONDS=N    seconds of fuzzing per target (default 15; CI keeps the default);
#                            0 leaves fuzzing out, for a quick local run
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/packages.sh"
tavrel_ensure_packages "${TAVREL_BUILD_PACKAGES[@]}" "${TAVREL_APP_PACKAGES[@]}" \
    "${TAVREL_TEST_PACKAGES[@]}" "${TAVREL_FORMAT_PACKAGES[@]}"

cd "$root"
echo "== format"
"$root/scripts/format.sh" --check
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
for preset in ci asan; do
    echo "== $preset build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs" -- --quiet
    echo "== $preset tests"
    results="$root/build/$preset/test-results.xml"
    rm -f "$results"
    status=0
    ctest --preset "$preset" -j "$jobs" --output-junit "$results" || status=$?
    echo "== $preset skipped tests"
    python3 "$root/scripts/list_skipped.py" "$results" || true
    [ "$status" -eq 0 ] || exit "$status"
done
"$root/scripts/fuzz.sh" "${TAVREL_FUZZ_SECONDS:-15}"
