#!/usr/bin/env bash
# zerik's outputs that scripts and people read: --json parsed and checked,
# npy read back by NumPy, samples through a pipe, and the progress bar shown
# on a terminal only.
#   zerik_outputs.sh ZERIK QUENBY MAKE_SIGNAL AEC PYTHON3 [RUNNER...]
set -u
zerik=$(realpath "$1") quenby=$(realpath "$2") make_signal=$(realpath "$3") aec=$4 python=$5
shift 5
runner=("$@")
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }
run_zerik() { "${runner[@]}" "$zerik" "$@"; }

# A few packets of J 16, r 64 (LCI 34): whole, beyond a packet's capacity,
# cut inside a block; and Quenby's outputs of them.
"${runner[@]}" "$make_signal" walk 32768 21 walk.raw
"${runner[@]}" "$make_signal" noise 40000 22 noise.raw
"$aec" -n 16 -j 16 -r 64 walk.raw walk.bin
"$aec" -n 16 -j 16 -r 64 noise.raw long.bin
head -c 1000 walk.bin >cut.bin
cp "$examples/worked_packet.bin" worked.bin
mkdir quenby
for packet in walk long cut; do
    "${runner[@]}" "$quenby" $packet.bin 34 >/dev/null 2>&1
    mv $packet..dec quenby/
done

# --json: one object per input, in order, whose numbers agree with the
# outputs written; a missing file is there too, failed.
run_zerik decode --json -T 4 --lci 34 walk.bin absent.bin long.bin cut.bin >decode.json 2>decode.err
[ $? = 1 ] || fail "--json with a missing file: exit status not 1"
PYTHONDONTWRITEBYTECODE=1 "$python" - decode.json <<'PY' || fail "--json: see above"
import json, os, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
objects = [json.loads(line) for line in lines]
assert [o["path"] for o in objects] == ["walk.bin", "absent.bin", "long.bin", "cut.bin"], lines
walk, absent, long_, cut = objects
for o in (walk, long_, cut):
    assert o["status"] == "ok" and o["error"] is None, o
    assert o["params"] == {"lci": 34, "block_size": 16, "ref_interval": 64, "segment_size": 64,
                           "compression_mode": 0, "resolution": 16, "flags": 8}, o
    assert os.path.getsize(o["output"]) == 2 * o["complete_samples"], o
    assert o["bytes"] == os.path.getsize(o["path"]), o
    assert sum(o["options"].values()) == o["blocks"], o
    assert o["bits_used"] + o["bits_left"] == 8 * o["bytes"], o
assert walk["samples"] == 32768 and walk["end"] == "clean" and walk["warning"] is None, walk
assert walk["blocks"] == 2048 and walk["references"] == 32, walk
assert long_["samples"] == 32768 and long_["end"] == "capacity" and long_["warning"], long_
assert cut["end"] == "truncated" and cut["warning"] and cut["samples"] < 32768, cut
assert cut["complete_samples"] < cut["samples"] and "dropped" in cut["warning"], cut
assert absent["status"] == "failed" and absent["error"] == "no such file", absent
assert absent["samples"] is None and absent["output"] == "absent..dec", absent
PY
tr -d '\r' <decode.err | grep -qx 'zerik: absent.bin: no such file' || fail "--json: no message for the missing file"
for packet in walk long; do
    cmp -s $packet..dec quenby/$packet..dec || fail "--json: $packet..dec is not Quenby's"
