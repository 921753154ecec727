#!/usr/bin/env bash
# Cross-builds the Windows deliverables, Zerik.dll and Quenby.exe, and their
# zip package; with --test, also runs the test suite on them under Wine.
#   scripts/windows.sh [--test]
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(cmake make g++-mingw-w64-x86-64-posix zip)
[ "${1:-}" = --test ] && packages+=(wine64 googletest libaec-tools bash coreutils python3 python3-numpy)
scripts/install-deps.sh "${packages[@]}"

build=build/windows
tests=OFF
[ "${1:-}" = --test ] && tests=ON
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DZERIK_WERROR=ON -DZERIK_BUILD_TESTS=$tests >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G ZIP >/dev/null)
echo "Windows binaries: $build/bin/Quenby.exe, $build/bin/Zerik.dll"
echo "Windows package:  $(ls "$build"/Zerik-*-win64.zip)"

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
fi
