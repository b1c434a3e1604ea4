#!/bin/bash
# ft2edit in tmux: select with Shift+arrows, copy and paste, find and replace with Alt-F, Alt-N
# and Alt-V, open and close the help window, save, quit; then the file on disk is checked.
set -euo pipefail

build=$(cd "${1:?usage: clipboard_find.sh BUILD_DIR}" && pwd)
ft2edit="$build/ft2edit"
work=$(mktemp -d)
session="ft2edit-clip-e2e-$$"
# A tmux server of our own, so that other scripts starting and ending theirs cannot take it down.
tm() { tmux -L "$session" "$@"; }

cleanup() {
    tm kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "--- screen:" >&2
    tm capture-pane -p -t "$session" >&2 || true
    exit 1
}

# Waits up to 10 s for a command to succeed.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 100); do
        if "$@"; then return 0; fi
        sleep 0.1
    done
    fail "timed out waiting for $what"
}

screen_has() { tm capture-pane -p -t "$session" | grep -qF -- "$1"; }
screen_lacks() { ! screen_has "$1"; }
# Text row r of the editor (screen row r + 3), without the frame columns.
text_row_is() { [ "$(tm capture-pane -p -t "$session" | sed -n "$(($1 + 4))p" | cut -c3- | sed 's/ *$//')" = "$2" ]; }
keys() { tm send-keys -t "$session" "$@"; }
type_text() { tm send-keys -t "$session" -l "$1"; }

printf 'cat sat\r\nmat cat\r\n' > "$work/PETS.FT2"

tm new-session -d -s "$session" -x 80 -y 25 \
    "cd $work && env -i PATH=/usr/bin:/bin TERM=xterm-256color LANG=C.UTF-8 HOME=$work $ft2edit pets; echo \$? > $work/rc"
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
screen_has "mat cat" || fail "the editor screen after help"

# Find "cat" from the top and replace each match with "dog" (a replacement that holds no
# match, then one that does: "cats" must not be found again).
keys C-PPage M-f
wait_for "the find window" screen_has "String to Find"
type_text "cat"
keys Enter
wait_for "the replacement field" screen_has "ENTER Go"
type_text "cats"
keys Enter
wait_for "the find window to close" screen_lacks "String to Find"
keys M-v M-n M-v M-n M-v M-n
wait_for "the replacements" text_row_is 1 "mat cats"
text_row_is 0 "cats sat" || fail "first replacement"
text_row_is 2 "cats" || fail "third replacement"

# A search with no match stays silent and leaves the text alone.
# The clipboard still holds "cats", so Alt-V then pastes at the cursor.
keys M-n M-v
wait_for "a paste after the last match, at the cursor" text_row_is 2 "catscats"
screen_has "ERROR" && fail "a message after a search without match"

# Save under the same name and quit.
keys M-s
wait_for "the save dialog" screen_has "Filename"
keys Enter
wait_for "the save dialog to close" screen_lacks "Filename"
keys M-q
wait_for "the exit" test -s "$work/rc"
[ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc")"
printf 'cats sat\r\nmat cats\r\ncatscats' > "$work/expected"
cmp -s "$work/expected" "$work/PETS.FT2" || fail "saved file: $(od -c "$work/PETS.FT2")"
echo "clipboard_find e2e: ok"
