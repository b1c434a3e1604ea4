#!/usr/bin/env bash
# A class's programs checked at once: 100 programs (the examples and generated ones: loops that
# compute and report, blinking LEDs, BUTTON counters, tones, programs that wait for SERIN)
# against a scenario of 60 s of module time each, presses and serial input on the way; then
# against a wait-serial of 60 s that nothing meets (a wait runs the module a statement at a
# time). Prints the wall time on one core and on all of them (hyperfine's mean of 5 runs, or
# the best of 5).
#   bench/tools/ft2run_checks_bench.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
ft2run=$build/ft2run
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/class"
cp "$root"/examples/*.FT2 "$work/class/"

crlf() { sed 's/$/\r/'; }
n=$(ls "$work/class" | wc -l)
k=0
while [ "$n" -lt 100 ]; do
    k=$((k + 1))
    name=$(printf 'GEN%03d.FT2' "$k")
    case $((k % 5)) in
    0) crlf >"$work/class/$name" <<PROGRAM
i VAR WORD
s VAR WORD
Loop:
  s = s + i * $k
  i = i + 1
  IF i // 500 <> 0 THEN Loop
  DEBUG "s=", DEC s, CR
  GOTO Loop
PROGRAM
        ;;
    1) crlf >"$work/class/$name" <<PROGRAM
Main:
  HIGH $((k % 8))
  PAUSE $((100 + k))
  LOW $((k % 8))
  PAUSE $((100 + k))
  GOTO Main
PROGRAM
        ;;
    2) crlf >"$work/class/$name" <<PROGRAM
Work VAR BYTE
Presses VAR WORD
Loop:
  BUTTON 7, 1, 200, 40, Work, 1, Pressed
  PAUSE $((k % 7))
  GOTO Loop
Pressed:
  Presses = Presses + 1
  DEBUG "Presses: ", DEC Presses, CR
  GOTO Loop
PROGRAM
        ;;
    3) crlf >"$work/class/$name" <<PROGRAM
Note VAR WORD
Loop:
  FOR Note = 1 TO 8
    FREQOUT 3, 50, Note * $((100 + k))
    PAUSE 20
  NEXT
  DEBUG "tune", CR
  GOTO Loop
PROGRAM
        ;;
    4) crlf >"$work/class/$name" <<PROGRAM
n VAR WORD
Total VAR WORD
Loop:
  SERIN 16, 84, 1000, Quiet, [DEC n]
  Total = Total + n
  DEBUG "Total: ", DEC Total, CR
  GOTO Loop
Quiet:
  TOGGLE $((k % 8))
  GOTO Loop
PROGRAM
        ;;
    esac
    n=$((n + 1))
done

cat >"$work/minute.yaml" <<'SCENARIO'
name: a minute of a class's program
timeout: 61s
steps:
  - delay: 10s
  - press: {pin: 7, for: 50ms}
  - write-serial: "12\r"
  - delay: 20s
  - press: {pin: 7, for: 2s}
  - write-serial: "30\r"
  - delay: 27950ms
SCENARIO

cat >"$work/wait.yaml" <<'SCENARIO'
name: a minute's wait
timeout: 61s
steps:
  - wait-serial: {text: "never", timeout: 60s}
SCENARIO

cores=$(nproc)
check() { "$ft2run" --jobs "$1" --scenario "$work/$scenario" --fail-text Error "$work/class" >/dev/null || [ $? -eq 1 ]; }
for scenario in minute.yaml wait.yaml; do
# Every check runs its 60 s (TYPO.FT2 fails to compile, as it should).
summary=$("$ft2run" --scenario "$work/$scenario" --fail-text Error "$work/class" | tail -n 1 || true)
echo "ft2run --scenario $scenario: $summary (60 s of module time a check, less for a program that ends)"
for jobs in 1 "$cores"; do
    if command -v hyperfine >/dev/null; then
        export -f check
        export ft2run work scenario
        mean=$(hyperfine --runs 5 --warmup 1 --export-json "$work/h.json" -N \
                   "bash -c 'check $jobs'" >/dev/null 2>&1 &&
               python3 -c "import json; r = json.load(open('$work/h.json'))['results'][0]; print('%.3f s (± %.3f)' % (r['mean'], r['stddev']))")
        echo "$jobs core(s): $mean for 100 programs"
    else
        best=
        for _ in 1 2 3 4 5; do
            start=$(date +%s.%N); check "$jobs"; end=$(date +%s.%N)
            t=$(echo "$end - $start" | bc)
            if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
        done
        echo "$jobs core(s): best $best s for 100 programs"
    fi
done
done
