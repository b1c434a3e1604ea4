#!/usr/bin/env bash
# Processor time of ft2edit, in a tmux pane at real time, while the virtual module runs a
# downloaded program that waits with PAUSE 10 in a loop: once with the DEBUG window open and the
# program reporting every pass, once with the editor idle after the window was left (the module
# keeps running). Prints the share of one core over SECONDS (default 10) for each. $1 is the
# build directory (default build).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-10}
work=$(mktemp -d)
session="ft2-pause-cpu-$$"
tmux() { command tmux -L "$session" "$@"; }
trap 'tmux kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

printf "N VAR WORD\r\nLoop:\r\n  PAUSE 10\r\n  N = N + 1\r\n  DEBUG HOME, DEC N\r\n  GOTO Loop\r\n" \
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

tmux new-session -d -s "$session" -x 80 -y 25 \
    "cd $work && exec env -i PATH=/usr/bin:/bin TERM=xterm-256color LANG=C.UTF-8 HOME=$work \
     FT2_COM1=module $build/ft2edit PAUSE /1"
pid=$(tmux display-message -p -t "$session" '#{pane_pid}')
sleep 1
[ "$(cat "/proc/$pid/comm")" = ft2edit ] || { echo "ft2edit did not start" >&2; exit 1; }
tmux send-keys -t "$session" M-r
for _ in $(seq 100); do
    tmux capture-pane -p -t "$session" | grep -q "Other Exit" && break
    sleep 0.1
done
sleep 1
echo "DEBUG window, PAUSE 10 loop: $(share "$pid")% of a core over ${seconds} s"
tmux send-keys -t "$session" x
sleep 1
echo "editor idle, module still running: $(share "$pid")% of a core over ${seconds} s"
tmux send-keys -t "$session" M-q
