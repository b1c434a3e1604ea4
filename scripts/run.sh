#!/usr/bin/env bash
# Builds ft2edit quietly (the build's output is shown only when it fails), then starts it with
# the given arguments, e.g. ./scripts/run.sh examples/BLINK.FT2
# ft2edit works in the current directory and reads "/" as the start of an option, so a file
# given with a directory is opened from inside that directory.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$root/build" --target ft2edit; } >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
rm -f "$log"
trap - EXIT
args=()
for a in "$@"; do
  if [[ "$a" == */* && ! "$a" =~ ^(/[^/])+$ ]]; then
    cd "$(dirname "$a")"
    a="$(basename "$a")"
  fi
  args+=("$a")
done
exec "$root/build/ft2edit" "${args[@]}"
