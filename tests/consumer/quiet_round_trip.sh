#!/usr/bin/env bash
# Streams of a million samples coded by libaec's `aec` come back exactly and
# silently through a C program built against ZerikCore (tests/decode_quietly.c).
#   quiet_round_trip.sh DECODER MAKE_SIGNAL AEC [RUNNER...]
set -eu
decoder=$(realpath "$1") make_signal=$(realpath "$2") aec=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
# kind, J, r, samples: a walk; a flat signal at r = 128, whose runs end at
# the standard's segment and whose last run is "to the end"; noise whose
# last block is partial.
while read -r kind J r count; do
    "$@" "$make_signal" "$kind" "$count" "$J" samples.raw
    "$aec" -n 16 -j "$J" -r "$r" samples.raw samples.aec
    if ! "$@" "$decoder" samples.aec "$J" "$r" "$count" samples.dec >console.log 2>&1; then
        echo "FAIL: $kind J $J r $r: $(head -c 300 console.log)"; failed=1
    elif [ -s console.log ]; then
        echo "FAIL: $kind J $J r $r: the decoder printed: $(head -c 300 console.log)"; failed=1
    elif ! cmp -s samples.raw samples.dec; then
        echo "FAIL: $kind J $J r $r: the samples differ"; failed=1
    else
        echo "PASS: $kind J $J r $r ($count samples)"
    fi
done <<'CASES'
walk 16 64 1000000
flat 64 128 1000000
noise 8 32 1000003
CASES
exit $failed
