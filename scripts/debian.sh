#!/usr/bin/env bash
# Builds the Debian packages with Debian's own tools (debhelper's dh and
# dpkg-buildpackage -us -uc -b) into build/debian/, then checks them with
# lintian: any error or warning fails.
#   scripts/debian.sh [--check]
# dpkg-buildpackage writes its results beside the source tree, so the build
# runs in a copy of the tree in a temporary folder. The tests do not run
# inside the package build (the nocheck build option and profile), since CI
# runs the whole suite elsewhere; --check builds and runs them as a Debian
# build machine would. Installing the build dependencies needs root (sudo
# is used when not run as root); building needs no root.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh dpkg-dev debhelper lintian
check=no
[ "${1:-}" = --check ] && check=yes

version=$(dpkg-parsechangelog -S Version)
out=build/debian
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work" # run as root, the tests run the program as nobody, who must reach it
source=$work/zerik-${version%-*}
mkdir "$source"
tar --exclude-vcs --exclude='./build*' -cf - . | tar -xf - -C "$source"

profiles=()
options="parallel=$(nproc)"
if [ $check = no ]; then
    profiles=(-Pnocheck)
    options="$options nocheck"
fi
if ! (cd "$source" && dpkg-checkbuilddeps "${profiles[@]}" 2>/dev/null); then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get build-dep -y -qq --no-install-recommends \
        "${profiles[@]}" "$source" >/dev/null
fi
# Debian's own tools only, as on a Debian build machine: no interpreter or
# compiler that a user put ahead of them on PATH.
(cd "$source" && PATH=/usr/sbin:/usr/bin:/sbin:/bin DEB_BUILD_OPTIONS=$options \
    dpkg-buildpackage -us -uc -b "${profiles[@]}")

rm -rf "$out"
mkdir -p "$out"
cp "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes "$out"/
echo "== lintian"
lintian --fail-on error,warning --info "$out"/*.deb
echo "Debian packages in $out:"
ls "$out"/*.deb
