#!/usr/bin/env bash
# Measures decoding against libaec: in-process (Google Benchmark, both
# decoders timed in turn on the same stream, narration included) and as whole
# processes (Quenby against aec -d). Ratios above 1.0 favour Zerik in the
# first table; below 1.0 favour Quenby in the second.
#   scripts/bench.sh [PROCESS_RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh cmake g++ make libbenchmark-dev libaec-dev libaec-tools time
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZERIK_BUILD_TESTS=OFF \
      -DZERIK_BUILD_BENCHMARKS=ON -DZERIK_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
echo "== in process: MB/s of decoded output, ratio = Zerik's speed over libaec's"
"$build/bin/zerik_bench" --benchmark_min_time=0.5 --benchmark_counters_tabular=true
echo
echo "== whole processes"
bench/process_compare.sh "${1:-300}"
