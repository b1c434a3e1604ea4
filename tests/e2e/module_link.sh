#!/bin/bash
# ft2edit in tmux with the virtual module on COM1 (forced with /1): Alt-I reports the module's
# hardware version; Alt-R shows the progress window during the download and then the DEBUG
# window with the module's output; a key leaves it; Alt-Q ends the program.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "${1:?usage: module_link.sh BUILD_DIR}" module

# Enough DATA for a download of 100 records (about four seconds at 9600 baud), and a DEBUG
# statement so that the DEBUG window opens after it.
{
    for _ in $(seq 100); do printf 'DATA 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\r\n'; done
    printf 'DEBUG "x"\r\nEND\r\n'
} > "$work/PROG.FT2"
printf 'Hello from the module\rSecond line' > "$work/output.txt"

tmux new-session -d -s "$session" -x 80 -y 25 \
    "cd $work && env -i PATH=/usr/bin:/bin TERM=xterm-256color LANG=C.UTF-8 HOME=$work \
     FT2_COM1=module,output=$work/output.txt $build/ft2edit PROG /1; echo \$? > $work/rc"
wait_for "the loaded text" screen_has "DATA 1,2,3"

keys M-i
wait_for "the identify window" screen_has "Found Hardware Version 1.0"
screen_has "Identify" || fail "identify title"
keys Enter
wait_for "the identify window to close" screen_lacks "Found Hardware Version"

keys M-r
wait_for "the progress window" screen_has "Downloading..."
wait_for "the DEBUG window" screen_has "Hello from the module"
# The second line is still on its way when the first one shows.
wait_for "the second line of output" screen_has "Second line"
screen_has "SPACE Pause   Other Exit   DEBUG" || fail "DEBUG key line"
keys Space
wait_for "the paused key line" screen_has "SPACE Resume"
keys x
wait_for "the DEBUG window to close" screen_lacks "Other Exit"
screen_has "DATA 1,2,3" || fail "the editor after the DEBUG window"

keys M-q
wait_for "the exit" test -f "$work/rc"
[ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc")"
echo "module_link: ok"
