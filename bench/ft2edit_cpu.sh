# Sourced by the scripts that measure ft2edit's processor time: the build directory ($1, default
# build) and the seconds to measure ($2, default 10), a fresh working directory, a tmux server of
# the script's own, ft2edit started in an 80 x 25 pane with the virtual module on COM1, and the
# share of a core it takes.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-10}
work=$(mktemp -d)
session="ft2-cpu-$$"
tmux() { command tmux -L "$session" "$@"; }
trap 'tmux kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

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

# start_ft2edit FILE: ft2edit on $work/FILE; sets pid once it runs.
start_ft2edit() {
    tmux new-session -d -s "$session" -x 80 -y 25 \
        "cd $work && exec env -i PATH=/usr/bin:/bin TERM=xterm-256color LANG=C.UTF-8 HOME=$work \
         FT2_COM1=module $build/ft2edit $1 /1"
    pid=$(tmux display-message -p -t "$session" '#{pane_pid}')
    sleep 1
    [ "$(cat "/proc/$pid/comm")" = ft2edit ] || { echo "ft2edit did not start" >&2; exit 1; }
}

# wait_for TEXT: until the pane shows TEXT, at most 10 s.
wait_for() {
    for _ in $(seq 100); do
        tmux capture-pane -p -t "$session" | grep -q -- "$1" && return 0
        sleep 0.1
    done
    echo "timed out waiting for: $1" >&2
    exit 1
}
