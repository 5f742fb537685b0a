#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the packages twice from this source, in two build folders of different names, with
# the same settings and no SOURCE_DATE_EPOCH from outside, and compares the two pairs of
# packages byte for byte. Slow: two optimised builds of the programs.
# Usage: check_reproducible.sh SOURCE_DIR CPACK [JOBS]
set -euo pipefail
source_dir=$1
cpack=$2
jobs=${3:-4}
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v dpkg-shlibdeps >/dev/null || { echo "dpkg-dev is not installed" >&2; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unset SOURCE_DATE_EPOCH
for build in first second; do
    dir=$scratch/$build
    cmake -S "$source_dir" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBUILD_TESTING=OFF >"$scratch/$build.log" 2>&1 \
        || { tail -n 30 "$scratch/$build.log" >&2; fail "$build: configure failed"; }
    cmake --build "$dir" -j "$jobs" >>"$scratch/$build.log" 2>&1 \
        || { tail -n 30 "$scratch/$build.log" >&2; fail "$build: build failed"; }
    mkdir "$dir/packages"
    "$cpack" --config "$dir/CPackConfig.cmake" -G DEB -B "$dir/packages" >>"$scratch/$build.log" 2>&1 \
        || { tail -n 30 "$scratch/$build.log" >&2; fail "$build: cpack failed"; }
done
count=0
for deb in "$scratch"/first/packages/*.deb; do
    name=${deb##*/}
    other=$scratch/second/packages/$name
    [ -f "$other" ] || fail "the second build made no $name"
    if ! cmp -s "$deb" "$other"; then
        for part in first second; do
            mkdir -p "$scratch/x-$part" && dpkg -x "$scratch/$part/packages/$name" "$scratch/x-$part"
        done
        diff -r "$scratch/x-first" "$scratch/x-second" >&2 || true
        fail "$name differs between the two builds"
    fi
    count=$((count + 1))
done
[ "$count" -eq 2 ] || fail "expected 2 packages, got $count"
echo "reproducible: both builds made the same $count packages, byte for byte"
