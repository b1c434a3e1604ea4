#!/usr/bin/env bash
# Processor time of ft2edit, in a tmux pane, while the debugger runs a program that waits with
# PAUSE 1000 in a loop: in real time (the module's clock follows the wall clock, the view shows
# the module's time and the pins live), and for comparison with the view stopped at a statement.
# Prints the share of one core over SECONDS (default 10) for each. $1 is the build directory
# (default build).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-10}
work=$(mktemp -d)
session="ft2-debug-cpu-$$"
tmux() { command tmux -L "$session" "$@"; }
trap 'tmux kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

printf "N VAR WORD\r\nLoop:\r\n  TOGGLE 3\r\n  PAUSE 1000\r\n  N = N + 1\r\n  GOTO Loop\r\n" \
    > "$work/PAUSE.FT2"

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# share PID: the process's processor time over $seconds of wall time, in percent of a core.
share() {
    local before after hz
    hz=$(getconf CLK_TCK)
    before=$(ticks "$1")
    sleep "$seconds"
    after=$(ticks "$1")
    awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * t / hz / s }'
}
wait_for() {
    for _ in $(seq 100); do
        tmux capture-pane -p -t "$session" | grep -q "$1" && return 0
        sleep 0.1
    done
    echo "timed out waiting for: $1" >&2
    exit 1
}

tmux new-session -d -s "$session" -x 80 -y 25 \
    "cd $work && exec env -i PATH=/usr/bin:/bin TERM=xterm-256color LANG=C.UTF-8 HOME=$work \
     FT2_COM1=module $build/ft2edit PAUSE /1"
pid=$(tmux display-message -p -t "$session" '#{pane_pid}')
wait_for "GOTO Loop"
[ "$(cat "/proc/$pid/comm")" = ft2edit ] || { echo "ft2edit did not start" >&2; exit 1; }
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
