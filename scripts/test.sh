#!/usr/bin/env bash
# Builds everything and runs the whole test suite. FT2_SANITIZE=1 builds with ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
if [ "${FT2_SANITIZE:-0}" = 1 ]; then
  dir=build-sanitize; flags=(-DCMAKE_BUILD_TYPE=Debug -DFT2_SANITIZE=ON -DFT2_BENCH=OFF)
else
  dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "$(nproc)"
