#!/usr/bin/env bash
# Peak memory of `zerik decode` on one large stream, which it reads in pieces
# and decodes as they come: a 16-bit random walk of SAMPLES samples (256 MiB
# of output by default) coded by libaec's aec (J 16, r 128), decoded from a
# file to a file, from a pipe to a file, and from a file to a pipe, each
# output checked against the samples; beside them libaec's own `aec -d` on
# the same file, and libaec 1.1.5's where it is built beside the tree
# (../shared/peers/libaec-1.1.5). Peak resident memory as /usr/bin/time
# counts it, in KiB, and the wall time of one run. Measured, never gated.
#   bench/stream_memory.sh [SAMPLES]
set -euo pipefail
cd "$(dirname "$0")/.."
samples=${1:-134217728}
scripts/install-deps.sh cmake g++ make libaec-tools time >/dev/null
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZERIK_BUILD_TESTS=OFF \
      -DZERIK_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target zerik zerik_make_signal >/dev/null
zerik=$PWD/$build/bin/zerik
peer=$PWD/../shared/peers/libaec-1.1.5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$OLDPWD/$build/bin/zerik_make_signal" walk "$samples" 2026 samples.raw
aec -n 16 -j 16 -r 128 samples.raw stream.aec
echo "stream: $(stat -c %s stream.aec) bytes coded, $(stat -c %s samples.raw) bytes of samples"

# measure LABEL COMMAND...: peak KiB and seconds of one run (for a shell's
# pipeline, the largest of its processes' peaks)
measure() {
    local label=$1
    shift
    /usr/bin/time -f '%M %e' -o time.txt "$@" >/dev/null
    read -r kib seconds <time.txt
    printf '%-34s %8s KiB %8.2f MiB %7s s\n' "$label" "$kib" "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')" \
        "$seconds"
}
same() { cmp -s "$1" samples.raw || { echo "FAIL: $2: not the samples"; exit 1; }; }
decode=("$zerik" decode -q -j 16 -r 128 --samples "$samples")

measure "zerik, file to file" "${decode[@]}" -o out.raw stream.aec
same out.raw "file to file"
rm -f out.raw
measure "zerik, pipe to file" sh -c 'cat stream.aec | "$@" -o out.raw -' sh "${decode[@]}"
same out.raw "pipe to file"
rm -f out.raw
measure "zerik, file to pipe" sh -c '"$@" -c stream.aec | cat >out.raw' sh "${decode[@]}"
same out.raw "file to pipe"
rm -f out.raw
measure "aec -d (Debian's), file to file" aec -d -n 16 -j 16 -r 128 stream.aec out.raw
rm -f out.raw
# (The peer's library by its full name: the folder's shorter names may be
# copies of links.)
library=$(find "$peer/lib" -name 'libaec.so.*.*.*' -print -quit 2>/dev/null || true)
if [ -x "$peer/bin/graec" ] && [ -n "$library" ]; then
    mkdir peer && ln -s "$library" peer/libaec.so.0
    measure "aec -d (libaec 1.1.5), file to file" env LD_LIBRARY_PATH="$PWD/peer" \
        "$peer/bin/graec" -d -n 16 -j 16 -r 128 stream.aec out.raw
fi
