#!/usr/bin/env bash
# Builds Quenby and decodes the shipped example packet with it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh cmake g++ make
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DZERIK_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" >/dev/null
out=build/example
mkdir -p "$out"
cp examples/random_walk_j16_r64.aec "$out/"
build/release/bin/Quenby "$out/random_walk_j16_r64.aec" 34
echo
echo "Decoded samples in $out/random_walk_j16_r64..dec, first ones:"
od -A d -t u2 -N 32 "$out/random_walk_j16_r64..dec"
