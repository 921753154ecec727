#!/usr/bin/env bash
# Bad input at the program's edge, one table of cases: every run ends with
# status 0 or -1 (255), prints its message, and leaves no partial output:
# after a success the output file holds exactly the bytes reported, after a
# failure there is none.
#   bad_inputs.sh QUENBY MAKE_SIGNAL AEC [RUNNER...]
# STRIDE=N runs every Nth case of the long loops only (LCIs, cuts, bit
# flips), for runners that make each run slow.
set -u
stride=${STRIDE:-1}
quenby=$(realpath "$1") make_signal=$(realpath "$2") aec=$3
shift 3
runner=("$@")
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
work=$(mktemp -d)
trap 'chmod -R u+rw "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 0777 "$work"
cd "$work" || exit 1

cases=0 failures=0
prefix=()
fail() { echo "FAIL: $1: $2"; failures=$((failures + 1)); }

# run NAME STATUS MESSAGE INPUT [ARG...]: Quenby INPUT ARG..., which must end
# with STATUS. With 255, MESSAGE must stand in standard error and no output
# file may exist; with 0, MESSAGE (if any) must be a line of standard output
# and standard error may hold only "feob" lines.
run() {
    local name=$1 want=$2 message=$3 input=$4
    shift 4
    local output=${input%???}.dec
    cases=$((cases + 1))
    [ ${#input} -ge 3 ] && rm -f -- "$output"
    "${prefix[@]}" "${runner[@]}" "$quenby" "$input" "$@" >out.txt 2>err.txt </dev/null
    local status=$?
    tr -d '\r' <out.txt >out.lf
    tr -d '\r' <err.txt >err.lf
    if [ "$status" != "$want" ]; then
        fail "$name" "status $status, expected $want"
    elif [ "$want" = 255 ]; then
        grep -qF -- "$message" err.lf || fail "$name" "no \"$message\" in: $(head -c 300 err.lf)"
        [ ${#input} -ge 3 ] && [ -e "$output" ] && fail "$name" "$output was left behind"
    else
        [ -n "$message" ] && ! grep -qxF -- "$message" out.lf &&
            fail "$name" "no line \"$message\" in standard output"
        grep -qvE '^feob=1, to_read=[0-9]+, read_value=(0|0x[0-9a-f]+)$' err.lf &&
            fail "$name" "standard error: $(grep -vE '^feob' err.lf | head -c 300)"
        local reported
        reported=$(sed -n 's/^   Output File Size: \([0-9]*\) bytes$/\1/p' out.lf)
        if [ ! -f "$output" ] || [ "$(wc -c <"$output")" != "$reported" ] || [ $((reported % 2)) != 0 ]; then
            fail "$name" "$output does not hold the $reported bytes reported"
        fi
    fi
}

# Inputs: the worked packet, a coded random walk, and noise as a packet.
cp "$examples/worked_packet.bin" worked.bin
"${runner[@]}" "$make_signal" walk 256 7 walk.raw >/dev/null
"$aec" -n 16 -j 16 -r 32 walk.raw walk.aec
"${runner[@]}" "$make_signal" noise 200 9 noise.raw >/dev/null
: >empty.bin
mkdir adir
cp worked.bin locked.bin
chmod 0000 locked.bin

#   name                    status  message                                       input  LCI
run "missing file"          255 "Error while opening file: absent.bin"            absent.bin 17
run "a directory"           255 "Error: adir is not a regular file"               adir 17
run "an empty file"         0   ""                                                empty.bin 17
run "LCI not a number"      255 "LCI 0 (0x0000) sets none of bits 0 to 3"         worked.bin abc
run "LCI empty"             255 "LCI 0 (0x0000) sets none of bits 0 to 3"         worked.bin ""
run "LCI digits then text"  255 "LCI 12 (0x000C) sets none of bits 4 to 6"        worked.bin 12x
# The LCI text's low 8 bits, sign and all: the LCI that the library gets.
lci() { echo " SET CCSDS.121 configuration parameters for current LCI:$1"; }
run "LCI blanks and a sign" 0   "$(lci 17)"                                       worked.bin " +17"
run "LCI negative"          0   "$(lci 17)"                                       worked.bin -239
run "LCI leading zero"      0   "$(lci 17)"                                       worked.bin 017
run "LCI over 8 bits"       0   "$(lci 44)"                                       worked.bin 300
run "LCI over 32 bits"      0   "$(lci 44)"                                       worked.bin 4294967340
run "LCI negative, 33 bits" 0   "$(lci 17)"                                       worked.bin -4294967279
run "LCI -1"                0   "$(lci 255)"                                      worked.bin -1
run "path too short"        255 "input path of 2 characters has no output path"   ab 17
long=$(printf './%.0s' {1..1020})
cp worked.bin ab.bin
cp worked.bin abc.bin
run "path of 2046"          0   ""                                                "${long}ab.bin" 17
run "path of 2047"          255 "input path of 2047 characters has no output path" "${long}abc.bin" 17
# File modes do not stop root: as root, Quenby runs as nobody, who must be
# able to reach it and its library (not from under a private folder).
if [ "$(id -u)" = 0 ] && [ ${#runner[@]} = 0 ]; then
    prefix=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    "${prefix[@]}" "$quenby" >/dev/null 2>&1
    case $? in 126 | 127) prefix=() ;; esac
fi
if [ ${#prefix[@]} -gt 0 ] || [ "$(id -u)" != 0 ]; then
    run "an unreadable file" 255 "Error while opening file: locked.bin"          locked.bin 17
else
    echo "SKIP: an unreadable file: nobody, who runs Quenby here in root's place, cannot reach it"
fi
prefix=()

# Noise as a packet, with every LCI: only those without a block size or a
# reference interval fail.
for lci in $(seq 0 "$stride" 255); do
    if [ $((lci & 0x0F)) = 0 ]; then
        run "noise, LCI $lci" 255 "sets none of bits 0 to 3" noise.raw "$lci"
    elif [ $((lci & 0x70)) = 0 ]; then
        run "noise, LCI $lci" 255 "sets none of bits 4 to 6" noise.raw "$lci"
    else
        run "noise, LCI $lci" 0 "" noise.raw "$lci"
    fi
done

# A packet cut at every byte offset, and with every single bit flipped.
size=$(wc -c <walk.aec)
for ((cut = 0; cut < size; cut += stride)); do
    head -c "$cut" walk.aec >cut.bin
    run "cut at $cut" 0 "" cut.bin 18
done
flip_bit() { # byte offset, mask: walk.aec with that bit flipped, to flip.bin
    { head -c "$1" walk.aec
      printf '%b' "\\0$(printf '%03o' $(( $(od -An -tu1 -j "$1" -N1 walk.aec) ^ $2 )))"
      tail -c +"$(($1 + 2))" walk.aec; } >flip.bin
}
for ((bit = 0; bit < size * 8; bit += stride)); do
    flip_bit $((bit / 8)) $((0x80 >> (bit % 8)))
    run "bit $bit flipped" 0 "" flip.bin 18
done

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" = 0 ]
