#!/usr/bin/env bash
# Whole-process time of ft2c on a program that fills the EEPROM, side by side with cat of the
# same file. $1 is the build directory (default build); it needs ft2c and compiler_back_bench.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/compiler_back_bench" --write-program FULL.FT2
"$build/ft2c" -o FULL.OBJ FULL.FT2  # fails here, not inside hyperfine, if it does not compile
hyperfine --warmup 20 --min-runs 200 -N \
  "$build/ft2c -o FULL.OBJ FULL.FT2" \
  "cat FULL.FT2"
