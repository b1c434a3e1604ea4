#!/bin/bash
# The memory map in ft2edit as a user sees it: Alt-M on an example program opens the RAM map,
# SPACE steps to the EEPROM map and the detailed view, Down scrolls it, ESC leaves; the next
# Alt-M opens on the detailed view at the same addresses. On a terminal without colours the EEPROM
# map uses block characters; on 79 columns Alt-M is refused.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" memory_map
# A tmux server of our own, so that scripts starting and ending theirs cannot take it down.
tmux() { command tmux -L "$session" "$@"; }

# The example keeps five notes as DATA from address 0 and has two byte variables.
cp "$(dirname "$0")/../../examples/MELODY.FT2" "$work/PROG.FT2"

# Row r of the map window's text area (window row 0 is screen row 4; text from column 5).
# Characters, not bytes: the glyphs are UTF-8.
map_row() { screen | sed -n "$(($1 + 5))p" | LC_ALL=C.UTF-8 sed -E 's/^.{5}(.{0,70}).*$/\1/'; }
map_row_starts() { local row; row=$(map_row "$1"); [ "${row:0:${#2}}" = "$2" ]; }
map_row_has() { local row; row=$(map_row "$1"); [[ "$row" == *"$2"* ]]; }

e2e_shell
run "$build/ft2edit PROG; echo EXIT=\$?"
wait_for "the editor" screen_has "F1 Help"
wait_for "the loaded text" screen_has "Notes   DATA 60, 64, 67, 72, 0"

keys M-m
wait_for "the RAM map" screen_has "RAM Map"
map_row_starts 0 " INS" || fail "row INS"
map_row_starts 2 "DIRS" || fail "row DIRS"
map_row_starts 3 "  W0" || fail "row W0"
map_row_starts 15 " W12" || fail "row W12"
for name in Pins Word Byte Nib Bit Unused; do
    map_row_has 16 " $name" || fail "legend entry $name"
done
map_row_has 18 "SPACE Next   Other Exit" || fail "the RAM page's key line"

keys Space
wait_for "the EEPROM map" screen_has "EEPROM Map"
map_row_starts 0 " 000 " || fail "row 000"
map_row_starts 15 " 780 " || fail "row 780"
map_row_has 16 "Empty Data" || fail "the EEPROM legend"

keys Space
wait_for "the detailed view" screen_has "Detailed EEPROM Map"
map_row_starts 0 "000  3C 40 43 48 00" || fail "the DATA bytes at 000h"
map_row_has 0 "<@CH" || fail "the DATA bytes as characters"
map_row_has 18 "Scroll" || fail "the detailed page's key line"
keys Down
wait_for "the view one row down" map_row_starts 0 "010 "
map_row_starts 15 "100  -- --" || fail "the last row after Down"

keys Escape
wait_for "the editor again" screen_lacks "Detailed EEPROM Map"

keys M-m
wait_for "the detailed view again" screen_has "Detailed EEPROM Map"
map_row_starts 0 "010 " || fail "the remembered position"
keys Space
wait_for "the RAM map after the detailed view" screen_has "RAM Map"
keys Escape
wait_for "the editor after the map" screen_lacks "RAM Map"

keys M-q
wait_for "the exit" screen_has "EXIT=0"

# A terminal of fewer than 8 colours counts as a monochrome adapter: the EEPROM map shows block
# characters for the bytes in use, the five DATA bytes from 000h in the upper halves of row 0's
# first cells.
run "clear; TERM=vt100 $build/ft2edit PROG; echo EXIT_MONO=\$?"
wait_for "the editor in monochrome" screen_has "F1 Help"
keys M-m
wait_for "the RAM map in monochrome" screen_has "RAM Map"
keys Space
wait_for "the EEPROM map in monochrome" screen_has "EEPROM Map"
map_row_starts 0 " 000 ▀▀▀▀▀ " || fail "the DATA bytes as upper half blocks"
map_row_has 16 "■ Occupied" || fail "the monochrome legend"
[[ "$(map_row 15)" == *"▄ " ]] || fail "the program's last bytes as lower half blocks"
keys Escape
wait_for "the editor after the monochrome map" screen_lacks "EEPROM Map"
keys M-q
wait_for "the monochrome exit" screen_has "EXIT_MONO=0"

# One column short: the map is refused with its error window.
tmux resize-window -t "$session" -x 79 -y 25
run "clear; $build/ft2edit PROG; echo EXIT2=\$?"
wait_for "the editor on 79 columns" screen_has "F1 Help"
keys M-m
wait_for "the error window" screen_has "ERROR"
screen_has "Map requires 80 columns" || fail "the message"
screen_lacks "RAM Map" || fail "a map drawn on 79 columns"
keys Space
wait_for "the error window to close" screen_lacks "Map requires 80 columns"
keys M-q
wait_for "the second exit" screen_has "EXIT2=0"
echo "memory map e2e: ok"
