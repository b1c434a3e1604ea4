#!/bin/bash
# The virtual module keeps its EEPROM in a file: ft2edit downloads examples/ECHO.FT2 into
# FT2_COM1=module,eeprom=PATH; a later ft2term on the same file finds the program running at
# power-up, and what is typed reaches its SERIN 16: each character comes back once as the
# cable's echo and once in brackets from the program, a carriage return gets the count.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "${1:?usage: module_eeprom.sh BUILD_DIR}" eeprom
# A tmux server of our own, so that scripts starting and ending theirs cannot take it down.
tmux() { command tmux -L "$session" "$@"; }
cp "$FT2_SOURCE_DIR/examples/ECHO.FT2" "$work/"
[ ! -e "$work/module.eep" ] || fail "the EEPROM file exists before the download"

e2e_shell
run "FT2_COM1=module,eeprom=$work/module.eep $build/ft2edit ECHO /1; echo \$? > rc"
wait_for "the loaded text" screen_has "SERIN 16, 84, [Char]"
keys M-r
wait_for "the DEBUG window" screen_has "Other Exit"
# The program waits for the PC; the DEBUG window shows nothing yet.
keys x
wait_for "the editor" screen_lacks "Other Exit"
keys M-q
wait_for "the exit" test -s "$work/rc"
[ "$(cat "$work/rc")" = 0 ] || fail "ft2edit exit code $(cat "$work/rc")"
[ "$(stat -c %s "$work/module.eep")" = 2048 ] || fail "the EEPROM file is not 2048 bytes"
ls "$work" | grep -q "module.eep." && fail "a temporary file was left beside the EEPROM"

run "clear; FT2_COM1=module,eeprom=$work/module.eep $build/ft2term; echo \$? > rc2"
wait_for "the greeting" screen_has "_BIOS_SERIALCOM [ESC] to exit ..."
type_text "a"
wait_for "the program's answer" screen_has "a[a]"
type_text "b"
wait_for "the second answer" screen_has "a[a]b[b]"
# Enter goes out as CR LF; the cable's echo of the LF comes back among the program's answer to
# the CR, as it would from a real module, so only the start of that answer is certain.
keys Enter
wait_for "the count after the carriage return" screen_has "3 receive"
keys Escape
wait_for "the exit of ft2term" test -s "$work/rc2"
[ "$(cat "$work/rc2")" = 0 ] || fail "ft2term exit code $(cat "$work/rc2")"
echo "module_eeprom: ok"
