#!/bin/bash
# ft2edit's debugger in tmux, with the virtual module on COM1 (forced with /1), on the examples:
# a breakpoint in COUNTER's loop hit three times shows the count, the output and the pins; in
# BLINK, F7 after HIGH shows the pin high and Shift+F7 takes it back; PRESSES counts a press made
# from the keyboard while it runs; Esc gives the editor back with the text unchanged; a
# monochrome and an 8-colour terminal show the statement about to run and the breakpoints.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "${1:?usage: debugger.sh BUILD_DIR}" debugger
cp "$FT2_SOURCE_DIR"/examples/{COUNTER,BLINK,PRESSES}.FT2 "$work/"

# start TERM FILE: ft2edit on FILE in a fresh 80 x 25 pane.
start() {
    tmux kill-session -t "$session" 2>/dev/null || true
    rm -f "$work/rc"
    tmux new-session -d -s "$session" -x 80 -y 25 \
        "cd $work && env -i PATH=/usr/bin:/bin TERM=$1 LANG=C.UTF-8 HOME=$work \
         FT2_COM1=module $build/ft2edit $2 /1; echo \$? > $work/rc"
    wait_for "the text of $2" screen_has "F1 Help"
}
quit() {
    keys M-q
    wait_for "the exit" test -f "$work/rc"
    [ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc")"
}
title_has() { screen | sed -n 2p | grep -qF -- "$1"; }
# The side pane (columns 46 to 79 of the screen), row by row.
side() { screen | cut -c46-79; }
side_has() { side | grep -qE -- "$1"; }
# The row of the pin block that starts with LABEL, its 16 bits without the gaps, pin 15 first.
pin_bits() { side | grep -E "^ $1 " | cut -c7-25 | tr -d ' '; }
colours() { tmux capture-pane -e -p -t "$session"; }
# The editor's text area, a breakpoint's mark in the left mark column taken away.
text_area() { screen | sed -n 4,24p | sed 's/^ ♦/  /'; }

# ---- COUNTER: a breakpoint on "DEBUG ? Counter", set while editing, hit three times.
start xterm-256color COUNTER
wait_for "the loaded text" screen_has "FOR Counter = 1 TO 10"
before=$(text_area)
keys Down Down Down Down Down Down Down Down F9
keys F5
wait_for "the first statement" title_has "Line 6: the first statement"
for n in 1 2 3; do
    keys F5
    wait_for "hit $n of the breakpoint" side_has "^ Counter = $n +BYTE"
    title_has "Line 9: breakpoint" || fail "the stop of hit $n"
done
side_has "^ Total = 6 +WORD" || fail "the total after two passes"
side_has "^ Counter = 1 *$" && side_has "^ Counter = 2 *$" || fail "the DEBUG output"
side_has "^ Counter = 3 *$" && fail "the third line of output before its DEBUG"
[ "$(pin_bits DIRS)" = 0000000000000010 ] || fail "pin 1 an output: $(pin_bits DIRS)"
[ "$(pin_bits OUTS)" = 0000000000000000 ] || fail "pin 1 toggled twice: $(pin_bits OUTS)"
screen | sed -n 12p | grep -q '^ ♦  9' || fail "the breakpoint's mark"
keys Escape
wait_for "the editor" screen_has "Ferrotinker II"
[ "$(text_area)" = "$before" ] || fail "the text after debugging"
screen | sed -n 12p | grep -q '^ ♦' || fail "the breakpoint's mark in the editor"
quit

# ---- BLINK: HIGH, stepped over and back.
start xterm-256color BLINK
wait_for "the loaded text" screen_has "HIGH LED"
editor=$(screen)
keys F5
wait_for "the first statement" title_has "Line 6: the first statement"
[ "$(pin_bits INS)" = 0000000000000000 ] || fail "pin 0 before HIGH"
keys F7
wait_for "the step" title_has "Line 7"
[ "$(pin_bits DIRS)" = 0000000000000001 ] || fail "pin 0 not an output after HIGH"
[ "$(pin_bits INS)" = 0000000000000001 ] || fail "pin 0 not high after HIGH"
keys S-F7
wait_for "the step back" title_has "Line 6"
[ "$(pin_bits DIRS)" = 0000000000000000 ] || fail "pin 0 after the step back"
[ "$(pin_bits INS)" = 0000000000000000 ] || fail "pin 0 level after the step back"
keys Escape
wait_for "the editor" screen_has "Ferrotinker II"
[ "$(screen)" = "$editor" ] || fail "the editor's screen after Esc"
cmp -s "$work/BLINK.FT2" "$FT2_SOURCE_DIR/examples/BLINK.FT2" || fail "the file changed"
quit

# ---- PRESSES: pin 7 pressed from the keyboard while the program runs.
start xterm-256color PRESSES
keys F5
wait_for "the first statement" title_has "the first statement"
keys F5
wait_for "the run" title_has "Running"
keys 7 p
wait_for "the press counted" side_has "^ Presses: 1 *$"
side_has "^ Presses = 1 +WORD" || fail "the variable after the press"
title_has "Running" || fail "the run after the press"
keys F5
wait_for "the pause" title_has "paused"
keys Escape
wait_for "the editor" screen_has "Ferrotinker II"
quit

# ---- Monochrome and 8 colours: the statement about to run (line 6, screen row 9) and the
# breakpoint on line 9 (row 12).
for term in vt100 xterm; do
    start $term COUNTER
    keys Down Down Down Down Down Down Down Down F9 F5
    wait_for "the first statement on $term" title_has "Line 6: the first statement"
    current=$(colours | sed -n 9p)
    breakpoint=$(colours | sed -n 12p)
    if [ $term = vt100 ]; then
        [[ "$current" == *$'\e[7m'*"Total = 0"* ]] || fail "no reverse on the current line"
        [[ "$breakpoint" == *"♦"*$'\e[4m'*"DEBUG ? Counter"* ]] || fail "the breakpoint in mono"
    else
        [[ "$current" == *$'\e[42m'*"Total = 0"* ]] || fail "the current line's colour"
        [[ "$breakpoint" == *"♦"*$'\e[41m'*"DEBUG ? Counter"* ]] || fail "the breakpoint's colour"
    fi
    keys Escape
    wait_for "the editor on $term" screen_has "Ferrotinker II"
    quit
done
echo "debugger: ok"
