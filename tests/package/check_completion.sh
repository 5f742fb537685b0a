#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installed bash completion of tavrel-cli completes every subcommand that tavrel-cli
# --help lists, and for each subcommand every long option that its --help lists, from the
# option's first two characters; a word that is no option is left to file-name completion.
# Usage: check_completion.sh BUILD_DIR TAVREL_CLI
set -uo pipefail
build=$1
cli=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/usr" --component cli >/dev/null
script=$scratch/usr/share/bash-completion/completions/tavrel-cli
[ -f "$script" ] || fail "no share/bash-completion/completions/tavrel-cli installed"
# shellcheck source=/dev/null
source "$script"
function=$(complete -p tavrel-cli | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
[ -n "$function" ] || fail "the completion does not register a function for tavrel-cli"

# The words that completing the last of WORDS offers.
offered() {
    COMP_WORDS=(tavrel-cli "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    "$function" tavrel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}"
}
failures=0
expect() { # WORD, then the words typed
    local word=$1 words
    shift
    # Taken whole before grep looks: grep -q leaves at its first match, and the completion's
    # words still being written would then end with SIGPIPE, which pipefail counts as failing.
    words=$(offered "$@")
    if ! grep -qxF -- "$word" <<<"$words"; then
        echo "FAIL: 'tavrel-cli $*' does not complete to $word"
        failures=$((failures + 1))
    fi
}

commands=$("$cli" --help | sed -n '/^Subcommands:/I,/^$/ s/^  \([a-z][a-z-]*\) .*/\1/p')
[ "$(wc -w <<<"$commands")" -ge 10 ] || fail "tavrel-cli --help lists no subcommands: $commands"
checked=0
for command in $commands; do
    expect "$command" "${command:0:2}"
    # The options' lines of the help (an option group's are indented further).
    options=$("$cli" "$command" --help |
        sed -n 's/^ \{2,4\}\(-[a-zA-Z],\)\{0,1\}\(--[a-z][a-z-]*\).*/\2/p' | sort -u)
    for option in $options; do
        expect "$option" "$command" "${option:0:3}"
        expect "$option" "$command" some.arr "${option:0:3}"
        checked=$((checked + 1))
    done
done
for option in --help --version; do
    expect "$option" "${option:0:3}"
done
# A bank's name is completed by bash itself, from the files.
[ -z "$(offered list de)" ] || fail "a file name argument is completed with words"
[ "$failures" -eq 0 ] || exit 1
echo "completion: $(wc -w <<<"$commands") subcommands and $checked long options complete"
