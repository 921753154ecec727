#!/usr/bin/env bash
# Builds, once, the HDF5 C library of Debian's own source package with szip
# left out: the host on which the szip filter plugin (plugins/hdf5/) is tested,
# since Debian's HDF5 has szip built in and will not hand filter 4 to a plugin.
# The build is cached outside the repository, keyed by the source version, so a
# second run costs nothing; the last line printed is the installed prefix.
#   scripts/hdf5_noszip.sh            (cache: ZERIK_CACHE, else /var/cache/zerik
#                                      as root, else ${XDG_CACHE_HOME:-~/.cache}/zerik)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -n "${ZERIK_CACHE:-}" ]; then
    cache=$ZERIK_CACHE
elif [ "$(id -u)" -eq 0 ]; then
    cache=/var/cache/zerik
else
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/zerik
fi
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

# The sources come through apt, which checks them against the archive's signed
# Release files; that needs deb-src beside deb in the archive's entries.
enable_sources() {
    local sources=/etc/apt/sources.list.d/debian.sources
    if [ -f "$sources" ] && grep -q '^Types: deb$' "$sources"; then
        "${sudo[@]}" sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
    elif [ -f /etc/apt/sources.list ] && ! grep -q '^deb-src ' /etc/apt/sources.list; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
            "${sudo[@]}" tee /etc/apt/sources.list.d/zerik-deb-src.list >/dev/null
    fi
    "${sudo[@]}" apt-get update -qq
}
# Empty, not a failure, while apt has no source entries yet (a new machine).
source_version() {
    { apt-cache showsrc hdf5 2>/dev/null || true; } | sed -n 's/^Version: //p' | sort -V | tail -n 1
}
version=$(source_version)
if [ -z "$version" ]; then
    flock /tmp/zerik-apt.lock bash -c "$(declare -p sudo); $(declare -f enable_sources); enable_sources"
    version=$(source_version)
fi
if [ -z "$version" ]; then
    echo "hdf5_noszip.sh: apt knows no source package hdf5" >&2
    exit 1
fi
prefix=$cache/hdf5-noszip-$version
mkdir -p "$cache"
# One build at a time; whoever waited finds the other's result.
exec 9>"$cache/hdf5-noszip.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi
rm -rf "$prefix"

flock /tmp/zerik-apt.lock scripts/install-deps.sh dpkg-dev gcc make zlib1g-dev
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -qq "hdf5=$version" >/dev/null)
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'hdf5-*' | head -n 1)

# The C library alone, shared, with zlib (deflate) and without szip; no tools,
# tests, Fortran, C++, Java or high-level library. (Autotools, as Debian
# builds it: this version's CMake checks fail with today's CMake.)
(
    cd "$src"
    ./configure --prefix="$prefix" --enable-shared --disable-static --disable-tests --disable-tools \
        --disable-hl --disable-fortran --disable-cxx --disable-java --disable-parallel \
        --with-zlib --without-szlib >"$work/configure.log" 2>&1 ||
        { tail -n 40 "$work/configure.log" >&2; exit 1; }
    if ! { make -j"${ZERIK_JOBS:-$(nproc)}" && make install; } >"$work/build.log" 2>&1; then
        tail -n 40 "$work/build.log" >&2
        exit 1
    fi
)
# A build that still carries szip would make the plugin's test prove nothing.
if grep -Eq '^#define H5_HAVE_(FILTER_SZIP|SZLIB_H) ' "$prefix/include/H5pubconf.h"; then
    echo "hdf5_noszip.sh: the build has szip after all" >&2
    exit 1
fi
# Written last: a build cut short is begun again, not taken for done.
touch "$prefix/.complete"
echo "$prefix"
