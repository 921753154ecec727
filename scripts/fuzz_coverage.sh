#!/usr/bin/env bash
# Line and branch coverage of the library reached by the fuzz corpora: the
# checked-in seeds and whatever scripts/fuzz.sh has kept in build/fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh cmake make clang-14 llvm-14 googletest libgtest-dev libaec-tools libaec-dev python3
build=build/fuzz-coverage
flags="-fprofile-instr-generate -fcoverage-mapping"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j"$(nproc)" --target replay_uncompress_data replay_zerik_decoder replay_zerik_decode replay_zerik_decode_bytes replay_zerik_szip replay_zerik_stream >/dev/null
rm -f "$build"/*.profraw
for harness in uncompress_data zerik_decoder zerik_decode zerik_decode_bytes zerik_szip zerik_stream; do
    dirs=("fuzz/corpus/$harness")
    [ -d "build/fuzz/corpus/$harness" ] && dirs+=("build/fuzz/corpus/$harness")
    LLVM_PROFILE_FILE="$PWD/$build/$harness.profraw" "$build/bin/replay_$harness" "${dirs[@]}"
done
llvm-profdata-14 merge -o "$build/corpus.profdata" "$build"/*.profraw
llvm-cov-14 report "$build/bin/replay_uncompress_data" -object "$build/bin/replay_zerik_decoder" \
    -object "$build/bin/replay_zerik_decode" -object "$build/bin/replay_zerik_decode_bytes" \
    -object "$build/bin/replay_zerik_szip" -object "$build/bin/replay_zerik_stream" \
    -instr-profile="$build/corpus.profdata" decoder/src
