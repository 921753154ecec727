#!/usr/bin/env bash
# One packet through `zerik decode` as a whole process, against libaec's
# `aec -d` on the same packet: libaec 1.1.5's (graec, where it is built
# beside the tree in ../shared/peers/libaec-1.1.5) and Debian's (1.0.6).
# Medians of RUNS alternating runs each (wall time of a run that writes a new
# output, and peak memory), and zerik's over each aec's. zerik runs as
# installed: the program and its library copied into a bin/ + lib/ tree.
#   bench/packet_compare.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-300}
scripts/install-deps.sh cmake g++ make libaec-tools time >/dev/null
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZERIK_BUILD_TESTS=OFF \
      -DZERIK_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target zerik zerik_make_signal >/dev/null
peer=$PWD/../shared/peers/libaec-1.1.5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/installed/bin" "$work/installed/lib"
cp "$build/bin/zerik" "$work/installed/bin/"
cp -L "$build/lib/libZerikCore.so.7" "$work/installed/lib/"
zerik=$work/installed/bin/zerik
cd "$work"
"$OLDPWD/$build/bin/zerik_make_signal" walk 32768 2026 samples.raw
# (The peer's library by its full name: the folder's shorter names may be
# copies of links.)
library=$(find "$peer/lib" -name 'libaec.so.*.*.*' -print -quit 2>/dev/null || true)
programs=(zerik debian)
if [ -x "$peer/bin/graec" ] && [ -n "$library" ]; then
    mkdir peer && ln -s "$library" peer/libaec.so.0
    programs=(zerik peer debian)
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
microseconds() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    local end=$EPOCHREALTIME
    echo $((${end/./} - ${start/./}))
}
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
ratio() { awk -v z="$1" -v a="$2" 'BEGIN { printf "%.2f", z / a }'; }
# run PROGRAM MEASURE J r LCI: one run, its output removed first (untimed)
run() {
    rm -f packet..dec out.raw
    case $1 in
    zerik) "$2" "$zerik" decode -q --lci "$5" packet.aec ;;
    peer) LD_LIBRARY_PATH=$PWD/peer "$2" "$peer/bin/graec" -d -n 16 -j "$3" -r "$4" packet.aec out.raw ;;
    debian) "$2" aec -d -n 16 -j "$3" -r "$4" packet.aec out.raw ;;
    esac
}

printf '%-8s | %-32s | %-32s\n' "" "time, µs (zerik, 1.1.5, 1.0.6)" "peak KiB (zerik, 1.1.5, 1.0.6)"
while read -r J r lci; do
    aec -n 16 -j "$J" -r "$r" samples.raw packet.aec
    rm -f packet..dec
    "$zerik" decode -q --lci "$lci" packet.aec
    cmp -s samples.raw packet..dec || { echo "zerik's output differs for J $J r $r"; exit 1; }
    for measure in microseconds peak_kib; do
        for program in "${programs[@]}"; do : >"$program.$measure"; done
        for ((i = 0; i < runs; ++i)); do
            # Each program goes first in turn.
            for ((k = 0; k < ${#programs[@]}; ++k)); do
                program=${programs[(i + k) % ${#programs[@]}]}
                run "$program" "$measure" "$J" "$r" "$lci" >>"$program.$measure"
            done
        done
    done
    line=$(printf '%-8s |' "$J, $r")
    for measure in microseconds peak_kib; do
        z=$(median <zerik.$measure)
        cells="$z"
        for program in "${programs[@]:1}"; do
            a=$(median <"$program.$measure")
            cells="$cells $a ($(ratio "$z" "$a"))"
        done
        line="$line $(printf '%-32s' "$cells") |"
    done
    echo "$line"
done <<'CONFIGS'
8 32 17
16 64 34
64 128 72
CONFIGS
echo "medians of $runs alternating runs each; in brackets zerik's over that aec's"
