#!/usr/bin/env bash
# Builds everything and runs the whole test suite. FT2_SANITIZE=1 builds with ASan and UBSan.
# On success it prints a short summary; the build's output and the failing tests' output are
# shown in full when something fails. The last line is ctest's own count of passed and failed
# tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh run test
if [ "${FT2_SANITIZE:-0}" = 1 ]; then
  dir=build-sanitize; flags=(-DCMAKE_BUILD_TYPE=Debug -DFT2_SANITIZE=ON -DFT2_BENCH=OFF)
else
  dir=build; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B "$dir" -G Ninja "${flags[@]}" && cmake --build "$dir"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "test: the build failed" >&2
  exit 1
fi
status=0
ctest --test-dir "$dir" --output-on-failure --timeout 300 -j "$(nproc)" >"$log" 2>&1 || status=$?
if [ "$status" -eq 0 ]; then
  # The count and the time, from ctest's closing lines.
  grep -E '^Total Test time' "$log" || true
  grep -E '^[0-9]+% tests passed' "$log"
else
  # Everything but the lines of tests starting and passing: the failures with their output, then
  # ctest's list of them and its count.
  grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$|^ +Start +[0-9]+: ' "$log"
  grep -E '^[0-9]+% tests passed' "$log" | tail -n 1
fi
exit "$status"
