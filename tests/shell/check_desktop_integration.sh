#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch folder and checks what the desktop reads from it: the
# desktop entry, the AppStream metadata, the MIME type of arrangement banks (by name and by
# content) and the icons.  Usage: check_desktop_integration.sh BUILD_DIR BANK
set -euo pipefail
build=$1
bank=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/usr
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share
entry=$share/applications/org.tavrel.Tavrel.desktop

desktop-file-validate "$entry" || fail "desktop entry does not validate"
grep -qx 'Exec=tavrel --shell-open %f' "$entry" || fail "desktop entry does not run tavrel --shell-open %f"
grep -qx 'StartupWMClass=Tavrel' "$entry" || fail "desktop entry does not name the window class Tavrel"
grep -qx 'MimeType=application/x-korg-arrangement;' "$entry" || fail "desktop entry lacks the MIME type"
appstreamcli validate --no-net "$share/metainfo/org.tavrel.Tavrel.metainfo.xml" >/dev/null \
    || fail "AppStream metadata does not validate"
[ -x "$prefix/bin/tavrel" ] || fail "program not installed"
[ -f "$share/tavrel/help/index.html" ] || fail "help not installed"
for icon in apps/tavrel mimetypes/application-x-korg-arrangement; do
    [ -f "$share/icons/hicolor/scalable/$icon.svg" ] || fail "missing scalable $icon"
    for size in 16 32 48 256; do
        [ -s "$share/icons/hicolor/${size}x${size}/$icon.png" ] || fail "missing ${size}x${size} $icon"
    done
done

# The desktop's MIME database, built from the installed package beside the system's own.
export XDG_DATA_DIRS=$share:/usr/local/share:/usr/share
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
update-mime-database "$share/mime"
grep -q '<comment>KORG i-Arrangement</comment>' "$share/mime/application/x-korg-arrangement.xml" \
    || fail "MIME type is not named KORG i-Arrangement"

files=$scratch/files
mkdir -p "$files"
cp "$bank" "$files/bank.arr"
cp "$bank" "$files/bank-without-extension"
printf 'KORGI\0\4\0\0\0\0\0\0\0\0\0' > "$files/type4-without-extension"
expect_type() {
    local got
    got=$(xdg-mime query filetype "$files/$1")
    [ "$got" = "$2" ] || fail "$1: expected $2, got $got"
}
expect_type bank.arr application/x-korg-arrangement
expect_type bank-without-extension application/x-korg-arrangement
got=$(xdg-mime query filetype "$files/type4-without-extension")
[ "$got" != application/x-korg-arrangement ] || fail "a KORG file of type 4 taken for a bank"

update-desktop-database "$share/applications"
got=$(xdg-mime query default application/x-korg-arrangement)
[ "$got" = org.tavrel.Tavrel.desktop ] || fail "banks open with '$got', not Tavrel"
echo "desktop integration: all checks passed"
