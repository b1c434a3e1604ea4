#!/usr/bin/env bash
# Builds the fuzzers with clang under AddressSanitizer and UndefinedBehaviorSanitizer and runs
# each of them from our own seeds, sharing N seconds (default 60) between them. Exits non-zero
# on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh run fuzz
seconds=${1:-60}
dir=build-fuzz
# Each fuzzer: its seeds in the tree, the corpus it grows in the build directory, its longest
# input.
fuzzers=(
  "compile_fuzzer fuzz/compiler/corpus corpus 70000"
  "key_decoder_fuzzer fuzz/host/corpus corpus-keys 4096"
  "module_fuzzer fuzz/module/corpus corpus-module 2400"
  "lsp_fuzzer fuzz/tools/corpus corpus-lsp 70000"
  "dap_fuzzer fuzz/tools/dap_corpus corpus-dap 16384"
)
share=$((seconds / ${#fuzzers[@]}))
((share > 0)) || share=1
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DFT2_FUZZ=ON -DFT2_SANITIZE=ON -DFT2_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
targets=()
for fuzzer in "${fuzzers[@]}"; do
  read -r name _ <<<"$fuzzer"
  targets+=("$name")
done
cmake --build "$dir" --target "${targets[@]}"
mkdir -p "$dir/artifacts"
# New inputs go to the build directory; the seeds in the tree stay as they are. The paths are
# absolute because the compiler fuzzer runs in a temporary current directory of its own.
root=$(pwd)
for fuzzer in "${fuzzers[@]}"; do
  read -r name seeds corpus max_len <<<"$fuzzer"
  mkdir -p "$dir/$corpus"
  "$dir/$name" -max_total_time="$share" -timeout=10 -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$root/$dir/artifacts/" "$root/$dir/$corpus" "$root/$seeds"
done
