#!/bin/bash
# ft2edit's file commands in tmux: Alt-L lists the .FT2 files in two columns and loads the one
# picked; a save into a directory that does not exist shows DOS's message and keeps the editor
# running; Esc quits once the text is saved.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" files

printf 'first\r\n' > "$work/ALPHA.FT2"
printf 'second\r\nline two' > "$work/BETA.FT2"
printf 'third' > "$work/GAMMA.FT2"
printf 'not listed' > "$work/OTHER.TXT"

e2e_shell
run "$build/ft2edit; echo EXIT=\$?"
wait_for "the editor" screen_has "F1 Help"

keys M-l
wait_for "the file list" screen_has "ALPHA    FT2"
screen_has "ALPHA    FT2 │ GAMMA    FT2" || fail "the first row of the list"
screen_has "BETA     FT2 │" || fail "the second row of the list"
screen_has "ENTER Go   ESC Other   Load" || fail "the key line of the list"
screen_lacks "OTHER" || fail "a file of another extension listed"
keys Down Enter
wait_for "the picked file" text_row_is 1 "line two"
text_row_is 0 "second" || fail "the first line of BETA.FT2"

# Save under a name in a directory that does not exist: the message, then back in the editor.
keys C-NPage
type_text "!"
keys M-s
wait_for "the save dialog" screen_has "Filename"
keys C-BSpace
type_text "NODIR/X"
keys Enter
wait_for "the error message" screen_has "ERROR ♦ Path not found"
keys Space
wait_for "the editor again" screen_lacks "Path not found"
text_row_is 1 "line two!" || fail "the text after the failed save"

# Save under its own name, then Esc leaves without a question.
keys M-s
wait_for "the save dialog" screen_has "Filename"
keys C-BSpace
type_text "BETA"
keys Enter
wait_for "the saved file" file_is BETA.FT2 'second\r\nline two!'
wait_for "the dialog to close" screen_lacks "Filename"
keys Escape
wait_for "the exit" screen_has "EXIT=0"

echo "editor_files e2e: ok"
