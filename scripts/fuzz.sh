#!/usr/bin/env bash
# Builds the compiler fuzzer with clang under AddressSanitizer and UndefinedBehaviorSanitizer and
# runs it for N seconds (default 60) from our own seed programs. Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DFT2_FUZZ=ON -DFT2_SANITIZE=ON -DFT2_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$dir" --target compile_fuzzer
mkdir -p "$dir/corpus" "$dir/artifacts"
# New inputs go to the build directory; the seeds in the tree stay as they are. The paths are
# absolute because the fuzzer runs the compiler in a temporary current directory of its own.
root=$(pwd)
"$dir/compile_fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=70000 -print_final_stats=1 \
  -artifact_prefix="$root/$dir/artifacts/" "$root/$dir/corpus" "$root/tests/fuzz/corpus"
