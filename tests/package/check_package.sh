#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package of the build with cpack in a scratch folder and has lintian check
# it: any error fails; warnings and the rest are shown. Also checks that the package carries
# the licence, and that cmake --install --strip installs programs without their symbols.
# A package made of the same files with the same settings on the same system as the last one
# that passed is not made and checked again.  Usage: check_package.sh BUILD_DIR CPACK
set -euo pipefail
build=$1
cpack=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
if ! command -v lintian >/dev/null; then
    echo "lintian is not installed: the package is not checked" >&2
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/usr" --strip >/dev/null
for program in tavrel tavrel-cli; do
    [ -x "$scratch/usr/bin/$program" ] || fail "cmake --install did not install $program"
    if readelf -S "$scratch/usr/bin/$program" | grep -qE '\.(symtab|debug_info)'; then
        fail "cmake --install --strip left symbols in $program"
    fi
done
[ -f "$scratch/usr/share/doc/tavrel/copyright" ] || fail "cmake --install did not install the copyright file"

# What the package is made of: every installed file with its mode, the package's settings,
# this script and the installed system (lintian and the libraries the package depends on).
passed=$build/package_lintian.passed
fingerprint=$({
    (cd "$scratch/usr" && find . -type f -printf '%m %p\0' | sort -z | xargs -0 printf '%s\n'
     find . -type f -print0 | sort -z | xargs -0 sha256sum)
    sha256sum "$build/CPackConfig.cmake" "${BASH_SOURCE[0]}" /var/lib/dpkg/status
} | sha256sum | cut -d' ' -f1)
if [ -f "$passed" ] && [ "$(cat "$passed")" = "$fingerprint" ]; then
    echo "lintian: no errors (the package is made of what passed last time; not checked again)"
    exit 0
fi
rm -f "$passed"
rm -rf "$scratch/usr"

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log" >&2; fail "cpack could not make the package"; }
debs=("$scratch"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb=${debs[0]}
echo "package: ${deb##*/}"

dpkg-deb --contents "$deb" >"$scratch/contents"
grep -q ' \./usr/share/doc/tavrel/copyright$' "$scratch/contents" \
    || fail "no /usr/share/doc/tavrel/copyright in the package"

# lintian's exit status is not 0 when it reports an error.
status=0
lintian --display-info --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 \
    || status=$?
cat "$scratch/lintian.log"
[ "$status" -eq 0 ] || fail "lintian reports errors (exit $status)"
echo "lintian: no errors"
echo "$fingerprint" >"$passed"
