#!/usr/bin/env bash
# Whole-process comparison on the same packets: `Quenby PACKET LCI >/dev/null`
# against libaec's `aec -d -n 16 -j J -r R PACKET OUT`, in alternating runs;
# medians of wall time (writing a new output, and replacing the last run's)
# and of peak memory, and their ratios. One run's peak memory varies by some
# 100 KiB here, so it is taken over RUNS runs too.
# Both programs run as installed: Quenby and its library copied into a bin/ +
# lib/ tree, like aec from its package. A program the linker has only just
# written lies in the page cache in small pieces, which cost each start of
# it a tenth more here (Linux 6.18) until the cache lets go of them; an
# installed copy is written whole.
# AEC names another build of the tool (libaec 1.1's is called graec), and
# AEC_LIBRARY_DIR the folder of the libaec.so.0 it is to load.
#   [AEC=PROGRAM [AEC_LIBRARY_DIR=DIR]] bench/process_compare.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-300}
aec=${AEC:-aec}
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
ratio() { awk -v q="$1" -v a="$2" 'BEGIN { printf "%.2f", q / a }'; }
# measure MEASURE FRESH J r LCI: the medians of RUNS alternating runs of each
# program, "Quenby aec"; with FRESH, each run's output is removed first
# (untimed), so that every run writes a new file. Which of the two goes
# first alternates too, so that neither always runs in the wake of the
# other's writes, which the system is still sending to the disk.
measure() {
    local measure=$1 fresh=$2 J=$3 r=$4 lci=$5 i
    : >quenby.values
    : >aec.values
    run_quenby() {
        [ "$fresh" = fresh ] && rm -f packet..dec
        "$measure" "$quenby" packet.aec "$lci" >>quenby.values
    }
    run_aec() {
        [ "$fresh" = fresh ] && rm -f out.raw
        LD_LIBRARY_PATH=${AEC_LIBRARY_DIR:-${LD_LIBRARY_PATH:-}} \
            "$measure" "$aec" -d -n 16 -j "$J" -r "$r" packet.aec out.raw >>aec.values
    }
    for ((i = 0; i < runs; ++i)); do
        if ((i % 2 == 0)); then
            run_quenby
            run_aec
        else
            run_aec
            run_quenby
        fi
    done
    echo "$(median <quenby.values) $(median <aec.values)"
}

# A new output is the common case (a day's packets); replacing an earlier
# one costs Quenby more than aec, which truncates and rewrites the file in
# place: the safe replacement makes a new file and renames it over the old.
printf '%-8s | %-22s | %-22s | %s\n' "" "time, new output" "time, replacing" \
    "peak memory, new output"
printf '%-8s | %7s %7s %6s | %7s %7s %6s | %7s %7s %6s\n' "J, r" "Quenby" "aec -d" "ratio" \
    "Quenby" "aec -d" "ratio" "Quenby" "aec -d" "ratio"
while read -r J r lci; do
    aec -n 16 -j "$J" -r "$r" samples.raw packet.aec
    "$quenby" packet.aec "$lci" >/dev/null
    cmp -s samples.raw packet..dec || { echo "Quenby's output differs for J $J r $r"; exit 1; }
    read -r qn an < <(measure microseconds fresh "$J" "$r" "$lci")
    read -r qr ar < <(measure microseconds replacing "$J" "$r" "$lci")
    read -r qm am < <(measure peak_kib fresh "$J" "$r" "$lci")
    printf '%-8s | %7s %7s %6s | %7s %7s %6s | %7s %7s %6s\n' "$J, $r" "$qn" "$an" \
        "$(ratio "$qn" "$an")" "$qr" "$ar" "$(ratio "$qr" "$ar")" "$qm" "$am" "$(ratio "$qm" "$am")"
done <<'CONFIGS'
8 32 17
16 64 34
64 128 72
CONFIGS
echo "medians of $runs alternating runs each: microseconds, KiB; ratios: Quenby's over aec -d's"
