#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every translation is complete and up to date: lupdate, run over the sources into a copy of
# each .ts file, finds no text that is new and none gone (the copy stays byte for byte the
# same), and no entry is unfinished or empty.
# Usage: check_translations.sh LUPDATE TS_FILE... -- SOURCE...
set -euo pipefail
lupdate=$1
shift
ts_files=()
while [ "$1" != "--" ]; do ts_files+=("$1"); shift; done
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for ts in "${ts_files[@]}"; do
    copy="$scratch/$(basename "$ts")"
    cp "$ts" "$copy"
    "$lupdate" -silent -locations none -no-obsolete -tr-function-alias translate+=LocalText \
        -tr-function-alias QT_TRANSLATE_NOOP+=TAVREL_TRANSLATABLE \
        "$@" -ts "$copy" || fail "lupdate failed on $ts"
    if ! cmp -s "$ts" "$copy"; then
        diff -u "$ts" "$copy" | head -40 >&2
        fail "$(basename "$ts") is not up to date with the sources (build tavrel_lupdate and translate what is new)"
    fi
    ! grep -q 'type="unfinished"' "$ts" || fail "$(basename "$ts") has unfinished entries"
    ! grep -q '<translation></translation>' "$ts" || fail "$(basename "$ts") has empty entries"
    echo "$(basename "$ts"): $(grep -c '<message>' "$ts") texts, every one translated"
done
