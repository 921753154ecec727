#!/usr/bin/env bash
# zerik against Quenby over a batch of about 1000 packets of every
# configuration, whole, cut short, beyond one packet's capacity and of
# random bytes: with -T 8, every output is byte for byte Quenby's, and
# --narrate prints, file after file, exactly Quenby's logs.
#   zerik_batch.sh ZERIK QUENBY MAKE_SIGNAL AEC [RUNNER...]
# STRIDE=N keeps every Nth packet only, for runners that make each run slow.
set -u
zerik=$(realpath "$1") quenby=$(realpath "$2") make_signal=$(realpath "$3") aec=$4
shift 4
runner=("$@")
stride=${STRIDE:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Samples to code: every kind of signal, at lengths within and beyond the
# 32768 of a packet.
"$make_signal" walk 40000 11 walk.raw
"$make_signal" noise 32768 12 noise.raw
"$make_signal" steep 20000 13 steep.raw
"$make_signal" flat 9000 14 flat.raw

n=0
while read -r J r lci; do
    mkdir "lci$lci"
    for kind in walk noise steep flat; do
        "$aec" -n 16 -j "$J" -r "$r" $kind.raw coded.aec
        size=$(wc -c <coded.aec)
        # The whole stream, then cuts at 18 places through it.
        for ((cut = 0; cut <= 18; ++cut)); do
            n=$((n + 1))
            [ $((n % stride)) = 0 ] || continue
            if [ $cut = 0 ]; then cp coded.aec "lci$lci/$kind$cut.bin"
            else head -c $((size * cut / 19 + cut)) coded.aec >"lci$lci/$kind$cut.bin"; fi
        done
    done
    # Random bytes taken as a packet of this configuration.
    for ((k = 1; k <= 8; ++k)); do
        n=$((n + 1))
        [ $((n % stride)) = 0 ] || continue
        tail -c +$((k * 997)) noise.raw | head -c $((k * 611)) >"lci$lci/random$k.bin"
    done
done <<'CONFIGS'
8 32 17
16 32 18
32 32 20
64 32 24
8 64 33
16 64 34
32 64 36
64 64 40
8 128 65
16 128 66
32 128 68
64 128 200
CONFIGS
echo "$(find . -name '*.bin' | wc -l) packets"

for group in lci*; do
    lci=${group#lci}
    # zerik first, into a folder of its own (keeping the samples of a cut
    # block, as Quenby does); then Quenby beside each input.
    "${runner[@]}" "$zerik" decode -q -T 8 --keep-partial --lci "$lci" -d "out$lci" "$group"/*.bin 2>zerik.err
    status=$?
    [ $status = 0 ] || fail "LCI $lci: zerik exit status $status: $(head -c 300 zerik.err)"
    : >"quenby$lci.log"
    for packet in "$group"/*.bin; do
        "${runner[@]}" "$quenby" "$packet" "$lci" >>"quenby$lci.log" 2>/dev/null ||
            fail "LCI $lci: Quenby failed on $packet"
        name=$(basename "$packet" .bin)
        cmp -s "$group/$name..dec" "out$lci/$name..dec" ||
            fail "LCI $lci: $name: zerik's output is not Quenby's"
    done
done

# --narrate over one group, eight threads: Quenby's logs one after the
# other, and the same outputs again where Quenby put them (-f: over them).
group=lci17
mkdir before
cp "$group"/*.dec before/
"${runner[@]}" "$zerik" decode -q -f -T 8 --narrate --lci 17 "$group"/*.bin >zerik17.log 2>/dev/null
cmp -s zerik17.log quenby17.log || fail "--narrate differs from Quenby's logs: $(cmp zerik17.log quenby17.log)"
for output in before/*.dec; do
    cmp -s "$output" "$group/$(basename "$output")" || fail "--narrate: $output differs"
done
[ $failed = 0 ] && echo "PASS: $n packets, outputs and logs as Quenby's"
exit $failed
