#!/usr/bin/env bash
# Cross-builds the Windows deliverables, Zerik.dll and Quenby.exe, and the
# SDK zip (build/windows/Zerik-VERSION-win64.zip); with --test, also runs the
# test suite on them under Wine, then tests the zip as a Windows developer
# would use it (tests/windows_sdk.sh).
#   scripts/windows.sh [--test]
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(cmake make g++-mingw-w64-x86-64-posix zip llvm-14)
[ "${1:-}" = --test ] && packages+=(wine64 googletest libaec-tools bash coreutils python3 python3-numpy)
scripts/install-deps.sh "${packages[@]}"

build=build/windows
tests=OFF
[ "${1:-}" = --test ] && tests=ON
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DZERIK_WERROR=ON -DZERIK_BUILD_TESTS=$tests >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G ZIP >/dev/null)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip=$build/Zerik-$version-win64.zip
echo "Windows binaries: $build/bin/Quenby.exe, $build/bin/Zerik.dll"
echo "Windows SDK zip:  $zip"

if [ "$tests" = ON ]; then
    # One Wine prefix per build, made once; a persistent server, started with
    # no inherited output, so that no test waits on Wine's own processes.
    export WINEPREFIX=$PWD/$build/wine-prefix WINEDEBUG=-all
    wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
    wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
    [ -d "$WINEPREFIX" ] || "$wine" wineboot -i </dev/null >/dev/null 2>&1
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    "$wineserver" -p </dev/null >/dev/null 2>&1
    "$wine" wineboot </dev/null >/dev/null 2>&1
    trap '"$wineserver" -k 2>/dev/null || true' EXIT
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
    tests/windows_sdk.sh "$zip" "$wine"
fi
