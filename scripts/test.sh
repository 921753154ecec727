#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test.
#   scripts/test.sh [BUILD_DIR [CMAKE_OPTION...]]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh cmake g++ make googletest libgtest-dev libaec-tools util-linux python3 python3-numpy
build=${1:-build/test}
shift || true
cmake -S . -B "$build" -DZERIK_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
