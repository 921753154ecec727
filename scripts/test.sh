#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test.
#   scripts/test.sh [BUILD_DIR [CMAKE_OPTION...]]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh cmake g++ make googletest libgtest-dev libaec-tools libaec-dev util-linux \
    python3 python3-numpy python3-pytest python3-matplotlib python3-distributed python3-setuptools python3-venv \
    python3-eccodes libeccodes-data libeccodes-tools python3-h5py python3-netcdf4 python3-numcodecs python3-zarr
build=${1:-build/test}
shift || true
cmake -S . -B "$build" -DZERIK_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
