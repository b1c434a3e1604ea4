#!/bin/bash
# ft2edit follows its terminal: grown, shrunk, down to one cell and back, and through 50 resizes
# in a second, it lays itself out for the size it ends at, with the cursor's line in view and the
# cursor shown.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" resize
# A tmux server of our own, so that scripts starting and ending theirs cannot take it down.
tmux() { command tmux -L "$session" "$@"; }

for i in $(seq 1 40); do printf 'L%02d\r\n' "$i"; done | head -c -2 > "$work/PROG.FT2"

# title_ends_at COLUMN: the title bar's last character (of "Ferrotinker II") in that column.
title_ends_at() { [ "$(screen | sed -n 2p | sed 's/ *$//' | LC_ALL=C.UTF-8 wc -m)" = $(($1 + 2)) ]; }
# line_on_row LINE ROW: text row ROW shows LINE, with the cursor cell (a blank on cyan) after it.
line_on_row() {
    text_row_is "$2" "$1" && [ "$(cell_colours $(($2 + 4)) $((3 + ${#1})) | cut -d' ' -f2)" = 46 ]
}
resize() { tmux resize-window -t "$session" -x "$1" -y "$2"; }

e2e_shell
run "$build/ft2edit PROG; echo EXIT=\$?"
wait_for "the editor" screen_has "L01"
keys C-NPage
wait_for "the cursor at the end" line_on_row L40 20

# Grown: 36 text rows hold the last 36 lines; the bottom edge on the last row.
resize 120 40
wait_for "the grown title bar" title_ends_at 117
wait_for "the last line at the bottom" line_on_row L40 35
[ "$(screen | sed -n 4p | cut -c3-5)" = "L05" ] || fail "the grown view's top line"
screen | sed -n 40p | grep -q "^ ▄▄▄" || fail "the bottom edge"

# Shrunk: 8 text rows, the cursor's line still the bottom one.
resize 40 12
wait_for "the shrunk title bar" title_ends_at 37
wait_for "the cursor's line in the shrunk view" line_on_row L40 7

# One cell, then back.
resize 1 1
sleep 0.3
resize 80 25
wait_for "the title bar after one cell" title_ends_at 77
wait_for "the view after one cell" line_on_row L40 20

# 50 resizes within about a second, the last to 100 x 30.
for i in $(seq 1 50); do
    resize $((20 + i * 37 % 200)) $((5 + i * 11 % 60))
    sleep 0.02
done
resize 100 30
wait_for "the title bar after the storm" title_ends_at 97
wait_for "the view after the storm" line_on_row L40 25
keys Up
wait_for "the cursor moved after the storm" line_on_row L39 24

keys M-q
wait_for "the exit" screen_has "EXIT=0"
echo "resize e2e: ok"
