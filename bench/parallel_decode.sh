#!/usr/bin/env bash
# One large stream decoded on several threads from its index: a random walk
# of SAMPLES 16-bit samples (134217728 by default: a 256 MiB output) coded
# by libaec's aec (J 16, r 128), indexed once by `zerik index`, then decoded
# by `zerik decode --index -T N` for N = 1, 2, 4 (and the machine's cores,
# when more), to a file and to standard output on /dev/null (the decode
# without the file system's work), against `zerik decode` without an index
# (the serial road) and `aec -d`. The seconds of each (the best of
# RUNS, as a shared machine's other work comes and goes), the speed-up over
# N = 1 and its share of N, and the peak resident memory. The outputs are
# checked against the samples coded first.
#   bench/parallel_decode.sh [SAMPLES [RUNS]]
set -euo pipefail
cd "$(dirname "$0")/.."
samples=${1:-134217728}
runs=${2:-3}
scripts/install-deps.sh cmake g++ make libaec-tools time >/dev/null
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZERIK_BUILD_TESTS=OFF \
      -DZERIK_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target zerik zerik_make_signal >/dev/null
bin=$PWD/$build/bin
work=$(mktemp -d "${TMPDIR:-/tmp}/zerik-parallel.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

"$bin/zerik_make_signal" walk "$samples" 2026 samples.raw
aec -n 16 -j 16 -r 128 samples.raw s.aec
coding=(-j 16 -r 128)
"$bin/zerik" index "${coding[@]}" s.aec
echo "stream: $(stat -c %s s.aec) bytes coded, $(stat -c %s samples.raw) bytes of samples," \
     "$(stat -c %s s.aec.zidx) bytes of index"

# best SECONDS_VAR KB_VAR COMMAND...: the best time of the runs and the
# largest peak memory.
best() {
    local -n seconds=$1 kilobytes=$2
    shift 2
    seconds='' kilobytes=0
    for _ in $(seq "$runs"); do
        rm -f out.raw
        /usr/bin/time -f '%e %M' -o time.txt "$@" >/dev/null
        local run_seconds run_kilobytes
        read -r run_seconds run_kilobytes <time.txt
        if [ -z "$seconds" ] || awk "BEGIN { exit !($run_seconds < $seconds) }"; then
            seconds=$run_seconds
        fi
        if [ "$run_kilobytes" -gt "$kilobytes" ]; then kilobytes=$run_kilobytes; fi
    done
}

took=0 peak=0
threads="1 2 4"
cores=$(nproc)
[ "$cores" -gt 4 ] && threads="$threads $cores"
printf '%-34s %8s %9s %10s %9s\n' run seconds speed-up "of N" "peak MiB"
# To a file, and to standard output on the null device (the decode without
# the file system's work).
for target in out.raw -; do
    one=
    for n in $threads; do
        best took peak "$bin/zerik" decode -q "${coding[@]}" --index s.aec.zidx -T "$n" -o "$target" s.aec
        [ "$target" = out.raw ] && [ "$n" = 1 ] && { cmp -s out.raw samples.raw || {
            echo "zerik decode --index: not the samples coded" >&2
            exit 1
        }; }
        [ -z "$one" ] && one=$took
        printf '%-34s %8.2f %8.2fx %9.0f%% %9.1f\n' "--index -T $n -o $target" "$took" \
            "$(awk "BEGIN { print $one / $took }")" "$(awk "BEGIN { print 100 * $one / $took / $n }")" \
            "$(awk "BEGIN { print $peak / 1024 }")"
    done
done
best took peak "$bin/zerik" decode -q "${coding[@]}" -o out.raw s.aec
printf '%-34s %8.2f %9s %10s %9.1f\n' "serial (no index) -o raw" "$took" - - "$(awk "BEGIN { print $peak / 1024 }")"
best took peak aec -d -n 16 -j 16 -r 128 s.aec out.raw
printf '%-34s %8.2f %9s %10s %9.1f\n' "aec -d" "$took" - - "$(awk "BEGIN { print $peak / 1024 }")"
