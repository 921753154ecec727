#!/usr/bin/env bash
# zerik index, decode --range and -T on one stream: the interval road
# against the serial one, which must agree byte for byte (outputs, JSON,
# messages, exit statuses) for streams whole, cut and damaged, at several
# sample widths and flags, in every output format; ranges against slices of
# the whole decode; and the refusals of an index that is not the stream's.
#   zerik_random_access.sh ZERIK MAKE_SIGNAL AEC [RUNNER...]
# QUICK=1 tries one coding, fewer formats and runs, on a shorter stream
# (under valgrind, the sanitizers and Wine).
# shellcheck disable=SC2015 # "A && B || fail": fail when either check does
set -u
zerik=$(realpath "$1") make_signal=$(realpath "$2") aec=$3
shift 3
runner=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }
run_zerik() { "${runner[@]}" "$zerik" "$@"; }
# What a run did, in one file: its exit status, standard output and error
# (carriage returns dropped: Windows' console text mode adds them).
outcome() {
    local into=$1
    shift
    run_zerik "$@" >"$into.out" 2>"$into.err"
    echo "status $?" >"$into"
    tr -d '\r' <"$into.out" >>"$into"
    tr -d '\r' <"$into.err" >>"$into"
}

# 6 MiB of samples: more pieces before the last than three threads hold at
# once, at every width (1 MiB with QUICK=1: four pieces, threads started).
signal=3145728
[ "${QUICK:-0}" = 1 ] && signal=524288
"${runner[@]}" "$make_signal" walk $signal 5 walk.raw

# aec's options, then zerik's, for each coding tried.
codings=(
    "-n 16 -j 16 -r 128|-n 16 -j 16 -r 128"
    "-n 8 -s -j 8 -r 32|-n 8 --signed -j 8 -r 32"
    "-n 24 -3 -m -j 32 -r 64|-n 24 --3byte --msb -j 32 -r 64"
    "-n 32 -N -j 64 -r 16|-n 32 --no-preprocess -j 64 -r 16"
)
formats=(raw raw-be csv npy)
thread_counts=(1 3)
# --strict into a file: into standard output the serial road, which decodes
# as the stream comes, has sent samples before a cut end fails the file,
# where the interval road settles the end first and sends none.
commands=("info" "test -v" "info --strict" "decode --strict -o out"
    "decode --samples $((signal / 5)) -c" "decode --samples 9999999 --json -o out")
if [ "${QUICK:-0}" = 1 ]; then
    codings=("${codings[0]}") formats=(raw npy) thread_counts=(3)
    commands=("info --strict" "decode --samples $((signal / 5)) -c")
fi

