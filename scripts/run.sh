#!/usr/bin/env bash
# Builds the programs quietly (the build's output is shown only when it fails), then starts
# ft2edit with the given arguments, e.g. ./scripts/run.sh examples/BLINK.FT2
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" run
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$root/build" --target programs; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
rm -f "$log"
trap - EXIT
exec "$root/build/ft2edit" "$@"
