#!/usr/bin/env bash
# Whole-process comparison on the same packets: `Quenby PACKET LCI >/dev/null`
# against libaec's `aec -d -n 16 -j J -r R PACKET OUT`, in alternating runs;
# medians of wall time and of peak memory, and their ratios. One run's peak
# memory varies by some 100 KiB here, so it is taken over RUNS runs too.
# Both programs run as installed: Quenby and its library copied into a bin/ +
# lib/ tree, like aec from its package. A program the linker has only just
# written lies in the page cache in small pieces, which cost each start of
# it a tenth more here (Linux 6.18) until the cache lets go of them; an
# installed copy is written whole.
#   bench/process_compare.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-300}
scripts/install-deps.sh cmake g++ make libaec-tools libaec-dev libbenchmark-dev time
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZERIK_BUILD_TESTS=OFF \
      -DZERIK_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target Quenby zerik_make_signal >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/installed/bin" "$work/installed/lib"
cp "$build/bin/Quenby" "$work/installed/bin/"
cp -L "$build/lib/libZerik.so.6" "$work/installed/lib/"
quenby=$work/installed/bin/Quenby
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

printf '%-8s %10s %10s %6s %12s %12s %6s\n' "J, r" "Quenby us" "aec -d us" "ratio" "Quenby KiB" \
    "aec -d KiB" "ratio"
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
    : >quenby.peaks
    : >aec.peaks
    for ((i = 0; i < runs; ++i)); do
        peak_kib "$quenby" packet.aec "$lci" >>quenby.peaks
        peak_kib aec -d -n 16 -j "$J" -r "$r" packet.aec out.raw >>aec.peaks
    done
    qm=$(median <quenby.peaks)
    am=$(median <aec.peaks)
    printf '%-8s %10s %10s %6.2f %12s %12s %6.2f\n' "$J, $r" "$q" "$a" \
        "$(awk -v q="$q" -v a="$a" 'BEGIN { print q / a }')" "$qm" "$am" \
        "$(awk -v q="$qm" -v a="$am" 'BEGIN { print q / a }')"
done <<'CONFIGS'
8 32 17
16 64 34
64 128 72
CONFIGS
echo "medians of $runs alternating runs each; ratios: Quenby's over aec -d's"
