#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Each program's output written to a full disk (/dev/full) or to a closed standard output
# must fail with the program's write-failure status and say so on standard error; the same
# command to /dev/null succeeds.  Usage: check_standard_output.sh TAVREL TAVREL_CLI BANK
set -uo pipefail
tavrel=$1
cli=$2
bank=$3
export QT_QPA_PLATFORM=offscreen
failures=0
# status-on-failure  message  command...
cases=(
    "5|tavrel-cli: cannot write standard output|$cli list $bank"
    "5|tavrel-cli: cannot write standard output|$cli --help"
    "5|tavrel-cli: cannot write standard output|$cli --version"
    "5|tavrel-cli: cannot write standard output|$cli export --json $bank"
    "1|tavrel: cannot write standard output|$tavrel --version"
    "1|tavrel: cannot write standard output|$tavrel --help"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r expected message command <<<"$entry"
    read -ra words <<<"$command"
    "${words[@]}" >/dev/null 2>&1 || { echo "FAIL: '$command' fails into /dev/null"; failures=$((failures + 1)); }
    for target in /dev/full closed; do
        if [ "$target" = closed ]; then
            err=$("${words[@]}" 2>&1 >&-)
        else
            err=$("${words[@]}" 2>&1 >/dev/full)
        fi
        status=$?
        if [ "$status" -ne "$expected" ] || [[ $err != *"$message"* ]]; then
            echo "FAIL: '$command' to $target: status $status (not $expected), said: $err"
            failures=$((failures + 1))
        fi
    done
done
[ "$failures" -eq 0 ] || exit 1
echo "standard output: ${#cases[@]} commands fail on a full disk and a closed output"
