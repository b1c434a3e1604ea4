#!/bin/bash
# A bracketed paste of 140 lines into ft2edit in tmux: it is inserted whole as text (bytes that
# would be Alt-Q, Ctrl-Z and Ctrl-Left when typed run nothing), one Ctrl-Z takes it all back and
# Ctrl-Y brings it again; saved, its lines end as the new file's do (CR LF). Then ft2edit on an
# LF file keeps LF, a line typed in one burst of more keys than the keyboard buffer holds (a
# paste the terminal sends as typing) comes whole, and a save over the file another program has
# changed asks first.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" paste

# Line 70 carries Esc q (Alt-Q), line 71 Ctrl-Z, line 72 the sequence of Ctrl-Left.
pasted="$work/pasted"
: > "$pasted"
for i in $(seq 140); do
    case $i in
        70) printf 'DEBUG "line %d"\033q\n' "$i" ;;
        71) printf 'DEBUG "line %d"\032\n' "$i" ;;
        72) printf 'DEBUG "line %d"\033[1;5D\n' "$i" ;;
        *) printf 'DEBUG "line %d"\n' "$i" ;;
    esac >> "$pasted"
done
expected="$work/expected"
{
    printf 'first\r\n'
    for i in $(seq 140); do
        case $i in
            70) printf 'DEBUG "line %d"q\r\n' "$i" ;;
            72) printf 'DEBUG "line %d"[1;5D\r\n' "$i" ;;
            *) printf 'DEBUG "line %d"\r\n' "$i" ;;
        esac
    done
} > "$expected"

e2e_shell
run "$build/ft2edit PASTE; echo EXIT=\$?"
wait_for "the file-not-found message" screen_has "File not found"
keys Space
wait_for "the message to close" screen_lacks "File not found"
type_text "first"
keys Enter
wait_for "the typed line" text_row_is 0 "first"

tmux load-buffer -b lines "$pasted"
tmux paste-buffer -p -b lines -t "$session"
wait_for "the last pasted line" screen_has 'DEBUG "line 140"'
screen_lacks "Save first?" || fail "a pasted Esc q ran Alt-Q"
keys M-s
wait_for "the save dialog" screen_has "Filename"
keys Enter
wait_for "the saved paste" cmp -s "$work/PASTE.FT2" "$expected"

# One undo step takes the whole paste back; one redo makes it again.
keys C-z
wait_for "no pasted line left" screen_lacks "DEBUG"
keys C-PPage
wait_for "the text before the paste" text_row_is 0 "first"
text_row_is 1 "" || fail "more than the paste undone"
keys C-y
wait_for "the paste again" screen_has 'DEBUG "line 140"'
# Three steps in all: the paste, the line break and the typed word.
keys C-z C-z C-z
wait_for "the typed word undone too" screen_lacks "first"
keys M-q
wait_for "the question" screen_has "Save first?"
keys n
wait_for "the exit" screen_has "EXIT=0"

# An LF file stays LF; a save over the file changed since it was loaded asks first.
printf 'HIGH 0\nLOW 0\n' > "$work/LF.FT2"
run "clear; $build/ft2edit LF; echo EXIT=\$?"
wait_for "the LF file" text_row_is 1 "LOW 0"
keys C-NPage
burst='DEBUG "more keys at once than the keyboard buffer holds"'
type_text "$burst"
wait_for "the whole burst" text_row_is 2 "$burst"
printf 'HIGH 1\n' > "$work/LF.FT2"
keys M-s
wait_for "the save dialog" screen_has "Filename"
keys Enter
wait_for "the question" screen_has "File changed on disk. Overwrite?"
keys n
wait_for "the question closed" screen_lacks "Overwrite?"
file_is LF.FT2 'HIGH 1\n' || fail "the other program's file overwritten"
keys M-s
wait_for "the save dialog" screen_has "Filename"
keys Enter
wait_for "the question" screen_has "File changed on disk. Overwrite?"
keys y
wait_for "the saved file" file_is LF.FT2 "HIGH 0\nLOW 0\n$burst"
keys M-q
wait_for "the exit" screen_has "EXIT=0"
echo "paste e2e: ok"
