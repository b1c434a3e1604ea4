#!/bin/bash
# Unsaved changes in ft2edit, as a user meets them in tmux: Alt-L on a changed text asks "Save
# first?" (Esc stays, N loads, Y saves and then loads); a pipe typed as a name is refused at once;
# a termination writes the text to a rescue file named after the file being edited and leaves
# nothing else behind.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" unsaved

printf 'alpha\r\n' > "$work/ALPHA.FT2"
printf 'beta\r\n' > "$work/BETA.FT2"
mkfifo "$work/PIPE.FT2"

e2e_shell
run "bash -c 'echo \$\$ > pid; exec $build/ft2edit ALPHA'; echo EXIT=\$?"
wait_for "the editor" text_row_is 0 "alpha"

type_text "1"
keys M-l
wait_for "the question" screen_has "Save first?   Yes/No"
screen_has "ESC Cancel      Load" || fail "the key line of the question"
keys Escape
wait_for "the text again" screen_lacks "Save first?"
text_row_is 0 "1alpha" || fail "Esc changed the text"

# N: the list, the other file loaded, the changed text dropped as asked.
keys M-l
wait_for "the question" screen_has "Save first?"
type_text "n"
wait_for "the file list" screen_has "ALPHA    FT2 │ BETA     FT2"
keys Right Enter
wait_for "the other file" text_row_is 0 "beta"
file_is ALPHA.FT2 'alpha\r\n' || fail "ALPHA.FT2 was written"

# Y: the Save dialog under the current name, then the list.
type_text "2"
keys M-l
wait_for "the question" screen_has "Save first?"
type_text "y"
wait_for "the save dialog" screen_has "BETA.FT2"
keys Enter
wait_for "the saved file" file_is BETA.FT2 '2beta\r\n'
wait_for "the file list after the save" screen_has "ALPHA    FT2 │ BETA     FT2"
keys Left Enter
wait_for "the first file" text_row_is 0 "alpha"

# A pipe typed as the name: refused at once, the editor still answers.
type_text "3"
keys M-l
wait_for "the question" screen_has "Save first?"
type_text "n"
wait_for "the file list" screen_has "ENTER Go   ESC Other"
keys Escape
wait_for "the load dialog" screen_has "Filename"
type_text "PIPE"
keys Enter
wait_for "the refusal" screen_has "ERROR ♦ Access denied"
keys Space
wait_for "the editor again" screen_lacks "Access denied"
text_row_is 0 "3alpha" || fail "the text after the refused load"

# Terminated: the rescue file is named after the text being edited, not after PIPE.
kill -TERM "$(cat "$work/pid")"
wait_for "the exit" screen_has "EXIT=143"
screen_has "unsaved text written to ALPHA.SAV" || fail "the rescue report"
file_is ALPHA.SAV '3alpha\r\n' || fail "the rescue file"
left=$(cd "$work" && ls | grep -v -x -e ALPHA.FT2 -e BETA.FT2 -e PIPE.FT2 -e ALPHA.SAV -e pid || true)
[ -z "$left" ] || fail "files left behind: $left"

echo "editor_unsaved e2e: ok"
