#!/bin/bash
# ft2run in tmux as a user runs it at a terminal: ECHO (the example) answers lines typed, Enter
# arriving as CR, with --realtime until Ctrl-C (exit code 130), and in a fast run until Ctrl-D
# ends the input (then its wait lasts until the time limit: 124); BLINK runs into its time limit
# with the terminal open; `stty -a` reads as before every time.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init "$1" ft2run
examples="${FT2_SOURCE_DIR:-$(dirname "$0")/../..}/examples"
cp "$examples/ECHO.FT2" "$examples/BLINK.FT2" "$work/"

# start ARGUMENTS: ft2run from the shell; `stty -a` before it in $work/before and after it in
# $work/after, its exit code on the screen.
start() {
    rm -f "$work/before" "$work/after"
    run "clear; stty -a > before; $build/ft2run $1; echo exit=\$?; stty -a > after"
}
given_back() {
    wait_for "the exit code after $1" screen_has "exit=$2"
    wait_for "the modes after $1" test -s "$work/after"
    diff "$work/before" "$work/after" >&2 || fail "stty -a differs after $1"
}

e2e_shell

start "--realtime --time 60 ECHO"
type_text "hi"
keys Enter
wait_for "the echo of a typed line" screen_has "[h][i]"
wait_for "the count of its bytes" screen_has "3 received"
keys C-c
given_back "Ctrl-C" 130

# A fast run waits for what is typed: module time stands still meanwhile.
start "--time 0.5 ECHO"
type_text "ab"
keys Enter
wait_for "the echo in a fast run" screen_has "[a][b]"
keys C-d
given_back "the end of the input" 124

start "--time 0.5 BLINK"
given_back "the time limit with the terminal open" 124
echo "ft2run e2e: ok"
