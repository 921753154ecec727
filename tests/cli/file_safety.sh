#!/usr/bin/env bash
# The program among the files and pipes around it, where a CLI case cannot
# go: a log reader that goes away early, an input that is, or becomes
# while the program starts, a FIFO; a FIFO at the output's name, a link
# planted at its temporary name, and the modes that outputs get.
#   file_safety.sh QUENBY SWAP_FOR_FIFO_LIBRARY [RUNNER...]
# WINDOWS=1 for a Windows build (no SIGPIPE there; no preloading under Wine).
set -u
quenby=$(realpath "$1") swap_for_fifo=$(realpath -m "$2")
shift 2
runner=("$@")
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

# A packet of 4096 uncompressed blocks of zeros (J = 8, r = 32: identifier
# 15 and 128 bits of zeros, the first block of each interval as its reference
# and 7 samples): some 400 KB of narration, far more than a pipe holds.
{ printf '\xF0'; head -c 15 /dev/zero; printf '\x0F'; head -c 16 /dev/zero; } >many.bin
for _ in $(seq 11); do cat many.bin many.bin >twice.bin && mv twice.bin many.bin; done
head -c 65536 /dev/zero >zeros.dec

if [ "${WINDOWS:-0}" != 1 ]; then
    # The log's reader takes one line and leaves: the samples are still
    # written whole and the run still succeeds.
    "${runner[@]}" "$quenby" many.bin 17 2>/dev/null | head -n 1 >first_line.txt
    status=${PIPESTATUS[0]}
    [ "$status" = 0 ] || fail "with the log's reader gone, exit status $status, expected 0"
    cmp -s many..dec zeros.dec || fail "with the log's reader gone, many..dec does not hold the samples"
    [ "$(wc -l <first_line.txt)" = 1 ] || fail "the log's reader got no line"
fi

# A FIFO with no writer: refused at once, not waited on.
mkfifo fifo.bin
timeout 20 "${runner[@]}" "$quenby" fifo.bin 17 >out.txt 2>err.txt
status=$?
[ "$status" = 255 ] || fail "a FIFO input: exit status $status, expected 255 (124: it hung)"
grep -qF "Error: fifo.bin is not a regular file" err.txt || fail "a FIFO input: $(head -c 300 err.txt)"

# A regular file when the program starts, a FIFO when it opens it.
if [ ${#runner[@]} = 0 ] && [ "${WINDOWS:-0}" != 1 ]; then
    cp "$examples/worked_packet.bin" swapped.bin
    # A sanitizer's runtime would rather come first; here it comes second.
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
        ZERIK_SWAP_FOR_FIFO=swapped.bin LD_PRELOAD=$swap_for_fifo \
        timeout 20 "$quenby" swapped.bin 17 >out.txt 2>err.txt
    status=$?
    [ "$status" = 255 ] || fail "an input swapped for a FIFO: exit status $status, expected 255 (124: it hung)"
    grep -qF "Error: swapped.bin is not a regular file" err.txt ||
        fail "an input swapped for a FIFO: $(head -c 300 err.txt)"
fi
[ -e fifo..dec ] || [ -e swapped..dec ] && fail "a refused input left an output"

cp "$examples/worked_packet.bin" worked.bin
"${runner[@]}" "$quenby" worked.bin 17 >/dev/null 2>&1 && mv worked..dec samples.dec

if [ "${WINDOWS:-0}" != 1 ]; then
    # A FIFO at the output's name is written through to its reader, not
    # replaced by a file.
    mkfifo worked..dec
    timeout 20 cat worked..dec >through.dec &
    reader=$!
    timeout 20 "${runner[@]}" "$quenby" worked.bin 17 >/dev/null 2>err.txt
    status=$?
    wait $reader
    [ "$status" = 0 ] || fail "a FIFO output: exit status $status: $(head -c 300 err.txt)"
    [ -p worked..dec ] || fail "a FIFO output was replaced"
    cmp -s through.dec samples.dec || fail "a FIFO output: its reader did not get the samples"
    rm -f worked..dec

    # New outputs and replaced ones alike get the mode that the umask gives.
    for mask in 022 002 077; do
        rm -f worked..dec
        (umask $mask && "${runner[@]}" "$quenby" worked.bin 17 >/dev/null 2>&1)
        fresh=$(stat -c %a worked..dec 2>/dev/null)
        (umask $mask && "${runner[@]}" "$quenby" worked.bin 17 >/dev/null 2>&1)
        replaced=$(stat -c %a worked..dec 2>/dev/null)
        want=$(printf '%o' $((0666 & ~0$mask)))
        [ "$fresh/$replaced" = "$want/$want" ] ||
            fail "under umask $mask: a new output's mode $fresh, a replaced one's $replaced, expected $want"
    done
fi

# A link planted at the temporary's name as it is made is not followed:
# the temporary is made exclusively, under another name. (Without files of
# no name, so that the temporary is opened by its name.)
if [ ${#runner[@]} = 0 ] && [ "${WINDOWS:-0}" != 1 ]; then
    echo precious >precious.txt
    echo earlier >worked..dec
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
        ZERIK_PLANT_LINK=precious.txt ZERIK_NO_TMPFILE=1 LD_PRELOAD=$swap_for_fifo \
        "$quenby" worked.bin 17 >/dev/null 2>err.txt
    status=$?
    [ "$status" = 0 ] || fail "a link planted at the temporary: exit status $status: $(head -c 300 err.txt)"
    [ "$(cat precious.txt)" = precious ] || fail "a link planted at the temporary was followed"
    cmp -s worked..dec samples.dec || fail "a link planted at the temporary: no samples in the output"
    find . -name '.worked..dec.incomplete-*' -type l -delete
fi

[ "$failures" = 0 ] && echo "PASS: file safety"
[ "$failures" = 0 ]
