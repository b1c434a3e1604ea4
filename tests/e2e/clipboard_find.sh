#!/bin/bash
# ft2edit in tmux: select with Shift+arrows, copy and paste, find and replace with Alt-F, Alt-N
# and Alt-V, open and close the help window, save, quit; then the file on disk is checked.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" clipboard

printf 'cat sat\r\nmat cat\r\n' > "$work/PETS.FT2"
e2e_shell
run "$build/ft2edit pets; echo EXIT=\$?"
wait_for "the loaded text" text_row_is 1 "mat cat"

# Copy "cat" (Shift+Right three times from the start), paste it at the end of the text.
keys S-Right S-Right S-Right
keys M-c C-NPage M-v
wait_for "the pasted word" text_row_is 2 "cat"

# Help opens over the text and Esc only closes it.
keys F1
wait_for "the help window" screen_has "Hit any key"
screen_has "Alt-N  Find Next" || fail "help text"
keys Escape
wait_for "the help window to close" screen_lacks "Hit any key"
text_row_is 1 "mat cat" || fail "the editor screen after help"

# Find "cat" from the top and replace each match with "cats": the replacement holds the find
# string, and each Alt-N goes on after it.
keys C-PPage M-f
wait_for "the find window" screen_has "String to Find"
type_text "cat"
keys Enter
wait_for "the replacement field" screen_has "ENTER Go"
type_text "cats"
keys Enter
wait_for "the find window to close" screen_lacks "String to Find"
keys M-v M-n M-v M-n M-v M-n
wait_for "the replacements" text_row_is 2 "cats"
text_row_is 0 "cats sat" || fail "first replacement"
text_row_is 1 "mat cats" || fail "second replacement"

# No match is left: Alt-N is silent, and Alt-V pastes the clipboard at the cursor.
keys M-n M-v
wait_for "a paste after the last match, at the cursor" text_row_is 2 "catscats"
screen_has "ERROR" && fail "a message after a search without match"

# Save under the same name and quit.
keys M-s
wait_for "the save dialog" screen_has "Filename"
keys Enter
wait_for "the saved file" file_is PETS.FT2 'cats sat\r\nmat cats\r\ncatscats'
wait_for "the save dialog to close" screen_lacks "Filename"
keys M-q
wait_for "the exit" screen_has "EXIT=0"
echo "clipboard_find e2e: ok"
