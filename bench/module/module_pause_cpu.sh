#!/usr/bin/env bash
# Processor time of ft2edit, in a tmux pane at real time, while the virtual module runs a
# downloaded program that waits with PAUSE 10 in a loop: once with the DEBUG window open and the
# program reporting every pass, once with the editor idle after the window was left (the module
# keeps running). Prints the share of one core over SECONDS (default 10) for each. $1 is the
# build directory (default build).
source "$(dirname "$0")/../ft2edit_cpu.sh"

printf "N VAR WORD\r\nLoop:\r\n  PAUSE 10\r\n  N = N + 1\r\n  DEBUG HOME, DEC N\r\n  GOTO Loop\r\n" \
    > "$work/PAUSE.FT2"

start_ft2edit PAUSE
tmux send-keys -t "$session" M-r
wait_for "Other Exit"
sleep 1
echo "DEBUG window, PAUSE 10 loop: $(share "$pid")% of a core over ${seconds} s"
tmux send-keys -t "$session" x
sleep 1
echo "editor idle, module still running: $(share "$pid")% of a core over ${seconds} s"
tmux send-keys -t "$session" M-q
