#!/usr/bin/env bash
# Runs the whole test suite once under valgrind's memcheck: any error fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh cmake g++ make googletest libgtest-dev libaec-tools libaec-dev valgrind python3 python3-numpy \
    python3-pytest python3-h5py
build=build/valgrind
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZERIK_WERROR=ON \
      "-DZERIK_TEST_WRAPPER=valgrind;-q;--error-exitcode=99;--leak-check=full;--errors-for-leak-kinds=definite,indirect" \
      >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
