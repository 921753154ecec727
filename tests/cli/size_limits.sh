#!/usr/bin/env bash
# Inputs at the size limit of 2147483647 bytes (INT32_MAX), as sparse files:
# the largest sizes decode to a defined end, without a crash; one byte more,
# and a file over 4 GiB whose size would wrap to 6 in 32 bits, are refused
# before anything is read.
#   size_limits.sh QUENBY [RUNNER...]
# SKIP_DECODES=1 leaves out the two runs that decode 2 GiB each (seconds
# natively, far too long under valgrind).
set -u
quenby=$(realpath "$1")
shift
runner=("$@")
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $1: $2"; failures=$((failures + 1)); }

# refused NAME SIZE: a file of SIZE bytes (the worked packet, then zeros).
refused() {
    cp "$examples/worked_packet.bin" "$1.bin"
    truncate -s "$2" "$1.bin"
    "${runner[@]}" "$quenby" "$1.bin" 17 >out.txt 2>err.txt </dev/null
    local status=$?
    if [ "$status" != 255 ]; then
        fail "$2 bytes" "exit status $status, expected 255"
    elif ! tr -d '\r' <err.txt |
        grep -qxF "Error: the size of $1.bin cannot be measured or exceeds 2147483647 bytes "; then
        fail "$2 bytes" "standard error: $(head -c 300 err.txt)"
    fi
    [ -e "$1..dec" ] && fail "$2 bytes" "an output was written"
    rm -f "$1.bin"
}

# decodes NAME LCI: the file NAME.bin decodes, status 0, to an output of the
# size reported; standard error holds nothing but "feob" lines.
decodes() {
    "${runner[@]}" "$quenby" "$1.bin" "$2" >out.txt 2>err.txt </dev/null
    local status=$?
    tr -d '\r' <out.txt >out.lf
    tr -d '\r' <err.txt >err.lf
    local reported
    reported=$(sed -n 's/^   Output File Size: \([0-9]*\) bytes$/\1/p' out.lf)
    if [ "$status" != 0 ]; then
        fail "$1.bin" "exit status $status, expected 0: $(tail -c 300 err.lf)"
    elif grep -qvE '^feob=1, to_read=[0-9]+, read_value=(0|0x[0-9a-f]+)$' err.lf; then
        fail "$1.bin" "standard error: $(grep -vE '^feob' err.lf | head -c 300)"
    elif [ -z "$reported" ] || [ "$(wc -c <"$1..dec")" != "$reported" ]; then
        fail "$1.bin" "$1..dec does not hold the $reported bytes reported"
    fi
    rm -f "$1.bin" "$1..dec"
}

refused over_4_gib $((4 * 1024 * 1024 * 1024 + 6))
refused over_limit 2147483648

if [ "${SKIP_DECODES:-0}" != 1 ]; then
    # Zeros to the limit: one zero-block codeword that runs to the end.
    truncate -s 2147483647 zeros.bin
    decodes zeros 17
    # A second extension whose first codeword runs over 2 GiB of zeros to
    # the ones at the end, and then reads past the end block after block.
    truncate -s 2147483637 extension.bin
    printf '\x08' | dd of=extension.bin conv=notrunc status=none
    printf '\xFF\xFF\xFF\xFF\xF0' | dd of=extension.bin bs=1 seek=2147483632 conv=notrunc status=none
    decodes extension 24
fi

[ "$failures" = 0 ] && echo "PASS: size limits"
[ "$failures" = 0 ]
