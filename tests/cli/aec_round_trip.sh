#!/usr/bin/env bash
# Samples coded by libaec's `aec` come back byte for byte through Quenby.
#   aec_round_trip.sh QUENBY MAKE_SIGNAL AEC [RUNNER...]
set -eu
quenby=$1 make_signal=$2 aec=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failed=0
# J, r, LCI, kind, samples (whole intervals, or a few blocks more)
while read -r J r lci kind count; do
    "$@" "$make_signal" "$kind" "$count" "$J" samples.raw
    "$aec" -n 16 -j "$J" -r "$r" samples.raw packet.aec
    if ! "$@" "$quenby" packet.aec "$lci" >console.log 2>&1; then
        echo "FAIL: J $J r $r $kind: Quenby failed"; failed=1; continue
    fi
    if cmp -s samples.raw packet..dec; then
        echo "PASS: J $J r $r $kind ($count samples)"
    else
        echo "FAIL: J $J r $r $kind: packet..dec differs from the samples"; failed=1
    fi
done <<'PAIRS'
8 32 17 walk 4136
16 64 34 noise 32768
32 128 68 steep 8352
64 32 24 flat 4096
64 128 72 walk 32768
PAIRS
exit $failed
