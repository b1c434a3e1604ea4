#!/bin/bash
# The terminal is given back in every case: termination, hang-up and a crash; a resize redraws.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init "$1" machine

# start_editor: ft2edit in the shell, its pid in $work/pid, its exit code printed afterwards.
start_editor() {
    rm -f "$work/pid"
    run "bash -c 'echo \$\$ > pid; exec $build/ft2edit'; echo exit=\$?"
    wait_for "the editor screen" screen_has "F1 Help"
    wait_for "the pid" test -s "$work/pid"
}

e2e_shell

start_editor
# Shrink so that the title is cut off, then grow: only a redraw brings it back.
tmux resize-window -t "$session" -x 50 -y 20
wait_for "the narrow screen" screen_lacks "Ferrotinker II"
tmux resize-window -t "$session" -x 80 -y 25
wait_for "the redraw after the resize" screen_has "Ferrotinker II"

kill -TERM "$(cat "$work/pid")"
wait_for "the exit code of a termination" screen_has "exit=143"
screen_lacks "F1 Help" || fail "the editor screen stayed after termination"
screen_has "===== Ferrotinker II" || fail "the banner did not come back"

run "clear"
start_editor
kill -HUP "$(cat "$work/pid")"
wait_for "the exit code of a hang-up" screen_has "exit=129"
screen_lacks "F1 Help" || fail "the editor screen stayed after the hang-up"

run "clear"
start_editor
kill -SEGV "$(cat "$work/pid")"
wait_for "the exit code of a crash" screen_has "exit=139"
screen_lacks "F1 Help" || fail "the editor screen stayed after a crash"
# The terminal modes are back: the shell echoes and reads lines again.
run "stty -a | tr ' ' '\n' | grep -x -e icanon -e echo | tr '\n' ' '; echo :modes"
wait_for "cooked terminal modes" screen_has "icanon echo :modes"
exit 0
