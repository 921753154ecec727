#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and fuzzes each one in turn.
#   scripts/fuzz.sh [SECONDS_PER_HARNESS [WORKERS]]
# Each starts from the checked-in corpus (fuzz/corpus/HARNESS) and keeps what
# it learns in build/fuzz/corpus/HARNESS. A finding is written to
# build/fuzz/findings/ and fails the run: add it to fuzz/corpus/HARNESS once
# it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-80}
workers=${2:-1}
scripts/install-deps.sh cmake make clang-14 libclang-rt-14-dev
clang=$(command -v clang-14 || command -v clang)
clangxx=$(command -v clang++-14 || command -v clang++)

build=build/fuzz
CC=$clang CXX=$clangxx cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZERIK_FUZZ=ON -DZERIK_BUILD_TESTS=OFF -DZERIK_WERROR=ON \
    -DZERIK_SANITIZE=fuzzer-no-link,address,undefined >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_uncompress_data fuzz_zerik_decoder fuzz_zerik_decode \
    fuzz_zerik_decode_bytes fuzz_zerik_szip fuzz_zerik_stream
seeds=$PWD/fuzz/corpus
cd "$build" # with several workers, libFuzzer writes its fuzz-N.log files here
mkdir -p findings
for harness in uncompress_data zerik_decoder zerik_decode zerik_decode_bytes zerik_szip zerik_stream; do
    mkdir -p "corpus/$harness"
    echo "== fuzzing $harness for ${seconds}s with $workers worker(s)"
    # -close_fd_mask=3: the harness's own output (the narration, the "feob"
    # lines) is not shown; libFuzzer's reports still are.
    parallel=()
    [ "$workers" -gt 1 ] && parallel=(-jobs="$workers" -workers="$workers")
    "bin/fuzz_$harness" -max_total_time="$seconds" -close_fd_mask=3 -print_final_stats=1 \
        "${parallel[@]}" -artifact_prefix="findings/$harness-" "corpus/$harness" "$seeds/$harness"
done
# Whatever the way libFuzzer ended, a finding left behind fails the run.
if [ -n "$(ls -A findings)" ]; then
    echo "findings in $build/findings:"
    ls -l findings
    exit 1
fi
