#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the two Debian packages of the build (tavrel-cli and tavrel) with cpack in a scratch
# folder and has lintian check each: any error or warning fails; the rest is shown. Unpacks
# each into an empty folder with dpkg -x and checks what is there and what each depends on.
# Also checks what a plain cmake --install --strip installs: the programs without their
# symbols, and not the packages' own Debian files. Packages made of the same files with the
# same settings on the same system as the last ones that passed are not made and checked
# again.  Usage: check_package.sh BUILD_DIR CPACK
set -euo pipefail
build=$1
cpack=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
if ! command -v lintian >/dev/null; then
    echo "lintian is not installed: the packages are not checked" >&2
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/usr" --strip >/dev/null
for program in tavrel tavrel-cli; do
    [ -x "$scratch/usr/bin/$program" ] || fail "cmake --install did not install $program"
    # grep reads the whole list (no -q): readelf, cut short, would fail the pipeline instead.
    if readelf -S "$scratch/usr/bin/$program" | grep -E '\.(symtab|debug_info)' >/dev/null; then
        fail "cmake --install --strip left symbols in $program"
    fi
done
for file in share/doc/tavrel-cli/cli.md share/bash-completion/completions/tavrel-cli \
            share/man/man1/tavrel-cli.1.gz share/man/man1/tavrel.1.gz; do
    [ -f "$scratch/usr/$file" ] || fail "cmake --install did not install $file"
done
for package in tavrel tavrel-cli; do
    for file in copyright changelog.gz; do
        [ ! -e "$scratch/usr/share/doc/$package/$file" ] \
            || fail "cmake --install installed the package's share/doc/$package/$file"
    done
done

# What the packages are made of: every installed file with its mode, the packages' settings,
# this script and the installed system (lintian and the libraries the packages depend on).
passed=$build/package_lintian.passed
fingerprint=$({
    (cd "$scratch/usr" && find . -type f -printf '%m %p\0' | sort -z | xargs -0 printf '%s\n'
     find . -type f -print0 | sort -z | xargs -0 sha256sum)
    sha256sum "$build/CPackConfig.cmake" "${BASH_SOURCE[0]}" /var/lib/dpkg/status \
        "$(sed -n 's/^set(CPACK_PROJECT_CONFIG_FILE "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
} | sha256sum | cut -d' ' -f1)
if [ -f "$passed" ] && [ "$(cat "$passed")" = "$fingerprint" ]; then
    echo "lintian: no errors or warnings (the packages are made of what passed last time; not checked again)"
    exit 0
fi
rm -f "$passed"
rm -rf "$scratch/usr"

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log" >&2; fail "cpack could not make the packages"; }
debs=("$scratch"/*.deb)
[ ${#debs[@]} -eq 2 ] || fail "cpack made ${#debs[@]} packages, not 2: ${debs[*]##*/}"

# Each package: its files (unpacked into an empty folder), its fields, then lintian.
for package in tavrel-cli tavrel; do
    deb=$(ls "$scratch/${package}"_*_*.deb 2>/dev/null) || fail "no package $package"
    echo "package: ${deb##*/}"
    unpacked=$scratch/unpacked-$package
    mkdir "$unpacked"
    dpkg -x "$deb" "$unpacked"
    docs=$unpacked/usr/share/doc/$package
    for file in copyright changelog.gz; do
        [ -f "$docs/$file" ] || fail "$package: no /usr/share/doc/$package/$file"
    done
    [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$package: wrong Package field"
    [ "$(dpkg-deb -f "$deb" Homepage)" = "https://tavrel.org/" ] || fail "$package: no Homepage"
    depends=$(dpkg-deb -f "$deb" Depends)
    recommends=$(dpkg-deb -f "$deb" Recommends)
    echo "  Depends: $depends"
    [ -n "$recommends" ] && echo "  Recommends: $recommends"
    # Every library a program links is a dependency; it needs nothing else of the project.
    for program in "$unpacked"/usr/bin/*; do
        for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(lib[^.]*\).*/\1/p'); do
            case $library in
                libm|libc|libgcc_s) continue ;;
            esac
            pattern=$(sed 's/[+.]/\\&/g' <<<"$library")
            grep -qiE "(^|, )${pattern}[-0-9a-z.+]*( |,|$)" <<<"$depends" \
                || fail "$package: ${program##*/} links $library, which Depends does not name"
        done
    done
    [[ $depends != *tavrel* ]] || fail "$package depends on a tavrel package: $depends"
    case $package in
    tavrel-cli)
        (cd "$unpacked" && find . -type f | sort) >"$scratch/files"
        diff -u - "$scratch/files" <<'EOF' || fail "tavrel-cli holds other files than these"
./usr/bin/tavrel-cli
./usr/share/bash-completion/completions/tavrel-cli
./usr/share/doc/tavrel-cli/changelog.gz
./usr/share/doc/tavrel-cli/cli.md
./usr/share/doc/tavrel-cli/copyright
./usr/share/man/man1/tavrel-cli.1.gz
EOF
        [[ $depends != *qt* && $depends != *libx* ]] \
            || fail "tavrel-cli depends on the window system: $depends"
        ;;
    tavrel)
        [ -x "$unpacked/usr/bin/tavrel" ] || fail "tavrel: no /usr/bin/tavrel"
        [ ! -e "$unpacked/usr/bin/tavrel-cli" ] || fail "tavrel holds tavrel-cli too"
        [ -f "$unpacked/usr/share/applications/org.tavrel.Tavrel.desktop" ] \
            || fail "tavrel: no desktop entry"
        [[ ", $depends," == *", qt6-qpa-plugins,"* ]] || fail "tavrel: no qt6-qpa-plugins in Depends"
        [[ ", $recommends," == *", qt6-wayland,"* ]] || fail "tavrel: qt6-wayland not recommended"
        # The translations where the program looks once installed (../share/tavrel/translations
        # from /usr/bin), and Qt's own recommended.
        [ -s "$unpacked/usr/share/tavrel/translations/tavrel_de.qm" ] \
            || fail "tavrel: no German translation in /usr/share/tavrel/translations"
        [[ ", $recommends," == *", qt6-translations-l10n,"* ]] \
            || fail "tavrel: qt6-translations-l10n not recommended"
        ;;
    esac

    # lintian's exit status is not 0 when it reports an error or a warning.
    status=0
    lintian --display-info --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 \
        || status=$?
    sed 's/^/  /' "$scratch/lintian.log"
    [ "$status" -eq 0 ] || fail "lintian reports errors or warnings for $package (exit $status)"
done
echo "lintian: no errors or warnings in either package"
echo "$fingerprint" >"$passed"
