#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Formats every C++ file of the repository (the files git knows: *.cpp and *.h) with
# clang-format-14 and the style in .clang-format.
#   scripts/format.sh            rewrites the files that differ from the style
#   scripts/format.sh --check    changes nothing; lists the files that differ, and the C++ files
#                                whose first line is not the licence's SPDX line, and fails if any
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/packages.sh"
tavrel_ensure_packages "${TAVREL_FORMAT_PACKAGES[@]}"

check=0
case "${1:-}" in
    "") ;;
    --check) check=1 ;;
    *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

cd "$root"
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ ${#files[@]} -eq 0 ]; then
    echo "no C++ files found" >&2
    exit 1
fi

if [ "$check" -eq 0 ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" clang-format-14 -i --style=file
    echo "== formatted ${#files[@]} files"
    exit 0
fi

# clang-format names each file that differs in its warnings; the files are checked in parallel.
mapfile -t differing < <(printf '%s\0' "${files[@]}" |
    xargs -0 -n 16 -P "$(nproc)" clang-format-14 --style=file --dry-run -Werror 2>&1 |
    sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
spdx='// SPDX-License-Identifier: GPL-3.0-or-later'
for file in "${files[@]}"; do
    if [ "$(head -n 1 "$file")" != "$spdx" ]; then
        echo "$file: the first line is not \"$spdx\"" >&2
        differing+=("$file")
    fi
done
if [ ${#differing[@]} -gt 0 ]; then
    printf '%s\n' "${differing[@]}"
    echo "== ${#differing[@]} of ${#files[@]} files differ from .clang-format; scripts/format.sh fixes them" >&2
    exit 1
fi
echo "== all ${#files[@]} files follow .clang-format"
