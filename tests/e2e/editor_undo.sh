#!/bin/bash
# ft2edit in tmux: BkSp as the DEL byte and as the Ctrl-H byte deletes one character, Ctrl-BkSp
# the line; Ctrl-Z reaches the editor (the terminal does not suspend it) and undoes, Ctrl-Y and
# Ctrl-Shift-Z redo; undoing back to the saved text lets Alt-Q leave without a question.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" undo

e2e_shell
run "$build/ft2edit undo; echo EXIT=\$?"
wait_for "the file-not-found message" screen_has "File not found"
keys Space
wait_for "the message to close" screen_lacks "File not found"

type_text "HELLO WORLD"
wait_for "the typed text" text_row_is 0 "HELLO WORLD"
keys BSpace
wait_for "BkSp" text_row_is 0 "HELLO WORL"
keys C-h
wait_for "Ctrl-H as BkSp" text_row_is 0 "HELLO WOR"
keys Enter
type_text "SECOND"
wait_for "the second line" text_row_is 1 "SECOND"
keys C-BSpace
wait_for "Ctrl-BkSp" text_row_is 1 ""
text_row_is 0 "HELLO WOR" || fail "Ctrl-BkSp took more than its line"

# Undo: the deleted line, the typed word, the line break, Ctrl-H and BkSp, in that order.
keys C-z
wait_for "the deleted line back" text_row_is 1 "SECOND"
screen_has "F1 Help" || fail "the editor after Ctrl-Z"
keys C-z C-z C-z C-z
wait_for "everything back to the typed text" text_row_is 0 "HELLO WORLD"
text_row_is 1 "" || fail "the line break still there"
keys C-y
wait_for "Ctrl-Y redoes BkSp" text_row_is 0 "HELLO WORL"
keys C-S-z
wait_for "Ctrl-Shift-Z redoes Ctrl-H" text_row_is 0 "HELLO WOR"

keys M-s
wait_for "the save dialog" screen_has "Filename"
keys Enter
wait_for "the saved file" file_is UNDO.FT2 'HELLO WOR'
wait_for "the dialog to close" screen_lacks "Filename"

# A change undone is the saved text again: no question on leaving.
type_text "X"
wait_for "the typed X" text_row_is 0 "HELLO WORX"
keys C-z
wait_for "X undone" text_row_is 0 "HELLO WOR"
keys M-q
wait_for "the exit" screen_has "EXIT=0"
screen_lacks "Save first?" || fail "asked to save an unchanged text"

echo "editor_undo e2e: ok"
