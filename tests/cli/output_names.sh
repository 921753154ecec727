#!/usr/bin/env bash
# The output's name from input paths in any script, and of any length: the
# last three characters of a UTF-8 path are characters, not bytes; a path
# that is not UTF-8 loses its last three bytes. Every run must write the
# worked packet's samples under exactly the name expected, print both paths
# as they are, and leave nothing else behind.
#   output_names.sh QUENBY [RUNNER...]
# WINDOWS=1 for a Windows build: its paths are UTF-16, so the rows that are
# not UTF-8 do not apply, and its console writes CR LF.
set -u
quenby=$(realpath "$1")
shift
runner=("$@")
examples=$(cd "$(dirname "$0")/../../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# Wine spells Unix names and arguments in the locale's character set.
export LC_ALL=C.UTF-8
cp "$examples/worked_packet.bin" packet.bin
"${runner[@]}" "$quenby" packet.bin 17 >/dev/null 2>&1
mv packet..dec samples.dec
cases=0 failures=0
fail() { echo "FAIL: $1: $2"; failures=$((failures + 1)); }

# name INPUT OUTPUT [over]: the run on INPUT writes OUTPUT (over an earlier
# file of that name, which takes the way of a temporary name beside it).
name() {
    local input=$1 output=$2
    cases=$((cases + 1))
    rm -rf run && mkdir run && cd run || exit 1
    mkdir -p -- "$(dirname -- "$input")"
    cp ../packet.bin "$input"
    [ "${3:-}" = over ] && echo earlier >"$output"
    "${runner[@]}" "$quenby" "$input" 17 >out.txt 2>err.txt </dev/null
    local status=$?
    tr -d '\r' <out.txt >out.lf
    if [ "$status" != 0 ]; then
        fail "$input" "exit status $status: $(tr -d '\r' <err.txt | head -c 300)"
    elif ! cmp -s -- "$output" ../samples.dec; then
        fail "$input" "no samples in $output; files: $(find . -type f ! -name '*.txt' ! -name out.lf)"
    elif [ "$(find . -type f ! -name '*.txt' ! -name out.lf | wc -l)" != 2 ]; then
        fail "$input" "other files left: $(find . -type f ! -name '*.txt' ! -name out.lf)"
    elif ! grep -qxF -- "IMPORTing JEX Compressed data from: $input " out.lf ||
        ! grep -qxF -- "Exporting JEX Decompressed data to: $output " out.lf; then
        fail "$input" "the paths are not printed as they are: $(grep -a -e IMPORT -e Export out.lf)"
    fi
    cd .. || exit 1
}

# refused INPUT MESSAGE: the run on INPUT fails with MESSAGE and writes nothing.
refused() {
    local input=$1 message=$2
    cases=$((cases + 1))
    rm -rf run && mkdir run && cd run || exit 1
    cp ../packet.bin "$input"
    "${runner[@]}" "$quenby" "$input" 17 >out.txt 2>err.txt </dev/null
    local status=$?
    if [ "$status" != 255 ]; then
        fail "$input" "exit status $status, expected 255"
    elif ! tr -d '\r' <err.txt | grep -qF -- "$message"; then
        fail "$input" "no \"$message\" in: $(head -c 300 err.txt)"
    elif [ "$(find . -type f ! -name '*.txt' | wc -l)" != 1 ]; then
        fail "$input" "files left: $(find . -type f ! -name '*.txt')"
    fi
    cd .. || exit 1
}

#     input                     output
name  "aébc"                    "a.dec"
name  "данные.bin"              "данные..dec"
name  "数据.bin"                "数据..dec"
name  "données.дан"             "données..dec"
name  "pkt.😀😀😀"              "pkt..dec"
# Over 260 characters (the limit of Windows paths without the long form).
folder=$(printf 'каталог-%.0s' {1..9})
name  "$folder/$folder/$folder/$folder/данные.bin" "$folder/$folder/$folder/$folder/данные..dec"
# An output name of 255 bytes, the most a name may have: the temporary
# file's longer name must be cut to fit.
stem=$(printf 'n%.0s' {1..250})
name  "$stem.bin"               "$stem..dec"
name  "$stem.bin"               "$stem..dec"  over
if [ "${WINDOWS:-0}" != 1 ]; then
    # Not UTF-8 (a lone 0xFF): bytes; as characters it would give "x..dec".
    name "$(printf 'x.b\xc3\xa9\xff')" "x.b.dec"
fi
refused "éb" "Error: input path of 2 characters has no output path (it must have 3 to 2046 characters)"

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" = 0 ]
