#!/usr/bin/env bash
# A day's downlink in miniature: FILES packet files of mixed configurations
# (every block size and reference interval, four kinds of signal, 32768
# samples each), decoded by `zerik decode -q --keep-partial -d OUT` (Quenby's
# bytes, for a stream cut inside a block too) with 1, 2, 4, ... threads up
# to the machine's cores, against a loop of Quenby and a loop of
# `aec -d` over the same files. Files per second, zerik's speed-up over the
# Quenby loop, and its parallel efficiency (speed at T threads over T times
# the speed at one). zerik's outputs are checked against Quenby's first. Each
# zerik run is the best of three, since a shared machine's other work comes
# and goes; the loops take long enough to smooth it over. Beside each zerik
# run, the same number of outputs written by as many threads with no
# decoding (zerik_write_outputs, the same writer): into one folder by one
# run, and into the folders of zerik's outputs by a run each, as zerik
# writes them (a process and its threads started per folder); how far the
# system itself lets the writes go on side by side, which bounds zerik's
# efficiency. And `zerik info` over the same folders: the reads and the
# decoding, with nothing written.
#   bench/batch_compare.sh [FILES]     (10000 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-10000}
scripts/install-deps.sh cmake g++ make libaec-tools python3
build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZERIK_BUILD_TESTS=OFF \
      -DZERIK_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target Quenby zerik zerik_make_signal \
      zerik_write_outputs >/dev/null
bin=$PWD/$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

configs="8 32 17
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
64 128 72"
# Distinct streams: each configuration, each kind of signal, a few seeds;
# then as many files as asked, spread evenly, one folder per LCI.
while read -r J r lci; do
    mkdir -p "packets/$lci" "streams/$lci"
    for kind in walk noise steep flat; do
        for seed in 1 2 3; do
            "$bin/zerik_make_signal" $kind 32768 $((seed * 7 + J + r)) samples.raw
            aec -n 16 -j "$J" -r "$r" samples.raw "streams/$lci/$kind$seed.aec"
        done
    done
done <<<"$configs"
python3 - "$files" <<'PY'
import os, sys
files = int(sys.argv[1])
groups = sorted(os.listdir("streams"))
streams = [(g, os.path.join("streams", g, s)) for g in groups for s in sorted(os.listdir(os.path.join("streams", g)))]
for i in range(files):
    group, stream = streams[i % len(streams)]
    with open(stream, "rb") as src, open(os.path.join("packets", group, "p%05d.bin" % i), "wb") as dst:
        dst.write(src.read())
