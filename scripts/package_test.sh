#!/usr/bin/env bash
# Uses Zerik and Quenby as their users get them:
#  - installed into a fresh prefix: Quenby from there without LD_LIBRARY_PATH,
#    C programs built against the libraries with find_package(Zerik) and with
#    pkg-config, one of which decodes libaec's streams of a million samples;
#  - built as a subdirectory of another project that has no GoogleTest;
#  - as Debian packages (scripts/debian.sh): installed on this machine, Quenby
#    run from /usr/bin, the Python module imported by Debian's python3, C
#    programs built against the installed -dev package, then purged.
# The Debian steps need root (sudo is used when not run as root). They refuse
# to run where any package of that name is installed, or a file the packages
# hold already exists: this test would overwrite it and then purge it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh cmake g++ make gcc pkg-config dpkg-dev file man-db python3-numpy \
    libaec-tools
root=$PWD
build=build/package
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expected=$root/tests/cli/cases/worked_packet/output
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)

# Every package that installs files of this project, including the single
# package earlier versions made with CPack.
debian_packages=(libzerik6 libzerikcore7 libzerik-dev quenby python3-zerik zerik)
refuse() {
    echo "package_test.sh: refusing to install the Debian packages: $*" >&2
    echo "package_test.sh: the test installs them into /usr and purges them afterwards;" \
         "run it on a machine without Zerik installed, or remove it first." >&2
    exit 1
}
# Prints the state and version of PACKAGE unless it is absent or purged.
installed_state() {
    local state
    state=$(dpkg-query -W -f='${db:Status-Status} ${Version}' "$1" 2>/dev/null || true)
    case $state in "" | not-installed*) ;; *) echo "$state" ;; esac
}
# A package removed but not purged ("config-files") holds no files to overwrite.
refuse_if_installed() {
    local state
    state=$(installed_state "$1")
    case $state in "" | config-files*) ;; *) refuse "the package $1 is installed here ($state)" ;; esac
}
for package in "${debian_packages[@]}"; do refuse_if_installed "$package"; done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZERIK_BUILD_TESTS=OFF -DZERIK_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
echo "== installed files"
(cd "$prefix" && find . -mindepth 1 \( -type f -o -type l \) | sort)
readelf -d "$prefix/lib/libZerik.so.6.2.0" | grep -q 'SONAME.*\[libZerik.so.6\]' ||
    { echo "libZerik.so.6.2.0 does not carry the SONAME libZerik.so.6"; exit 1; }
readelf -d "$prefix/lib/libZerikCore.so.7.0.0" | grep -q 'SONAME.*\[libZerikCore.so.7\]' ||
    { echo "libZerikCore.so.7.0.0 does not carry the SONAME libZerikCore.so.7"; exit 1; }

plugin=$prefix/lib/hdf5/plugins/libzerik_h5z_szip.so
if [ -e "$plugin" ]; then
    echo "== the HDF5 plugin from the prefix finds ZerikCore there, without LD_LIBRARY_PATH"
    env -u LD_LIBRARY_PATH ldd "$plugin" | grep -q "libZerikCore\.so\.[0-9]* => $prefix/" ||
        { echo "the installed HDF5 plugin does not find the prefix's ZerikCore"; exit 1; }
fi
echo "== Quenby from the prefix, without LD_LIBRARY_PATH"
cp examples/worked_packet.bin "$work/worked.bin"
(cd "$work" && env -u LD_LIBRARY_PATH "$prefix/bin/Quenby" worked.bin 17 >/dev/null)
cmp "$work/worked..dec" "$expected"
echo "== zerik from the prefix, without LD_LIBRARY_PATH"
(cd "$work" && env -u LD_LIBRARY_PATH "$prefix/bin/zerik" decode --lci 17 -o zerik.dec worked.bin)
cmp "$work/zerik.dec" "$expected"

