#!/usr/bin/env bash
# Uses the Windows SDK zip as a Windows developer would: unzipped anywhere,
# every binary carries its version resource, Quenby.exe runs from bin/, C
# programs built with the MinGW toolchain against the unzipped folder,
# through find_package(Zerik) and through the MSVC import libraries, run
# under Wine with bin/ on the PATH, and the CMake package hands MSVC
# projects the MSVC import libraries.
#   tests/windows_sdk.sh ZIP WINE     (WINEPREFIX and a running wineserver set up)
set -euo pipefail
zip=$(realpath "$1")
wine=$2
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=$(basename "$zip" .zip)
version=${name#Zerik-}
version=${version%-win64}
sdk=$work/$name
(cd "$work" && unzip -q "$zip")
fail() { echo "windows SDK: $*" >&2; exit 1; }

echo "== layout of $name"
for file in bin/Zerik.dll bin/ZerikCore.dll bin/Quenby.exe bin/zerik.exe include/zerik.h include/zerik_core.h \
    lib/libZerik.dll.a lib/Zerik.lib lib/libZerikCore.dll.a lib/ZerikCore.lib \
    lib/cmake/Zerik/ZerikConfig.cmake lib/cmake/Zerik/ZerikConfigVersion.cmake \
    lib/pkgconfig/zerik.pc lib/pkgconfig/zerik-core.pc LICENSE INSTALL-Windows.txt README.md; do
    [ -f "$sdk/$file" ] || fail "$file is missing"
done
for text in LICENSE INSTALL-Windows.txt; do
    [ "$(grep -c $'\r$' "$sdk/$text")" -eq "$(wc -l <"$sdk/$text")" ] ||
        fail "$text does not have CR LF line ends throughout"
done
grep -q "Zerik $version for 64-bit Windows" "$sdk/INSTALL-Windows.txt" || fail "INSTALL-Windows.txt names another version"

echo "== version resources"
IFS=. read -r major minor patch <<<"$version"
for binary in "$sdk"/bin/*.dll "$sdk"/bin/*.exe; do
    file=$(basename "$binary")
    resource=$(x86_64-w64-mingw32-windres -i "$binary" -O rc 2>/dev/null) || fail "$file has no resources"
    for line in " FILEVERSION $major, $minor, $patch, 0" " PRODUCTVERSION $major, $minor, $patch, 0" \
        "VALUE \"ProductName\", \"Zerik\"" "VALUE \"ProductVersion\", \"$version\"" \
        "VALUE \"FileVersion\", \"$version\"" "VALUE \"OriginalFilename\", \"$file\""; do
        grep -qF "$line" <<<"$resource" || fail "$file's version resource lacks: $line"$'\n'"$resource"
    done
    description=$(sed -n 's/.*VALUE "FileDescription", "\(.*\)"/\1/p' <<<"$resource")
    [ -n "$description" ] || fail "$file's version resource has no description"
    echo "$file: $version, $description"
done

echo "== Quenby.exe from the unzipped bin/"
cp "$root/examples/worked_packet.bin" "$work/worked.bin"
(cd "$work" && "$wine" "$sdk/bin/Quenby.exe" worked.bin 17 >/dev/null)
cmp "$work/worked..dec" "$root/tests/cli/cases/worked_packet/output"
echo "== zerik.exe from the unzipped bin/"
(cd "$work" && "$wine" "$sdk/bin/zerik.exe" decode --lci 17 -o zerik.dec worked.bin)
cmp "$work/zerik.dec" "$root/tests/cli/cases/worked_packet/output"

# Wine looks for DLLs on WINEPATH as Windows does on PATH.
export WINEPATH="Z:${sdk//\//\\}\\bin"
echo "== C programs built with the MinGW toolchain through find_package(Zerik)"
cmake -S "$root/tests/consumer" -B "$work/consumer" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_FIND_ROOT_PATH="$sdk" -DCMAKE_PREFIX_PATH="$sdk" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$wine" "$work/consumer/zerik_consumer.exe" >/dev/null
"$wine" "$work/consumer/zerik_core_consumer.exe" >/dev/null

echo "== the CMake package names the MSVC import libraries to MSVC projects"
cmake -S "$root/tests/msvc_package" -B "$work/msvc_package" -DCMAKE_PREFIX_PATH="$sdk" | grep 'under MSVC'

echo "== C programs linked with the MSVC import libraries"
for caller in c_api:Zerik core_c_api:ZerikCore; do
    library=${caller#*:}
    caller=${caller%:*}
    x86_64-w64-mingw32-gcc -std=c99 -Wall -Werror -I"$sdk/include" "$root/tests/$caller.c" \
        "$sdk/lib/$library.lib" -o "$work/$caller.exe"
    "$wine" "$work/$caller.exe" >/dev/null
done
echo "windows SDK test passed: $name"
