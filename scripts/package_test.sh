#!/usr/bin/env bash
# Installs Zerik and Quenby into a fresh prefix and uses them as a user
# would: Quenby from the prefix without LD_LIBRARY_PATH, a C program built
# against the library with find_package(Zerik) and with pkg-config; then
# builds the Debian package, installs it with dpkg and runs Quenby from it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh cmake g++ make gcc pkg-config dpkg-dev file
root=$PWD
build=build/package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expected=$root/tests/cli/cases/worked_packet/output

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZERIK_BUILD_TESTS=OFF -DZERIK_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
echo "== installed files"
(cd "$prefix" && find . -mindepth 1 \( -type f -o -type l \) | sort)
readelf -d "$prefix/lib/libZerik.so.6.1.0" | grep -q 'SONAME.*\[libZerik.so.6\]' ||
    { echo "libZerik.so.6.1.0 does not carry the SONAME libZerik.so.6"; exit 1; }

echo "== Quenby from the prefix, without LD_LIBRARY_PATH"
cp examples/worked_packet.bin "$work/worked.bin"
(cd "$work" && env -u LD_LIBRARY_PATH "$prefix/bin/Quenby" worked.bin 17 >/dev/null)
cmp "$work/worked..dec" "$expected"
echo "== zerik from the prefix, without LD_LIBRARY_PATH"
(cd "$work" && env -u LD_LIBRARY_PATH "$prefix/bin/zerik" decode --lci 17 -o zerik.dec worked.bin)
cmp "$work/zerik.dec" "$expected"

echo "== a C program built with find_package(Zerik)"
cmake -S tests/consumer -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
LD_LIBRARY_PATH=$prefix/lib "$work/consumer/zerik_consumer" >/dev/null

echo "== a C program built with pkg-config"
flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs zerik)
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -Werror tests/c_api.c $flags -o "$work/pkg_consumer"
LD_LIBRARY_PATH=$prefix/lib "$work/pkg_consumer" >/dev/null

echo "== the Debian package"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/zerik_*.deb)
dpkg-deb -c "$deb" | awk '{print $NF}'
dpkg -i "$deb" >/dev/null
trap 'dpkg -r zerik >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
rm -f "$work/worked..dec"
(cd "$work" && Quenby worked.bin 17 >/dev/null)
cmp "$work/worked..dec" "$expected"
man -w Quenby >/dev/null 2>&1 || test -f /usr/share/man/man1/Quenby.1
(cd "$work" && zerik decode --lci 17 -o zerik-deb.dec worked.bin)
cmp "$work/zerik-deb.dec" "$expected"
test -f /usr/share/man/man1/zerik.1
echo "package test passed: $deb"