number=0
for coding in "${codings[@]}"; do
    number=$((number + 1))
    read -ra aec_options <<<"${coding%%|*}"
    read -ra options <<<"${coding#*|}"
    name="coding $number (${options[*]})"
    mkdir "c$number" && cd "c$number" || exit 1
    "$aec" "${aec_options[@]}" ../walk.raw s.aec
    size=$(stat -c %s s.aec)
    head -c $((size * 2 / 3)) s.aec >cut.aec
    cp s.aec damaged.aec
    printf '\377\000\377\000%.0s' 1 2 3 4 | dd of=damaged.aec bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
    for stream in s cut damaged; do
        run_zerik index "${options[@]}" -q $stream.aec || fail "$name: zerik index $stream.aec"
    done

    # The whole decode: the serial road's outcome, then the interval road's
    # with the index at several thread counts, in each format.
    for stream in s cut damaged; do
        for format in "${formats[@]}"; do
            [ "$format" != raw ] && [ $stream != s ] && [ "$format" != npy ] && continue
            extra=(--json)
            [ $stream = cut ] && [ "$format" = npy ] && extra=(--keep-partial)
            outcome serial decode "${options[@]}" --format "$format" "${extra[@]}" -o out $stream.aec
            mv out serial.out.file 2>/dev/null
            for threads in "${thread_counts[@]}"; do
                outcome parallel decode "${options[@]}" --format "$format" "${extra[@]}" -T "$threads" \
                    --index $stream.aec.zidx -o out $stream.aec
                cmp -s serial parallel ||
                    fail "$name: $stream.aec --format $format -T $threads: not the serial outcome"
                cmp -s serial.out.file out ||
                    fail "$name: $stream.aec --format $format -T $threads: not the serial output"
                rm -f out
            done
        done
        # info, test, --strict and an exact sample count: the diagnosis.
        for command in "${commands[@]}"; do
            # A damaged stream's walk may leave its index, when its samples
            # cannot go to standard output from it (see below).
            [ $stream = damaged ] && command=${command/-c/-o out}
            read -ra words <<<"$command"
            outcome serial "${words[0]}" "${options[@]}" "${words[@]:1}" $stream.aec
            rm -f out
            outcome parallel "${words[0]}" "${options[@]}" "${words[@]:1}" -T 4 \
                --index $stream.aec.zidx $stream.aec
            rm -f out
            cmp -s serial parallel || fail "$name: $stream.aec, $command: not the serial outcome"
        done
    done

    # Ranges: the slice of the whole decode, with the index or without, on
    # one thread or several; the first sample, one across pieces, the last.
    run_zerik decode -q "${options[@]}" -o whole.raw s.aec
    run_zerik decode -q "${options[@]}" --format csv -o whole.csv s.aec
    width=$(($(stat -c %s whole.raw) / $(wc -l <whole.csv)))
    samples=$(wc -l <whole.csv)
    for range in 0:1 0:$samples $((signal / 6)):$((signal / 3)) $((samples - 1)):1 123:45; do
        first=${range%:*} count=${range#*:}
        for way in "-T 1" "-T 4 --index s.aec.zidx"; do
            read -ra words <<<"$way"
            outcome got decode "${options[@]}" "${words[@]}" --range "$range" -o part.raw s.aec
            [ "$(cat got)" = "status 0" ] || fail "$name: --range $range $way: $(cat got)"
            cmp -s part.raw <(tail -c +$((first * width + 1)) whole.raw | head -c $((count * width))) ||
                fail "$name: --range $range $way: not those samples"
            rm -f part.raw
        done
    done
    run_zerik decode "${options[@]}" --range 1000:3 --format csv -c s.aec >part.csv
    cmp -s part.csv <(sed -n 1001,1003p whole.csv) || fail "$name: --range as csv: not those samples"
    cd .. || exit 1
done

# A damaged stream whose index walk stops at the damage, where the whole
# decode walks on: the stream's samples all the same.
"${runner[@]}" "$make_signal" walk 524288 5 short.raw
"$aec" -n 16 -j 16 -r 128 short.raw stops.aec
printf '\377\000\377\000%.0s' 1 2 3 4 |
    dd of=stops.aec bs=1 seek=$(($(stat -c %s stops.aec) / 2)) conv=notrunc 2>/dev/null
run_zerik index -j 16 -r 128 stops.aec
outcome serial decode -j 16 -r 128 --json -o stops.dec stops.aec
mv stops.dec serial.dec
outcome parallel decode -j 16 -r 128 --json -T 3 --index stops.aec.zidx -o stops.dec stops.aec
cmp -s serial parallel && cmp -s serial.dec stops.dec ||
    fail "a stream that goes on past its index: not the serial outcome: $(cat parallel)"

cd c1 || exit 1
options=(-n 16 -j 16 -r 128)
samples=$signal
# A range past the end, a range into a cut stream.
outcome got decode "${options[@]}" --range $((samples - 1)):2 -o part s.aec
printf 'status 1\nzerik: s.aec: --range %s:2 reaches past the stream'"'"'s %s samples\n' \
    $((samples - 1)) $samples >want
cmp -s want got || fail "a range past the end: $(cat got)"
[ -e part ] && fail "a range past the end: an output was written"
cut_samples=$(run_zerik decode --keep-partial "${options[@]}" -c cut.aec | wc -c)
cut_samples=$((cut_samples / 2))
outcome got decode "${options[@]}" --range $((cut_samples - 5000)):5000 -c cut.aec
grep -q '^status 0$' got && grep -q 'warning: the stream ends inside a block' got ||
    fail "a range into a cut stream: $(tail -n 1 got)"

# Refusals: the arguments (usage), then indexes that are not the stream's.
for range in 5 5: :5 a:5 5:0 5:-1 18446744073709551615:1; do
    outcome got decode "${options[@]}" --range "$range" s.aec
    grep -q '^status 2$' got && grep -q "^zerik: --range" got ||
        fail "--range $range: not a usage error: $(cat got)"
done
outcome got decode "${options[@]}" --index s.aec.zidx s.aec cut.aec
grep -q "^zerik: --index is the index of one input, not of 2" got || fail "--index of two inputs"
cp s.aec.zidx flipped.zidx
printf '\001' | dd of=flipped.zidx bs=1 seek=1000 conv=notrunc 2>/dev/null
head -c 100 s.aec.zidx >short.zidx
check_refusal() { # INDEX TEXT [OPTION...]: decode with that index fails, saying TEXT
    local index=$1 text=$2
    shift 2
    outcome got decode "${options[@]}" "$@" --index "$index" --range 5:5 -o part s.aec
    grep -q '^status 1$' got && grep -qF "zerik: s.aec: index $index: $text" got ||
        fail "--index $index: $(cat got)"
    [ -e part ] && fail "--index $index: an output was written"
}
# The index of another stream of the same size and coding (the damaged
# one's, whose walk ends or goes elsewhere after the damage): the whole
# stream is then decoded without it. To standard output, once samples have
# gone out, and for a range, it cannot be: such a run may fail, saying so,
# but never gives other samples than the stream's.
outcome serial decode "${options[@]}" --json -o whole.dec s.aec
mv whole.dec serial.dec
outcome got decode "${options[@]}" --json -T 3 --index damaged.aec.zidx -o whole.dec s.aec
cmp -s serial got && cmp -s serial.dec whole.dec ||
    fail "the index of another stream: not the serial outcome: $(cat got)"
run_zerik decode "${options[@]}" -T 3 --index damaged.aec.zidx -c s.aec >stdout.dec 2>stdout.err
status=$?
{ [ $status = 0 ] && cmp -s serial.dec stdout.dec; } ||
    { [ $status = 1 ] && grep -qF "zerik: s.aec: the index does not fit the stream" stdout.err; } ||
    fail "the index of another stream, to standard output: status $status, $(cat stdout.err)"
part=$((samples * 9 / 10))
run_zerik decode "${options[@]}" -T 3 --index damaged.aec.zidx --range 0:$part -o part s.aec 2>part.err
status=$?
{ [ $status = 0 ] && cmp -s part <(head -c $((2 * part)) serial.dec); } ||
    { [ $status = 1 ] && [ ! -e part ] && grep -qE "zerik: s.aec: (the index does not fit|--range)" part.err; } ||
    fail "a range from the index of another stream: status $status, $(cat part.err)"
check_refusal flipped.zidx "damaged: its checksum does not match"
check_refusal short.zidx "damaged: 100 bytes, which is not what its"
check_refusal whole.csv "not a zerik index"
check_refusal cut.aec.zidx "made for a stream of $(stat -c %s cut.aec) bytes, not $(stat -c %s s.aec)"
check_refusal s.aec.zidx "made for block size 16, reference interval 128, segment 64, 16 bits, flags 8, not block size 16, reference interval 128, segment 64, 16 bits, flags 40" --pad-rsi

# zerik index: its file, the same numbers as JSON, and written safely.
count=$(run_zerik index "${options[@]}" --json -c s.aec | tr -d '\r' |
    sed -n 's/^{"format":"zerik-index","version":1,"block_size":16,"ref_interval":128,"segment_size":64,"resolution":16,"flags":8,"bytes":[0-9]*,"samples":'$signal',"intervals":\([0-9]*\),"offsets":\[0,[0-9,]*\]}$/\1/p')
[ "$count" = $((samples / 2048 + 1)) ] || fail "index --json: not the fields expected"
[ "$(stat -c %s s.aec.zidx)" = $((60 + 8 * count)) ] || fail "index: not 60 + 8 bytes an interval"
run_zerik index "${options[@]}" -c s.aec >stdout.zidx
cmp -s stdout.zidx s.aec.zidx || fail "index -c: not the file's bytes"
run_zerik index "${options[@]}" --json s.aec && [ -s s.aec.zidx.json ] || fail "index --json: no s.aec.zidx.json"
outcome got index "${options[@]}" -o s.aec.zidx cut.aec
grep -q '^status 1$' got && cmp -s stdout.zidx s.aec.zidx || fail "index over an earlier one without -f"
run_zerik index "${options[@]}" -f -o s.aec.zidx cut.aec && cmp -s s.aec.zidx cut.aec.zidx ||
    fail "index -f: not replaced"
before=$(cksum <s.aec)
outcome got index "${options[@]}" -f -o s.aec s.aec
grep -q "^zerik: s.aec: its index s.aec would replace it" got && [ "$(cksum <s.aec)" = "$before" ] ||
    fail "index over its input: $(cat got)"

exit $failed
