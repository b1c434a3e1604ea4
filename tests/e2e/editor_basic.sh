#!/bin/bash
# ft2edit in tmux as a user runs it: start on a new file, type, select and replace, save, quit
# (once without a question, once through "Save first?"); the saved bytes and the shell screen
# afterwards are checked. Then a hang-up with unsaved text leaves NAME.SAV behind.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" editor

e2e_shell
run "echo BEFORE-FT2EDIT"
run "$build/ft2edit newprog; echo EXIT=\$?"

# A new file: the load after the first screen reports it, and the name stays.
wait_for "the file-not-found message" screen_has "File not found"
screen_has "F1 Help" || fail "the title bar"
keys Space
wait_for "the message to close" screen_lacks "File not found"

type_text "HIGH 1"
keys Enter
type_text "LOW 1"
keys Enter
type_text "PAUSE 100"
wait_for "the typed text" text_row_is 2 "PAUSE 100"
# Home, Shift+End selects the line; typing replaces the selection.
keys Home S-End
type_text "END"
wait_for "the replaced line" text_row_is 2 "END"
# At the top, Shift+Ctrl+Right... selects HIGH by Shift+Right four times; replace it.
keys C-PPage S-Right S-Right S-Right S-Right
type_text "TOGGLE"
wait_for "the replaced word" text_row_is 0 "TOGGLE 1"

# Alt-S offers NEWPROG.FT2; Enter saves.
keys M-s
wait_for "the save dialog" screen_has "Save"
screen_has "NEWPROG.FT2" || fail "the file name in the dialog"
keys Enter
wait_for "the saved file" file_is NEWPROG.FT2 'TOGGLE 1\r\nLOW 1\r\nEND'
wait_for "the save dialog to close" screen_lacks "Filename"

# Unchanged since the save: Alt-Q leaves at once and the shell's screen is back.
keys M-q
wait_for "the exit" screen_has "EXIT=0"
screen_has "BEFORE-FT2EDIT" || fail "the shell screen after the exit"
screen_has "===== Ferrotinker II" || fail "the banner after the exit"
screen_lacks "F1 Help" || fail "the editor screen left behind"

# Changed text: Alt-Q asks, Y opens the save dialog, Enter saves and leaves.
run "clear; $build/ft2edit NEWPROG.FT2; echo EXIT2=\$?"
wait_for "the loaded text" text_row_is 2 "END"
keys C-NPage Enter
type_text "GOTO 0"
wait_for "the new line" text_row_is 3 "GOTO 0"
keys M-q
wait_for "the quit question" screen_has "Save first?"
type_text "y"
wait_for "the save dialog" screen_has "Filename"
keys Enter
wait_for "the exit after saving" screen_has "EXIT2=0"
file_is NEWPROG.FT2 'TOGGLE 1\r\nLOW 1\r\nEND\r\nGOTO 0' || fail "the file saved on quitting"

# A hang-up with unsaved text: the text goes to NEWPROG.SAV and the old file stays.
run "clear; $build/ft2edit newprog 2> $work/stderr.txt"
wait_for "the loaded text" text_row_is 3 "GOTO 0"
type_text "X"
wait_for "the typed X" text_row_is 0 "XTOGGLE 1"
tmux kill-session -t "$session"
wait_for "the rescued text" file_is NEWPROG.SAV 'XTOGGLE 1\r\nLOW 1\r\nEND\r\nGOTO 0'
file_is NEWPROG.FT2 'TOGGLE 1\r\nLOW 1\r\nEND\r\nGOTO 0' || fail "the old file after the hang-up"
wait_for "the report on stderr" grep -qF "unsaved text written to NEWPROG.SAV" "$work/stderr.txt"

echo "editor_basic e2e: ok"
