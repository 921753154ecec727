#!/usr/bin/env bash
# zerik among the files, streams and signals around it, where a case folder
# cannot go: a FIFO as the output, closed standard streams, an interrupted
# batch, two runs over the same outputs at once, a log reader that leaves,
# and the names and numbers of its JSON.
#   zerik_files.sh ZERIK PYTHON3 [RUNNER...]
# WINDOWS=1 for a Windows build (no FIFOs, signals or /dev/full there).
set -u
zerik=$(realpath "$1") python=$2
shift 2
runner=("$@")
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }
run_zerik() { "${runner[@]}" "$zerik" "$@"; }

# 200 packets of 32768 samples (a packet's capacity) each.
mkdir in
for i in $(seq -w 200); do cp "$fixtures/flat_33000_j16_r64.aec" "in/p$i.bin"; done
cp "$examples/worked_packet.bin" worked.bin
run_zerik decode -q --lci 17 worked.bin && mv worked..dec samples.dec

# With standard output closed, the JSON goes nowhere, never into an output
# that took descriptor 1, and the run succeeds. (Under Wine, a closed
# descriptor is an open handle whose writes fail: no output can take it,
# and the failed standard output is told.)
run_zerik decode -q --json --lci 34 -d closed in/*.bin >&-
status=$?
[ "$status" = 0 ] || [ "${WINDOWS:-0}" = 1 ] || fail "standard output closed: exit status $status"
wrong=$(find closed -type f ! -size 65536c | head -3)
[ -z "$wrong" ] || fail "standard output closed: outputs of the wrong size: $wrong"

# A log reader that leaves does not stop the batch: every output is written.
# (Quenby's log of each file: the workers keep only a few files ahead of it.)
run_zerik decode -q -T 1 --narrate --lci 34 -d piped in/*.bin 2>/dev/null | head -c 1 >/dev/null
[ "$(find piped -type f -size 65536c | wc -l)" = 200 ] ||
    fail "with the JSON's reader gone, $(find piped -type f | wc -l) of 200 outputs"

if [ "${WINDOWS:-0}" != 1 ]; then
    # A FIFO named by -o is written through to its reader.
    mkfifo fifo
    timeout 20 cat fifo >through.dec &
    reader=$!
    timeout 20 "${runner[@]}" "$zerik" decode --lci 17 -o fifo worked.bin
    status=$?
    wait $reader
    [ "$status" = 0 ] || fail "a FIFO output: exit status $status"
    [ -p fifo ] || fail "a FIFO output was replaced"
    cmp -s through.dec samples.dec || fail "a FIFO output: its reader did not get the samples"
    # From standard input, which cannot be read twice, the same.
    timeout 20 cat fifo >through-stdin.dec &
    reader=$!
    timeout 20 "${runner[@]}" "$zerik" decode --lci 17 -o fifo - <worked.bin
    status=$?
    wait $reader
    { [ "$status" = 0 ] && [ -p fifo ] && cmp -s through-stdin.dec samples.dec; } ||
        fail "a FIFO output from standard input: exit status $status, or not the samples"
    echo earlier >replaced.dec
    { run_zerik decode -f --lci 17 -o replaced.dec - <worked.bin && cmp -s replaced.dec samples.dec; } ||
        fail "an output replaced from standard input: not the samples"

    # Interrupted while it replaces outputs (the way of temporary names), a
    # batch removes its temporaries and exits 128 + the signal. The batch
    # is stopped while a temporary stands, so that the signal finds one.
    for signal in INT TERM; do
        rm -rf slow && mkdir slow
        for i in $(seq -w 200); do echo earlier >"slow/p$i..dec"; done
        # Not started with SIGINT ignored, as the shell would start it in the
        # background (and as the batch would then keep it).
        (trap - INT && exec "${runner[@]}" "$zerik" decode -q -f -T 1 --lci 34 -d slow in/*.bin) &
        batch=$!
        seen=
        for _ in $(seq 20000); do
            if [ -n "$(find slow -name '.*.incomplete-*' -print -quit)" ]; then
                kill -STOP $batch
                [ -n "$(find slow -name '.*.incomplete-*' -print -quit)" ] && seen=1 && break
                kill -CONT $batch
            fi
            kill -0 $batch 2>/dev/null || break
        done
        kill -"$signal" $batch 2>/dev/null
        kill -CONT $batch 2>/dev/null
        wait $batch
        status=$?
        want=$((128 + $(kill -l "$signal")))
        if [ -z "$seen" ]; then
            echo "note: SIG$signal: the batch ended before a temporary was seen"
        else
            [ "$status" = "$want" ] || fail "SIG$signal: exit status $status, expected $want"
            left=$(find slow -name '.*.incomplete-*' | head -3)
            [ -z "$left" ] || fail "SIG$signal: temporaries left: $left"
        fi
    done
fi

# Two runs at once over the same outputs: with -f both succeed, each output
# whole, a name taken by the other between a look and the link being no
# failure; without -f, each output is written by one of them and refused to
# the other.
mkdir both
run_zerik decode -q -f --lci 34 -d both in/*.bin 2>first.err &
first=$!
run_zerik decode -q -f --lci 34 -d both in/*.bin 2>second.err
second_status=$?
wait $first
first_status=$?
# Windows refuses a rename over a name that another process is replacing at
# that moment: there a run may say so of an output, which stays the other
# run's, whole.
refused=0
if [ "${WINDOWS:-0}" = 1 ]; then
    refused=$(cat first.err second.err | grep -vc 'the complete file could not be given this name')
    [ "$first_status" = 1 ] && [ -s first.err ] && first_status=0
    [ "$second_status" = 1 ] && [ -s second.err ] && second_status=0
fi
[ "$first_status$second_status$refused" = 000 ] ||
    fail "two runs with -f: exit statuses $first_status, $second_status: $(head -c 300 first.err second.err)"
[ "$(find both -type f -size 65536c | wc -l)" = 200 ] || fail "two runs with -f: not every output whole"
mkdir either
run_zerik decode -q --lci 34 -d either in/*.bin 2>first.err &
first=$!
run_zerik decode -q --lci 34 -d either in/*.bin 2>second.err
wait $first
refused=$(cat first.err second.err | grep -c 'it exists: not replaced')
[ "$refused" = 200 ] || fail "two runs without -f: $refused refusals, expected 200"
[ "$(find either -type f -size 65536c | wc -l)" = 200 ] || fail "two runs without -f: not every output whole"
[ -z "$(find both either -name '.*.incomplete-*')" ] || fail "two runs at once left temporaries"

# Among thousands of inputs, whose identities are looked at on several
# threads, an output over an input is still found, however far down the
# list, and nothing is decoded.
mkdir many
for i in $(seq -w 3000); do ln worked.bin "many/p$i.bin" 2>/dev/null || cp worked.bin "many/p$i.bin"; done
cp worked.bin many/z.bin
cp worked.bin many/z..dec
# (By a list: Windows' command line holds 32767 characters.)
printf '%s\n' many/*.bin many/z..dec >many.txt
run_zerik decode -q -T 4 --lci 17 --files-from many.txt 2>many.err
[ $? = 2 ] || fail "an output over an input among thousands: exit status not 2"
grep -q 'many/z.bin would write its samples over the input many/z..dec' many.err ||
    fail "an output over an input among thousands: $(head -c 300 many.err)"
[ -z "$(find many -name 'p*.dec')" ] || fail "an output over an input among thousands: outputs written"

# JSON from names no UTF-8 decoder would pass on: a unit separator
# (0x1F) is escaped, an overlong lead (0xC0) becomes U+FFFD; and the ratio
# counts the bits of the resolution asked for.
if [ "${WINDOWS:-0}" != 1 ]; then
    odd=$(printf 'u\x1fs\xc0\xafx.bin')
    cp worked.bin "$odd"
    run_zerik info --json -n 12 --lci 17 "$odd" >odd.json
    PYTHONDONTWRITEBYTECODE=1 "$python" - odd.json <<'PY' || fail "JSON of an odd name: see above"
import json, sys
text = open(sys.argv[1], "rb").read()
assert b"\\u001f" in text and b"\x1f" not in text and b"\xc0" not in text, text
o = json.loads(text)
assert o["path"] == "u\x1fs\ufffd\ufffdx.bin", o["path"]
assert o["params"]["resolution"] == 12, o
assert abs(o["ratio"] - o["samples"] * 12 / (8 * o["bytes"])) < 1e-4, o
PY
fi
[ $failed = 0 ] && echo "PASS: FIFO, closed streams, signals, runs at once, JSON names"
exit $failed
