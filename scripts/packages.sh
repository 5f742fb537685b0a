# SPDX-License-Identifier: GPL-3.0-or-later
# Debian packages the project needs, by purpose. Sourced by the scripts in this folder.
# shellcheck shell=bash

# dpkg-dev (dpkg-buildflags) and file: the optimised build's flags and the Debian packages.
TAVREL_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config dpkg-dev file)
TAVREL_APP_PACKAGES=(qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev qt6-svg-dev
                     libcli11-dev nlohmann-json3-dev libre2-dev libsqlite3-dev xvfb xauth
                     qt6-tools-dev qt6-l10n-tools qt6-translations-l10n mtools)
TAVREL_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
                      poppler-utils desktop-file-utils appstream shared-mime-info xdg-utils
                      libfile-mimeinfo-perl x11-utils imagemagick xdotool dpkg-dev file lintian strace
                      libglib2.0-bin sqlite3 weston qt6-wayland acl attr
                      at-spi2-core dbus python3-pyatspi python3 dosfstools)
TAVREL_FORMAT_PACKAGES=(clang-format-14)

# Installs the named packages that are missing. As root this runs apt-get; otherwise it prints
# the one command to run and fails. Prints nothing when everything is in place.
tavrel_ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Run this once, then try again:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        return 1
    fi
    echo "Installing ${missing[*]} ..." >&2
    export DEBIAN_FRONTEND=noninteractive
    if ! apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1; then
        apt-get update -qq >/dev/null && apt-get install -y -qq "${missing[@]}" >/dev/null || return 1
    fi
}
