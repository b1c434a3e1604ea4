#!/bin/bash
# ft2term in tmux with the virtual module on COM1, which echoes every byte it receives: typed
# text reaches the module and its echo shows in the terminal (ft2term itself never echoes),
# Enter arrives as CR LF, and ESC gives the shell back with exit code 0, the terminal modes as
# they were and the prompt on a line of its own; so does a termination signal.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" ft2term
# A tmux server of our own, so that scripts starting and ending theirs cannot take it down.
tmux() { command tmux -L "$session" "$@"; }

e2e_shell
run "clear; stty -g > before; FT2_COM1=module $build/ft2term; echo \$? > rc; stty -g > after"
wait_for "the greeting" screen_has "_BIOS_SERIALCOM [ESC] to exit ..."
[ "$(screen | sed -n 1p)" = "_BIOS_SERIALCOM [ESC] to exit ..." ] || fail "the greeting line"

type_text "hello"
wait_for "the echo of the typed text" screen_has "hello"
# CR went back to the line start and LF down one line: the next text starts a new line.
keys Enter
type_text "again"
wait_for "the echo after Enter" screen_has "again"
[ "$(screen | sed -n 2p)" = "hello" ] || fail "the first line"
[ "$(screen | sed -n 3p)" = "again" ] || fail "the line after CR LF"
# BkSp is sent as BS, whose echo moves back one column: the next character replaces the last.
keys BSpace
type_text "X"
wait_for "the echo after BS" screen_has "agaiX"

keys Escape
wait_for "the exit" test -s "$work/after"
[ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc")"
cmp -s "$work/before" "$work/after" || fail "terminal modes changed"
# The received text did not end its line: the exit ended it, so the prompt has a line of its own.
wait_for "the prompt" screen_has '$'
[ "$(screen | sed -n 3p)" = "agaiX" ] || fail "the last received line"
[ "$(screen | sed -n 4p)" = '$' ] || fail "the prompt after the received text"

# A termination signal also gives the terminal back.
run "clear; FT2_COM1=module timeout --foreground -s TERM 2 $build/ft2term; stty -g > after-signal"
wait_for "the greeting" screen_has "_BIOS_SERIALCOM [ESC] to exit ..."
wait_for "the end by the signal" test -s "$work/after-signal"
cmp -s "$work/before" "$work/after-signal" || fail "terminal modes changed by the signal"
echo "ft2term e2e: ok"
