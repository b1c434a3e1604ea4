#!/usr/bin/env bash
# Processor time of ft2edit, in a tmux pane, while the debugger runs a program that waits with
# PAUSE 1000 in a loop: in real time (the module's clock follows the wall clock, the view shows
# the module's time and the pins live), and for comparison with the view stopped at a statement.
# Prints the share of one core over SECONDS (default 10) for each. $1 is the build directory
# (default build).
source "$(dirname "$0")/../ft2edit_cpu.sh"

printf "N VAR WORD\r\nLoop:\r\n  TOGGLE 3\r\n  PAUSE 1000\r\n  N = N + 1\r\n  GOTO Loop\r\n" \
    > "$work/PAUSE.FT2"

start_ft2edit PAUSE
wait_for "GOTO Loop"
tmux send-keys -t "$session" F5
wait_for "the first statement"
tmux send-keys -t "$session" F5
wait_for "Running"
sleep 1
echo "debug view, real time, PAUSE 1000 loop: $(share "$pid")% of a core over ${seconds} s"
tmux send-keys -t "$session" F5
wait_for "paused"
sleep 1
echo "debug view, stopped: $(share "$pid")% of a core over ${seconds} s"
tmux send-keys -t "$session" Escape
wait_for "F1 Help"
tmux send-keys -t "$session" M-q