PY
bytes=$(cat packets/*/*.bin | wc -c)
echo "$files packet files, $((bytes / 1000000)) MB coded, $(nproc) cores; $(uptime | sed 's/.*load/load/')"

seconds() { # command...: wall time in seconds
    local start=$EPOCHREALTIME
    "$@"
    local end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}
quenby_loop() {
    local lci packet
    for group in packets/*; do
        lci=${group#packets/}
        for packet in "$group"/*.bin; do "$bin/Quenby" "$packet" "$lci" >/dev/null 2>&1; done
    done
}
aec_loop() {
    local J r lci packet
    while read -r J r lci; do
        for packet in "packets/$lci"/*.bin; do aec -d -n 16 -j "$J" -r "$r" "$packet" out.raw; done
    done <<<"$configs"
}
zerik_batch() { # threads
    local group
    for group in packets/*; do
        "$bin/zerik" decode -q --keep-partial -T "$1" --lci "${group#packets/}" -d "out/${group#packets/}" "$group"/*.bin
    done
}

quenby_time=$(seconds quenby_loop)
rm -rf out
zerik_batch 0
for group in packets/*; do
    for packet in "$group"/p0000*.bin "$group"/p*[05]0.bin; do
        [ -e "$packet" ] || continue
        name=$(basename "$packet" .bin)
        cmp -s "$group/$name..dec" "out/${group#packets/}/$name..dec" || { echo "zerik's $packet differs from Quenby's"; exit 1; }
    done
done
aec_time=$(seconds aec_loop)
rate() { awk -v f="$files" -v t="$1" 'BEGIN { printf "%.0f", f / t }'; }
# The writes alone as zerik makes them: a run a folder, as many outputs.
declare -A in_folder
for group in packets/*; do
    in_folder[$group]=$(find "$group" -name '*.bin' | wc -l)
done
folder_writes() { # threads
    local group
    for group in packets/*; do
        "$bin/zerik_write_outputs" "writes/${group#packets/}" "${in_folder[$group]}" "$1" >/dev/null
    done
}
zerik_info() { # threads
    local group
    for group in packets/*; do
        "$bin/zerik" info -q -T "$1" --lci "${group#packets/}" "$group"/*.bin >/dev/null
    done
}
best_of_three() { # command...: the best wall time of three, each writing new outputs
    for _ in 1 2 3; do
        rm -rf out writes && mkdir writes && for group in packets/*; do mkdir "writes/${group#packets/}"; done
        sync
        seconds "$@"
        echo
    done | sort -n | head -n 1
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-22s %9s %11s %10s %11s %13s %11s %12s %11s %11s %12s %11s\n' "run" "seconds" "files/s" \
    "vs Quenby" "efficiency" "writes alone" "efficiency" "over writes" "a run each" \
    "over those" "info alone" "efficiency"
printf '%-22s %9s %11s %10s %11s\n' "Quenby loop" "$quenby_time" "$(rate "$quenby_time")" "1.0" "-"
printf '%-22s %9s %11s %10s %11s\n' "aec -d loop" "$aec_time" "$(rate "$aec_time")" \
    "$(awk -v q="$quenby_time" -v t="$aec_time" 'BEGIN { printf "%.1f", q / t }')" "-"
cores=$(nproc)
threads=1
efficiency() { awk -v o="$1" -v t="$2" -v n="$threads" 'BEGIN { printf "%.0f", 100 * o / (t * n) }'; }
one=
while :; do
    # Each run writes new outputs, as a day's batch does; removing the last
    # run's, and writing out what the system holds, is no part of the time.
    t=$(best_of_three zerik_batch "$threads")
    w=$(for _ in 1 2 3; do
        rm -rf writes && mkdir writes && sync
        "$bin/zerik_write_outputs" writes "$files" "$threads"
    done | sort -n | head -n 1)
    f=$(best_of_three folder_writes "$threads")
    i=$(best_of_three zerik_info "$threads")
    [ -z "$one" ] && one=$t && one_write=$w && one_info=$i
    printf '%-22s %9s %11s %10s %10s%% %13s %10s%% %12s %11s %11s %12s %10s%%\n' "zerik -T $threads" \
        "$t" "$(rate "$t")" "$(awk -v q="$quenby_time" -v t="$t" 'BEGIN { printf "%.1f", q / t }')" \
        "$(efficiency "$one" "$t")" "$w" "$(efficiency "$one_write" "$w")" "$(ratio "$t" "$w")" \
        "$f" "$(ratio "$t" "$f")" "$i" "$(efficiency "$one_info" "$i")"
    [ "$threads" -ge "$cores" ] && break
    threads=$((threads * 2))
    [ "$threads" -gt "$cores" ] && threads=$cores
done

# Outputs in several folders, where no one folder's lock binds the writes:
# as many files, all of LCI 34, spread over a folder per core, decoded by
# one run of zerik whose outputs go beside their inputs.
python3 - "$files" "$cores" <<'PY'
import os, sys
files, folders = int(sys.argv[1]), int(sys.argv[2])
streams = sorted(os.path.join("streams/34", s) for s in os.listdir("streams/34"))
for i in range(files):
    folder = "spread/f%03d" % (i % folders)
    os.makedirs(folder, exist_ok=True)
    with open(streams[i % len(streams)], "rb") as src, open("%s/p%05d.bin" % (folder, i), "wb") as dst:
        dst.write(src.read())
PY
spread_batch() { "$bin/zerik" decode -q --keep-partial -T "$1" --lci 34 spread/*/*.bin; }
spread_best() { # threads: the best of three, each writing new outputs
    for _ in 1 2 3; do
        find spread -name '*..dec' -delete
        sync
        seconds spread_batch "$1"
        echo
    done | sort -n | head -n 1
}
spread_writes() { # threads: the writes alone, spread the same way
    for _ in 1 2 3; do
        rm -rf writes && mkdir writes && sync
        "$bin/zerik_write_outputs" writes "$files" "$1" "$cores"
    done | sort -n | head -n 1
}
spread_info_run() { "$bin/zerik" info -q -T "$1" --lci 34 spread/*/*.bin >/dev/null; }
spread_info() { # threads
    for _ in 1 2 3; do
        seconds spread_info_run "$1"
        echo
    done | sort -n | head -n 1
}
s1=$(spread_best 1) w1=$(spread_writes 1) i1=$(spread_info 1)
sn=$(spread_best "$cores") wn=$(spread_writes "$cores") infon=$(spread_info "$cores")
threads=$cores
printf '%-22s %9s %11s %10s %10s%% %13s %10s%% %12s %11s %11s %12s %10s%%\n' "$cores folders, -T 1" \
    "$s1" "$(rate "$s1")" "-" "100" "$w1" "100" "$(ratio "$s1" "$w1")" "-" "-" "$i1" "100"
printf '%-22s %9s %11s %10s %10s%% %13s %10s%% %12s %11s %11s %12s %10s%%\n' "$cores folders, -T $cores" \
    "$sn" "$(rate "$sn")" "-" "$(efficiency "$s1" "$sn")" "$wn" "$(efficiency "$w1" "$wn")" \
    "$(ratio "$sn" "$wn")" "-" "-" "$infon" "$(efficiency "$i1" "$infon")"
