#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the benchmarks on the optimised build (preset ci) and puts their results table, with the
# machine it ran on, into docs/PERFORMANCE.md between its "results" markers.
#   scripts/bench.sh            BENCH_REPETITIONS=N (default 15) repetitions of each benchmark
# Every figure is a ratio against a floor measured in the same run; the repetitions of all
# benchmarks are interleaved at random, so that a change in the machine's load falls on floor
# and figure alike, and the fastest repetition of each counts (other work only slows one down).
# bench_startup runs twice: on the offscreen platform and on xcb under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/packages.sh"
tavrel_ensure_packages "${TAVREL_BUILD_PACKAGES[@]}" "${TAVREL_APP_PACKAGES[@]}" \
    "${TAVREL_TEST_PACKAGES[@]}"

cd "$root"
cmake --preset ci >/dev/null
benches=()
for source in bench/bench_*.cpp; do
    name=${source##*/}
    name=${name%.cpp}
    if grep -q "add_executable($name " bench/CMakeLists.txt; then
        benches+=("$name")
    fi
done
cmake --build --preset ci -j "${BENCH_JOBS:-4}" --target "${benches[@]}" -- --quiet

export QT_QPA_PLATFORM=offscreen
repetitions=${BENCH_REPETITIONS:-15}
# Each program runs on one CPU, so that a figure and its floor never run on processors that
# other work keeps at different speeds.
pin=()
if command -v taskset >/dev/null; then
    cpu=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | tail -1 | sed 's/.*-//')
    pin=(taskset -c "$cpu")
fi
out=build/ci/bench
tables=()
# run NAME LABEL [WRAPPER...]: one benchmark program, its table kept as $out/NAME.LABEL.table.md.
run() {
    local name=$1 label=$2
    shift 2
    echo "== $name ($label)"
    "$@" "${pin[@]}" "$out/$name" --benchmark_repetitions="$repetitions" --benchmark_min_time=0.1 \
        --benchmark_enable_random_interleaving=true --table="$out/$name.$label.table.md" \
        >"$out/$name.$label.log" 2>&1 || { cat "$out/$name.$label.log"; exit 1; }
    echo "   every repetition: $out/$name.$label.log"
    tables+=("$out/$name.$label.table.md")
}
for name in "${benches[@]}"; do
    if [[ $name == bench_startup ]]; then
        run "$name" offscreen env QT_QPA_PLATFORM=offscreen
        run "$name" xcb xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb
    else
        run "$name" offscreen env QT_QPA_PLATFORM=offscreen
    fi
done

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
memory=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
os=$(. /etc/os-release && echo "$PRETTY_NAME")
virt=$(systemd-detect-virt 2>/dev/null || echo "unknown")
commit=$(git rev-parse --short HEAD 2>/dev/null || echo "unknown")
git diff --quiet HEAD 2>/dev/null || commit="$commit (with uncommitted changes)"
load=$(cut -d' ' -f1-3 /proc/loadavg)

results=$(mktemp)
trap 'rm -f "$results"' EXIT
{
    echo "Run of $(date -u '+%Y-%m-%d %H:%M UTC') at commit $commit, by \`scripts/bench.sh\`:"
    echo
    echo "- CPU: ${cpu:-unknown}, $(nproc) cores available; memory $memory; virtualisation: $virt"
    echo "- System: $os, kernel $(uname -r); compiler: $(g++ --version | head -1)"
    echo "- Build: preset \`ci\` (RelWithDebInfo, -O2); median and fastest of $repetitions interleaved repetitions;" \
         "${pin[*]:-not pinned to a CPU}; load average at the start: $load"
    echo
    for table in "${tables[@]}"; do
        cat "$table"
        echo
    done
} >"$results"

doc=docs/PERFORMANCE.md
if ! grep -q '<!-- results begin -->' "$doc" 2>/dev/null; then
    echo "$doc lacks the '<!-- results begin -->' and '<!-- results end -->' markers" >&2
    exit 1
fi
awk -v results="$results" '
    /<!-- results begin -->/ { print; while ((getline line < results) > 0) print line; skip = 1; next }
    /<!-- results end -->/ { skip = 0 }
    !skip { print }
' "$doc" >"$doc.new"
mv "$doc.new" "$doc"
echo "== results written to $doc"
cat "$results"
