#!/bin/bash
# The terminal is given back in every case: the program's own way out, a usage error,
# termination, interrupt, hang-up and a crash, for ft2edit and ft2term: the shell's screen comes
# back and `stty -a` reads as before; also while the editor is stopped. A resize redraws.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init "$1" machine

# start PROGRAM: the program from the shell, its pid in $work/pid; `stty -a` before it in
# $work/before and after it in $work/after, its exit code on the screen.
start() {
    rm -f "$work/pid" "$work/before" "$work/after"
    run "clear; stty -a > before; bash -c 'echo \$\$ > pid; exec $1'; echo exit=\$?; stty -a > after"
    wait_for "the pid" test -s "$work/pid"
}
start_editor() {
    start "$build/ft2edit"
    wait_for "the editor screen" screen_has "F1 Help"
    [ "$(tmux display -p -t "$session" '#{alternate_on}')" = 1 ] || fail "no alternate screen"
}

# given_back WHAT CODE: the exit code shown, the shell's screen back, the modes as before.
given_back() {
    wait_for "the exit code after $1" screen_has "exit=$2"
    wait_for "the modes after $1" test -s "$work/after"
    screen_lacks "F1 Help" || fail "the editor screen stayed after $1"
    [ "$(tmux display -p -t "$session" '#{alternate_on}')" = 0 ] ||
        fail "the alternate screen stayed after $1"
    diff "$work/before" "$work/after" >&2 || fail "stty -a differs after $1"
}

e2e_shell

start_editor
# Shrink, then grow: the title bar follows each width (its last character in column 47, then 77).
title_ends_at() { [ "$(screen | sed -n 2p | sed 's/ *$//' | LC_ALL=C.UTF-8 wc -m)" = $(($1 + 2)) ]; }
tmux resize-window -t "$session" -x 50 -y 20
wait_for "the narrow screen" title_ends_at 47
tmux resize-window -t "$session" -x 80 -y 25
wait_for "the redraw after the resize" title_ends_at 77
keys M-q
given_back "Alt-Q" 0

# Each signal with the exit code of its death.
for ending in TERM:143 HUP:129 INT:130 SEGV:139; do
    start_editor
    kill -"${ending%:*}" "$(cat "$work/pid")"
    given_back "SIG${ending%:*}" "${ending#*:}"
done
# The banner of the terminated editor is still there above the shell's prompt.
screen_has "===== Ferrotinker II" || fail "the banner did not come back"

# A stop from outside gives the shell its screen and modes; fg brings the editor back, redrawn
# and in its own modes (Alt-Q reaches it at once).
rm -f "$work/pid" "$work/before" "$work/after" "$work/stopped"
run "clear; stty -a > before; bash -c 'echo \$\$ > pid; exec $build/ft2edit'"
wait_for "the pid" test -s "$work/pid"
wait_for "the editor screen" screen_has "F1 Help"
kill -TSTP "$(cat "$work/pid")"
wait_for "the stopped job" screen_has "Stopped"
[ "$(tmux display -p -t "$session" '#{alternate_on}')" = 0 ] || fail "alternate screen while stopped"
run "stty -a > stopped"
wait_for "the modes while stopped" test -s "$work/stopped"
diff "$work/before" "$work/stopped" >&2 || fail "stty -a differs while stopped"
run "clear; fg; echo exit=\$?; stty -a > after"
wait_for "the editor redrawn" screen_has "F1 Help"
keys M-q
given_back "a stop and fg" 0

# A usage error prints its text without ever taking the screen.
start "$build/ft2edit /X"
given_back "a usage error" 0

for ending in ESC:0 TERM:143 HUP:129; do
    start "env FT2_COM1=module $build/ft2term"
    wait_for "the ft2term greeting" screen_has "[ESC] to exit"
    if [ "${ending%:*}" = ESC ]; then keys Escape; else kill -"${ending%:*}" "$(cat "$work/pid")"; fi
    given_back "ft2term ${ending%:*}" "${ending#*:}"
done
exit 0