# C programs of each library, built in DIR with find_package(Zerik) and with
# pkg-config, and run: the caller's environment says where the libraries are.
#   consumers DIR [CMAKE_OPTION...]
consumers() {
    local dir=$1
    shift
    cmake -S tests/consumer -B "$dir" "$@" >/dev/null
    cmake --build "$dir" >/dev/null
    "$dir/zerik_consumer" >/dev/null
    "$dir/zerik_core_consumer" >/dev/null
    local source module
    for source in c_api:zerik core_c_api:zerik-core; do
        module=${source#*:}
        source=${source%:*}
        # shellcheck disable=SC2046
        cc -std=c99 -Wall -Wextra -Werror "tests/$source.c" $(pkg-config --cflags --libs "$module") \
            -o "$dir/pkg_$source"
        "$dir/pkg_$source" >/dev/null
    done
    # The quiet interface's example: libaec's streams of a million samples,
    # decoded exactly and silently.
    # shellcheck disable=SC2046
    cc -std=c99 -Wall -Wextra -Werror tests/decode_quietly.c $(pkg-config --cflags --libs zerik-core) \
        -o "$dir/pkg_decode_quietly"
    local decoder
    for decoder in "$dir/zerik_decode_quietly" "$dir/pkg_decode_quietly"; do
        tests/consumer/quiet_round_trip.sh "$decoder" "$work/make_signal" aec
    done
}
g++ -std=c++20 -O2 tests/make_signal.cpp -o "$work/make_signal"
echo "== C programs built with find_package(Zerik) and with pkg-config"
LD_LIBRARY_PATH=$prefix/lib PKG_CONFIG_PATH=$prefix/lib/pkgconfig \
    consumers "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix"

echo "== a project that builds the tree as its subdirectory, GoogleTest hidden"
cmake --no-warn-unused-cli -S tests/subproject -B "$work/subproject" -DZERIK_SOURCE_DIR="$root" \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build "$work/subproject" -j"$(nproc)" >/dev/null
"$work/subproject/zerik_subproject" >/dev/null
"$work/subproject/zerik_core_subproject" >/dev/null

echo "== the Debian packages"
scripts/debian.sh >"$work/debian.log" 2>&1 || { cat "$work/debian.log"; exit 1; }
sed -n '/^== lintian/,$p' "$work/debian.log"
debs=()
for deb in build/debian/*.deb; do
    case $deb in *-dbgsym_*) continue ;; esac
    debs+=("$deb")
    refuse_if_installed "$(dpkg-deb -f "$deb" Package)"
    # dpkg replaces a file that no package owns without a word.
    while read -r path; do
        if [ -e "$path" ] || [ -L "$path" ]; then refuse "$path exists already"; fi
    done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|')
done
installed=()
purge() {
    [ ${#installed[@]} -eq 0 ] || "${sudo[@]}" dpkg --purge "${installed[@]}" >/dev/null
}
trap 'purge; rm -rf "$work"' EXIT
for deb in "${debs[@]}"; do installed+=("$(dpkg-deb -f "$deb" Package)"); done
"${sudo[@]}" dpkg -i "${debs[@]}" >/dev/null

echo "== Quenby from /usr/bin"
[ "$(command -v Quenby)" = /usr/bin/Quenby ] || { echo "Quenby is not /usr/bin/Quenby"; exit 1; }
if readelf -d /usr/bin/Quenby | grep -Eq 'RPATH|RUNPATH'; then
    echo "/usr/bin/Quenby carries a RUNPATH"; exit 1
fi
rm -f "$work/worked..dec"
(cd "$work" && Quenby worked.bin 17 >/dev/null)
cmp "$work/worked..dec" "$expected"
# The README's example, byte for byte as the tree's own build decodes and narrates it.
cp examples/random_walk_j16_r64.aec "$work/example.aec"
(cd "$work" && "$root/$build/bin/Quenby" example.aec 34 >tree.out 2>tree.err && mv example..dec tree.dec)
(cd "$work" && Quenby example.aec 34 >packaged.out 2>packaged.err)
cmp "$work/tree.out" "$work/packaged.out"
cmp "$work/tree.err" "$work/packaged.err"
cmp "$work/tree.dec" "$work/example..dec"
man -w Quenby | grep -q '^/usr/share/man/man1/Quenby.1.gz$'
(cd "$work" && zerik decode --lci 34 -o packaged-zerik.dec example.aec)
cmp "$work/tree.dec" "$work/packaged-zerik.dec"
man -w zerik | grep -q '^/usr/share/man/man1/zerik.1.gz$'
[ "$(dpkg-query -S /usr/bin/zerik | cut -d: -f1)" = zerik ] || { echo "/usr/bin/zerik is not the zerik package's"; exit 1; }
# Its bash completion, as bash-completion loads it: the command, then its options.
completion=/usr/share/bash-completion/completions/zerik
# shellcheck disable=SC2016 # expanded by the inner bash
words=$(bash -c 'source "$1"; COMP_WORDS=(zerik te); COMP_CWORD=1; _zerik; echo "${COMPREPLY[*]}"
                 COMP_WORDS=(zerik decode --fo); COMP_CWORD=2; _zerik; echo "${COMPREPLY[*]}"' _ "$completion")
[ "$words" = "test
--format --force" ] || { echo "zerik's bash completion gave: $words"; exit 1; }

echo "== the Python module from python3-zerik"
# Debian's interpreter, from outside the tree: the installed module is the one imported.
(cd "$work" && /usr/bin/python3 - example.aec tree.dec <<'PYTHON'
import sys
import numpy
import zerik

assert zerik.__file__.startswith("/usr/lib/python3/dist-packages/"), zerik.__file__
samples = zerik.decode(open(sys.argv[1], "rb").read(), lci=34)
assert numpy.array_equal(samples, numpy.fromfile(sys.argv[2], dtype="<u2")), "samples differ"
print(f"zerik {zerik.__version__} from {zerik.__file__}: {samples.size} samples as Quenby's")
PYTHON
)

echo "== C programs built against the installed libzerik-dev"
(unset LD_LIBRARY_PATH PKG_CONFIG_PATH; consumers "$work/consumer_deb")

echo "== purged"
purge
left=()
for package in "${installed[@]}"; do
    state=$(installed_state "$package")
    [ -z "$state" ] || left+=("$package: $state")
done
installed=()
[ ${#left[@]} -eq 0 ] || { echo "left behind: ${left[*]}"; exit 1; }
[ ! -e /usr/bin/Quenby ] || { echo "/usr/bin/Quenby left behind"; exit 1; }
[ ! -e /usr/bin/zerik ] || { echo "/usr/bin/zerik left behind"; exit 1; }
echo "package test passed: ${debs[*]}"
