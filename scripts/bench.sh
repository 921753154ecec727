#!/usr/bin/env bash
# Measures decoding against libaec: in-process (Google Benchmark, Zerik's two
# doors and libaec timed in turn on the same stream: uncompress_data with its
# narration, zerik_decode without) and as whole processes (Quenby against
# aec -d). Ratios above 1.0 favour Zerik in the first table; below 1.0 favour
# Quenby in the second. Where the newest libaec is built beside the tree
# (../shared/peers/libaec-1.1.5), zerik_decode_bytes against it at every
# resolution too.
#   scripts/bench.sh [PROCESS_RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh cmake g++ make libbenchmark-dev libaec-dev libaec-tools time
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZERIK_BUILD_TESTS=OFF \
      -DZERIK_BUILD_BENCHMARKS=ON -DZERIK_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
echo "== in process: MB/s of decoded output; Zerik's speed over libaec's, narrated and quiet"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
"$build/bin/zerik_bench" --benchmark_min_time=0.5 --benchmark_out="$results" \
    --benchmark_out_format=csv >/dev/null 2>&1
# The counters by name, from the CSV's header line.
awk -F, '{ gsub(/"/, "") }
    !/^decode/ { for (i = 1; i <= NF; ++i) column[$i] = i; next }
    { printf "%-28s libaec %7.1f  Zerik %7.1f  quiet %8.1f   ratio %5.2f  quiet %5.2f%s\n",
             $1, $column["libaec_MBps"], $column["zerik_MBps"], $column["quiet_MBps"],
             $column["ratio"], $column["quiet_ratio"],
             $column["same_samples"] == 1 ? "" : "  (other samples)" }' "$results"
if [ -x "$build/bin/zerik_bench_general" ]; then
    echo
    echo "== in process, every resolution: MB/s of decoded output, zerik_decode_bytes over libaec 1.1.5"
    "$build/bin/zerik_bench_general" --benchmark_min_time=0.5 --benchmark_out="$results" \
        --benchmark_out_format=csv >/dev/null 2>&1
    awk -F, '{ gsub(/"/, "") }
        !/^decode_bytes/ { for (i = 1; i <= NF; ++i) column[$i] = i; next }
        { printf "%-28s libaec %7.1f  Zerik %7.1f   ratio %5.2f%s\n", $1, $column["libaec_MBps"],
                 $column["zerik_MBps"], $column["ratio"], $column["same"] == 1 ? "" : "  (other samples)" }' \
        "$results"
fi
echo
echo "== random access and the stream decoder (64 KiB pieces), over the whole decode"
"$build/bin/zerik_bench_random_access" --benchmark_min_time=0.5 --benchmark_out="$results" \
    --benchmark_out_format=csv >/dev/null 2>&1
awk -F, '{ gsub(/"/, "") }
    !/^random_access/ { for (i = 1; i <= NF; ++i) column[$i] = i; next }
    { printf "%-22s whole %7.2f ms  range %7.4f ms (ratio %.5f)  stream %7.2f ms (ratio %.3f)%s\n",
             $column["label"], $column["whole_ms"], $column["range_ms"], $column["range_ratio"],
             $column["stream_ms"], $column["stream_ratio"], $column["same"] == 1 ? "" : "  (other samples)" }' \
    "$results"
echo
echo "== whole processes"
bench/process_compare.sh "${1:-300}"
