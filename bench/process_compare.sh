#!/usr/bin/env bash
# Whole-process comparison on the same packets: `Quenby PACKET LCI >/dev/null`
# against libaec's `aec -d -n 16 -j J -r R PACKET OUT`, in alternating runs;
# medians of wall time, their ratio, and the peak memory of each.
#   bench/process_compare.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-300}
scripts/install-deps.sh cmake g++ make libaec-tools libaec-dev libbenchmark-dev time
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZERIK_BUILD_TESTS=OFF \
      -DZERIK_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target Quenby zerik_make_signal >/dev/null
quenby=$PWD/$build/bin/Quenby
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$OLDPWD/$build/bin/zerik_make_signal" walk 32768 2026 samples.raw

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
microseconds() { # command...: wall time of one run, without forking a clock
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    local end=$EPOCHREALTIME
    echo $((${end/./} - ${start/./}))
}
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

printf '%-12s %12s %12s %8s %14s %14s\n' "J, r" "Quenby us" "aec -d us" "ratio" "Quenby KiB" "aec -d KiB"
while read -r J r lci; do
    aec -n 16 -j "$J" -r "$r" samples.raw packet.aec
    "$quenby" packet.aec "$lci" >/dev/null
    cmp -s samples.raw packet..dec || { echo "Quenby's output differs for J $J r $r"; exit 1; }
    : >quenby.times
    : >aec.times
    for ((i = 0; i < runs; ++i)); do
        microseconds "$quenby" packet.aec "$lci" >>quenby.times
        microseconds aec -d -n 16 -j "$J" -r "$r" packet.aec out.raw >>aec.times
    done
    q=$(median <quenby.times)
    a=$(median <aec.times)
    qm=$(for _ in 1 2 3 4 5; do peak_kib "$quenby" packet.aec "$lci"; done | median)
    am=$(for _ in 1 2 3 4 5; do peak_kib aec -d -n 16 -j "$J" -r "$r" packet.aec out.raw; done | median)
    printf '%-12s %12s %12s %8.2f %14s %14s\n' "$J, $r" "$q" "$a" "$(awk -v q="$q" -v a="$a" 'BEGIN { print q / a }')" "$qm" "$am"
done <<'CONFIGS'
8 32 17
16 64 34
64 128 72
CONFIGS
echo "ratio: Quenby's median time over aec -d's (at most 1.0 is the target); $runs runs each, alternating"