done
# One thread runs each job where its result is told, without a pool: what
# it says, on either stream, its status and its outputs are the pool's, for
# files that succeed, warn and fail, with and without the narration.
for threads in 1 4; do
    mkdir "t$threads" && cp walk.bin long.bin cut.bin worked.bin "t$threads/"
    (
        cd "t$threads" || exit 1
        run_zerik decode --json -T $threads --lci 34 walk.bin absent.bin long.bin cut.bin >json 2>json.err
        echo $? >status
        run_zerik decode -f -T $threads --lci 34 walk.bin absent.bin long.bin cut.bin >plain 2>plain.err
        echo $? >>status
        run_zerik decode -f -T $threads --narrate --keep-partial --lci 17 worked.bin cut.bin absent.bin \
            >narrated 2>narrated.err
        echo $? >>status
        run_zerik info -T $threads --lci 34 walk.bin absent.bin long.bin cut.bin >told 2>told.err
        echo $? >>status
        # Outputs beside inputs in several folders, which the workers take
        # in turn: still told in the inputs' order, each output its own.
        for folder in a b c; do
            mkdir "$folder"
            for i in 1 2 3 4 5; do cp walk.bin "$folder/w$i.bin"; done
            cp cut.bin "$folder/cut.bin"
        done
        rm b/w3.bin
        run_zerik decode --json -T $threads --lci 34 a/*.bin b/w3.bin b/*.bin c/*.bin >folders 2>folders.err
        echo $? >>status
        run_zerik decode -f -T $threads --narrate --lci 34 a/*.bin c/*.bin >narrated-folders 2>&1
        echo $? >>status
    )
done
diff -r t1 t4 >/dev/null || fail "-T 1 and -T 4 differ: $(diff -r t1 t4 | head -5)"
[ "$(tr '\n' ' ' <t1/status)" = "1 1 1 1 1 0 " ] || fail "-T 1: statuses $(tr '\n' ' ' <t1/status)"
[ "$(grep -c '"status": *"ok"' t4/folders)" = 17 ] || fail "-T 4 over three folders: not 17 files decoded"

# A cut packet: the samples of its whole blocks by default, Quenby's bytes
# with --keep-partial.
cmp -s cut..dec quenby/cut..dec 2>/dev/null && fail "--json: cut..dec kept the cut block's samples"
cmp -s -n "$(stat -c %s cut..dec)" cut..dec quenby/cut..dec || fail "--json: cut..dec is not the start of Quenby's"
run_zerik decode -q --keep-partial --lci 34 -o cut-partial.dec cut.bin
cmp -s cut-partial.dec quenby/cut..dec || fail "--keep-partial: not Quenby's bytes for the cut packet"
# --strict: the same files, the damaged ones failed.
run_zerik info --json --strict --lci 34 walk.bin long.bin cut.bin >strict.json 2>/dev/null
[ $? = 1 ] || fail "info --strict over damaged packets: exit status not 1"
PYTHONDONTWRITEBYTECODE=1 "$python" - strict.json <<'PY' || fail "info --json --strict: see above"
import json, sys
objects = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
assert [o["status"] for o in objects] == ["ok", "failed", "failed"], objects
assert all(o["output"] is None for o in objects), objects
PY

# npy: numpy.load gives Quenby's samples, and the file is what numpy.save
# writes for them.
run_zerik decode -q --format npy --lci 34 walk.bin long.bin worked.bin || fail "--format npy failed"
"${runner[@]}" "$quenby" worked.bin 17 >/dev/null 2>&1 && mv worked..dec quenby/
run_zerik decode -q --format npy --lci 17 -o worked17.npy worked.bin || fail "--format npy -o failed"
PYTHONDONTWRITEBYTECODE=1 "$python" - <<'PY' || fail "npy: see above"
import io, numpy
for npy, dec in (("walk..npy", "quenby/walk..dec"), ("long..npy", "quenby/long..dec"),
                 ("worked17.npy", "quenby/worked..dec")):
    samples = numpy.load(npy)
    want = numpy.fromfile(dec, dtype="<u2")
    assert samples.dtype == numpy.dtype("<u2") and samples.shape == want.shape, (npy, samples.dtype, samples.shape)
    assert (samples == want).all(), npy
    saved = io.BytesIO()
    numpy.save(saved, want)
    assert open(npy, "rb").read() == saved.getvalue(), npy + " is not what numpy.save writes"
PY

# A long libaec stream of 12-bit samples at r = 128: given the resolution,
# the standard's segment and the exact count, zerik gives the samples back;
# given -j and -r alone, the whole stream (the padding of its last segment
# after them) with the standard's segment.
"$python" -c "
import numpy
walk = numpy.cumsum(numpy.random.default_rng(5).integers(-40, 41, 100000)) % 4096
walk[20000:60000] = 7  # zero runs, which end at the segment's end
walk.astype('<u2').tofile('twelve.raw')"
"$aec" -n 12 -j 16 -r 128 twelve.raw twelve.aec
run_zerik decode -n 12 -j 16 -r 128 --segment 64 --samples 100000 -o twelve.out twelve.aec ||
    fail "12-bit libaec stream: zerik failed"
cmp -s twelve.out twelve.raw || fail "12-bit libaec stream: not the samples coded"
run_zerik decode -q -n 12 -j 16 -r 128 -o twelve.whole twelve.aec ||
    fail "12-bit libaec stream, -j/-r alone: zerik failed"
if ! cmp -s -n 200000 twelve.whole twelve.raw || [ "$(stat -c %s twelve.whole)" -lt 200000 ]; then
    fail "12-bit libaec stream, -j/-r alone: not the whole stream of samples coded"
fi

# Every storage layout of libaec's encoder, from its own input: zerik's raw
# output is the input again (signed samples sign-extended); npy is the same numbers in NumPy's dtype (3
# bytes widened to 4); csv the numbers, signed where the samples are.
#   bits, zerik's options, aec's options, the dtype of the samples as stored
while read -r bits options aec_options dtype; do
    options=${options//,/ } aec_options=${aec_options//,/ }
    [ "$options" = - ] && options= ; [ "$aec_options" = - ] && aec_options=
    name=layout$bits${options// /}
    # shellcheck disable=SC2086 # the options are words
    # name.raw: the samples as zerik (and libaec's decoder) stores them,
    # signed ones sign-extended; name.in: as libaec's encoder reads them, the
    # bits above n zero.
    "$python" - "$bits" "$dtype" "$name" <<'PY'
import sys, numpy
bits, dtype, name = int(sys.argv[1]), sys.argv[2], sys.argv[3]
rng = numpy.random.default_rng(bits)
signed = "i" in dtype
low, high = (-(1 << (bits - 1)), 1 << (bits - 1)) if signed else (0, 1 << bits)
walk = numpy.cumsum(rng.integers(-9, 10, 5000))
values = numpy.clip(walk + (low + high) // 2, low, high - 1)
width = 3 if dtype.endswith("3") else numpy.dtype(dtype).itemsize
for suffix, numbers in ((".raw", values), (".in", values & ((1 << bits) - 1))):
    wide = numbers.astype("<i8").view(numpy.uint8).reshape(-1, 8)[:, :width]
    (wide if dtype[0] != ">" else wide[:, ::-1]).tofile(name + suffix)
PY
    # shellcheck disable=SC2086
    "$aec" -n "$bits" -j 16 -r 32 $aec_options "$name.in" "$name.aec"
    # shellcheck disable=SC2086
    run_zerik decode -q -n "$bits" -j 16 -r 32 $options --samples 5000 -o "$name.out" "$name.aec" ||
        fail "$name: zerik failed"
    cmp -s "$name.out" "$name.raw" || fail "$name: the raw output is not libaec's input"
    # shellcheck disable=SC2086
    run_zerik decode -q -n "$bits" -j 16 -r 32 $options --samples 5000 --format npy -o "$name.npy" "$name.aec"
    # shellcheck disable=SC2086
    run_zerik decode -q -n "$bits" -j 16 -r 32 $options --samples 5000 --format csv -o "$name.csv" "$name.aec"
    "$python" - "$name" "$dtype" <<'PY' || fail "$name: npy or csv: see above"
import sys, numpy
name, dtype = sys.argv[1], sys.argv[2]
raw = numpy.fromfile(name + ".raw", dtype=numpy.uint8)
if dtype.endswith("3"):
    signed = "i" in dtype
    b = raw.reshape(-1, 3).astype(numpy.int64)
    b = b if dtype[0] == "<" else b[:, ::-1]
    values = b[:, 0] | b[:, 1] << 8 | b[:, 2] << 16
    if signed:
        values = numpy.where(values >= 1 << 23, values - (1 << 24), values)
    want_dtype = numpy.dtype("<i4" if signed else "<u4")
else:
    values = raw.view(dtype).astype(numpy.int64)
    want_dtype = numpy.dtype(dtype)
npy = numpy.load(name + ".npy")
assert npy.dtype == want_dtype, (npy.dtype, want_dtype)
assert (npy.astype(numpy.int64) == values).all(), "npy values"
csv = numpy.loadtxt(name + ".csv", dtype=numpy.int64)
assert (csv == values).all(), "csv values"
PY
done <<'LAYOUTS'
8 - - |u1
5 --signed -s |i1
12 --signed,--msb -s,-m >i2
20 - - <u4
24 --3byte,--signed -3,-s <i3
24 --3byte,--msb -3,-m >u3
32 --signed,--msb -s,-m >i4
16 --no-preprocess -N <u2
16 --aec-flags=9 -s <i2
4 --restricted -t |u1
3 --restricted,--signed -t,-s |i1
LAYOUTS

# A pipe in, a pipe out: Quenby's bytes; csv too.
# A pipe, not a file, on both sides.
# shellcheck disable=SC2002
cat walk.bin | run_zerik decode --lci 34 - | cat >piped.raw
cmp -s piped.raw quenby/walk..dec || fail "stdin to stdout: not Quenby's samples"
run_zerik decode --lci 34 -o - walk.bin | cat >piped2.raw
cmp -s piped2.raw quenby/walk..dec || fail "-o -: not Quenby's samples"
run_zerik decode --lci 34 --format csv - <walk.bin >piped.csv
"$python" -c "import sys, numpy; a = numpy.loadtxt('piped.csv', dtype='u2'); b = numpy.fromfile('quenby/walk..dec', dtype='<u2'); sys.exit(0 if (a == b).all() else 1)" ||
    fail "csv through a pipe: not Quenby's samples"
# Noise: lines of every width, so that every place in the writer's chunk
# meets a line's end.
run_zerik decode -q --lci 34 --format csv -o noise.csv long.bin
"$python" -c "import sys, numpy; a = numpy.loadtxt('noise.csv', dtype='u2'); b = numpy.fromfile('quenby/long..dec', dtype='<u2'); sys.exit(0 if (a == b).all() else 1)" ||
    fail "csv of noise: not Quenby's samples"

# A stream longer than the pieces zerik reads and writes (2^20 + 3000
# samples: some 2 MiB in, 2 MiB out), from a file and through pipes: the
# samples libaec coded, in every case; npy's count known only at the end,
# into a file and into a pipe.
long=$((1048576 + 3000))
"${runner[@]}" "$make_signal" noise "$long" 24 big.raw
"$aec" -n 16 -j 16 -r 128 big.raw big.aec
big=(-q -j 16 -r 128 --samples "$long")
{ run_zerik decode "${big[@]}" -o big.out big.aec && cmp -s big.out big.raw; } ||
    fail "a long stream, file to file: not the samples coded"
# shellcheck disable=SC2002
cat big.aec | run_zerik decode "${big[@]}" -c - | cat >big.piped
cmp -s big.piped big.raw || fail "a long stream, pipe to pipe: not the samples coded"
# shellcheck disable=SC2002
cat big.aec | run_zerik decode "${big[@]}" --format npy -o big.npy - ||
    fail "a long stream, pipe to npy: zerik failed"
run_zerik decode "${big[@]}" --format npy -c big.aec | cat >big.piped.npy
"$python" - <<'PY' || fail "a long stream's npy: see above"
import numpy
want = numpy.fromfile("big.raw", dtype="<u2")
for name in ("big.npy", "big.piped.npy"):
    got = numpy.load(name)
    assert got.dtype == want.dtype and got.shape == want.shape and (got == want).all(), name
PY
# Cut inside a block, through a pipe: what the file cut the same way gives,
# the whole blocks' samples and the same diagnosis.
head -c 1500001 big.aec >cut-big.aec
run_zerik decode -j 16 -r 128 -o cut-big.out cut-big.aec 2>cut-big.err
head -c 1500001 big.aec | run_zerik decode -j 16 -r 128 -c - 2>cut-piped.err | cat >cut-big.piped
cmp -s cut-big.piped cut-big.out || fail "a long stream cut, through a pipe: not the file's samples"
{ [ -s cut-big.out ] && cmp -s -n "$(stat -c %s cut-big.out)" cut-big.out big.raw; } ||
    fail "a long stream cut: not the start of the samples coded"
grep -q 'truncated or damaged; the [0-9]* samples of the cut block dropped' cut-big.err ||
    fail "a long stream cut: $(cat cut-big.err)"
[ "$(sed 's/cut-big.aec/-/' cut-big.err)" = "$(cat cut-piped.err)" ] ||
    fail "a long stream cut, through a pipe: another warning: $(cat cut-piped.err)"
run_zerik decode --json -f -j 16 -r 128 -o cut.json.out cut-big.aec 2>/dev/null |
    sed 's/"path":"cut-big.aec"/"path":"-"/' >cut-big.json
head -c 1500001 big.aec | run_zerik decode --json -f -j 16 -r 128 -o cut.json.out - 2>/dev/null >cut-piped.json
{ grep -q '"end":"truncated"' cut-big.json && cmp -s cut-big.json cut-piped.json; } ||
    fail "a long stream cut, through a pipe: another diagnosis: $(cat cut-big.json cut-piped.json)"
# A FIFO that stands at an output's own name is found only once the output
# is made: the long stream is then decoded again from its file, into it.
if [ "${WINDOWS:-0}" != 1 ]; then
    mkfifo big..dec
    timeout 20 cat big..dec >big.fifo.out &
    reader=$!
    timeout 20 "${runner[@]}" "$zerik" decode "${big[@]}" big.aec
    status=$?
    wait $reader
    { [ "$status" = 0 ] && [ -p big..dec ] && cmp -s big.fifo.out big.raw; } ||
        fail "a long stream into a FIFO at its name: exit status $status, or not the samples"
    rm -f big..dec
fi
# A write that fails part way (a file size limit, its signal ignored)
# leaves the earlier output as it was, and no temporary.
if [ "${WINDOWS:-0}" != 1 ]; then
    echo earlier >limited.out
    (trap '' XFSZ && ulimit -f 1024 && exec "${runner[@]}" "$zerik" decode "${big[@]}" -f -o limited.out big.aec) 2>limited.err
    status=$?
    { [ "$status" = 1 ] && [ "$(cat limited.out)" = earlier ]; } ||
        fail "a write that fails part way: exit status $status, $(head -c 100 limited.out)"
    grep -q '^zerik: big.aec: cannot write limited.out: the write failed' limited.err ||
        fail "a write that fails part way: $(cat limited.err)"
    [ -z "$(find . -name '.*.incomplete-*')" ] || fail "a write that fails part way left its temporary"
fi

# The progress bar: on a terminal with several files, not with one file, not
# with -q, never off a terminal.
if command -v script >/dev/null && [ ${#runner[@]} = 0 ]; then
    on_terminal() { script -qec "$*" /dev/null </dev/null | tr '\r' '\n'; }
    on_terminal "$zerik" decode --lci 34 -d bar walk.bin long.bin worked.bin >bar.txt
    grep -Eq '^zerik: \[#+\] 3/3 files, [0-9.]+ MB/s, 0:00 left' bar.txt || fail "no progress bar on a terminal: $(head -c 300 bar.txt)"
    on_terminal "$zerik" decode -qf --lci 34 -d bar walk.bin long.bin >quiet.txt
    grep -q 'files' quiet.txt && fail "a progress bar with -q: $(head -c 300 quiet.txt)"
    on_terminal "$zerik" decode -f --lci 34 -d bar walk.bin >one.txt
    grep -q 'files' one.txt && fail "a progress bar for one file: $(head -c 300 one.txt)"
    "$zerik" decode -f --lci 34 -d bar walk.bin long.bin 2>off.txt
    grep -q 'files' off.txt && fail "a progress bar off a terminal: $(head -c 300 off.txt)"
    # Binary samples are not written to a terminal.
    on_terminal "$zerik" decode --lci 34 - '<walk.bin' >tty.txt
    grep -q 'standard output is a terminal' tty.txt || fail "samples written to a terminal: $(head -c 300 tty.txt)"
fi
[ $failed = 0 ] && echo "PASS: json, npy, pipes, progress"
exit $failed
