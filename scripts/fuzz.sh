#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every fuzz target for SECONDS (default 60) each, at most FUZZ_JOBS (default 4) at a time,
# and fails when any of them finds something. 0 seconds runs nothing (and builds nothing).
#   scripts/fuzz.sh [SECONDS] [TARGET...]      e.g. scripts/fuzz.sh 600 bank_bytes
# Builds the "fuzz" preset (clang, libFuzzer, ASan, UBSan) first. Seeds are written afresh by
# make_fuzz_corpus into build/fuzz/seeds/TARGET; what the fuzzer learns is kept in
# build/fuzz/corpus/TARGET for the next run; findings go to build/fuzz/findings/TARGET and the
# logs to build/fuzz/logs/TARGET.log.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/packages.sh"
tavrel_ensure_packages "${TAVREL_BUILD_PACKAGES[@]}" "${TAVREL_TEST_PACKAGES[@]}"

seconds=${1:-60}
shift $(( $# > 0 ? 1 : 0 ))
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
    echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
    exit 2
fi
# libFuzzer takes a total time of 0 as "no limit", so 0 is handled here.
if [ "$seconds" -eq 0 ]; then
    echo "== fuzzing skipped (0 seconds)"
    exit 0
fi
jobs=${FUZZ_JOBS:-4}

cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" -- --quiet
out=build/fuzz
rm -rf "$out/seeds"
"$out/tests/fuzz_replay/make_fuzz_corpus" "$out/seeds"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for bin in "$out"/fuzz/fuzz_*; do
        [ -x "$bin" ] && targets+=("${bin##*/fuzz_}")
    done
fi

# Scratch files of the targets live in memory when possible.
scratch_base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_base=/dev/shm
scratch=$(mktemp -d "$scratch_base/tavrel-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

run_target() {
    local target=$1 bin="$out/fuzz/fuzz_$1"
    mkdir -p "$out/corpus/$target" "$out/findings/$target" "$out/logs" "$scratch/$target"
    [ -d "$out/seeds/$target" ] || mkdir -p "$out/seeds/$target"
    TMPDIR="$scratch/$target" \
    ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
               -artifact_prefix="$out/findings/$target/" \
               "$out/corpus/$target" "$out/seeds/$target" >"$out/logs/$target.log" 2>&1 \
        && echo 0 >"$out/logs/$target.rc" || echo $? >"$out/logs/$target.rc"
}

failed=0
report() {
    local target=$1 rc=$2 log="$out/logs/$1.log" runs rate
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    local findings
    findings=$(find "$out/findings/$target" -type f -newer "$out/logs/.started" 2>/dev/null | head -5)
    if [ "$rc" -eq 0 ] && [ -z "$findings" ]; then
        printf '%-14s %4ss  %9s runs  %6s/s  corpus %5s  no finding\n' "$target" "$seconds" \
            "${runs:-?}" "${rate:-?}" "$(find "$out/corpus/$target" -type f | wc -l)"
    else
        failed=1
        printf '%-14s FINDING (exit %s); log: %s\n' "$target" "$rc" "$log"
        grep -E 'ERROR:|property failed|runtime error|SUMMARY' "$log" | head -5 | sed 's/^/    /'
        for f in $findings; do echo "    reproduce: $out/fuzz/fuzz_$target $f"; done
    fi
}

mkdir -p "$out/logs"
touch "$out/logs/.started"
echo "== fuzzing ${targets[*]} for ${seconds}s each"
for target in "${targets[@]}"; do
    if [ ! -x "$out/fuzz/fuzz_$target" ]; then
        echo "no fuzz target $target" >&2
        exit 2
    fi
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    rm -f "$out/logs/$target.rc"
    run_target "$target" &
done
wait
for target in "${targets[@]}"; do
    report "$target" "$(cat "$out/logs/$target.rc" 2>/dev/null || echo 99)"
done
exit "$failed"
