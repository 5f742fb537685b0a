#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs "tavrel --print-to-pdf" on a bank and checks the result with poppler: one page whose
# text holds the bank's names.  Usage: check_print_to_pdf.sh TAVREL BANK NAME...
set -euo pipefail
tavrel=$1
bank=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A profile and runtime folder of the check's own.
export XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/runtime HOME=$scratch
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

"$tavrel" --print-to-pdf "$scratch/grid.pdf" "$bank" || fail "tavrel --print-to-pdf failed"
pages=$(pdfinfo "$scratch/grid.pdf" | sed -n 's/^Pages: *//p')
[ "$pages" = 1 ] || fail "expected one page, got $pages"
text=$(pdftotext -layout "$scratch/grid.pdf" -)
for name in "$@"; do
    grep -qF -- "$name" <<<"$text" || fail "the page lacks '$name'"
done
echo "print to PDF: one page with every name"
