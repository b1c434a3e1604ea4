#!/bin/bash
# ft2edit and ft2term on whatever they are started on: without a terminal they say so in one
# line and end with code 1 before writing anything else; a TERM that cannot show a full screen
# is named in one line; a terminal without an alternate screen is cleared at the exit with the
# cursor on its bottom row; 8 colours show the colour scheme.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" terminal-kinds
# A tmux server of our own, so that scripts starting and ending theirs cannot take it down.
tmux() { command tmux -L "$session" "$@"; }

# expect_refusal PROGRAM LINE INPUT: run without a terminal, only LINE on standard error.
expect_refusal() {
    local rc=0
    "$1" < "$3" > "$work/out" 2> "$work/err" || rc=$?
    [ "$rc" = 1 ] || fail "$1 < $3: exit code $rc"
    [ "$(cat "$work/err")" = "$2" ] || fail "$1 < $3: said '$(cat "$work/err")'"
    [ ! -s "$work/out" ] || fail "$1 < $3: wrote to standard output"
}
echo x > "$work/x"
expect_refusal "$build/ft2edit" "ft2edit: standard input is not a terminal" /dev/null
expect_refusal "$build/ft2edit" "ft2edit: standard input is not a terminal" "$work/x"
expect_refusal "$build/ft2term" "ft2term: standard input is not a terminal" /dev/null
# A pipe in, and no controlling terminal at all.
rc=0
echo x | "$build/ft2edit" PROG > "$work/out" 2> "$work/err" || rc=$?
[ "$rc" = 1 ] && [ "$(cat "$work/err")" = "ft2edit: standard input is not a terminal" ] ||
    fail "a pipe into ft2edit"
rc=0
setsid "$build/ft2edit" < /dev/null > "$work/out" 2> "$work/err" || rc=$?
[ "$rc" = 1 ] && [ ! -s "$work/out" ] || fail "ft2edit without a controlling terminal"
[ ! -e "$work/PROG.FT2" ] || fail "a file was touched"

e2e_shell
alternate() { tmux display -p -t "$session" '#{alternate_on}'; }

# Standard output into a file, standard input the terminal.
run "$build/ft2edit > out.txt; echo EXIT=\$?"
wait_for "the refusal" screen_has "EXIT=1"
screen_has "ft2edit: standard output is not a terminal" || fail "the output refusal"
[ ! -s "$work/out.txt" ] || fail "escape codes written to the file"
run "$build/ft2term | cat; echo EXIT2=\$?"
wait_for "ft2term's refusal" screen_has "ft2term: standard output is not a terminal"

# Terminal types that cannot show the editor: one line naming TERM, code 1, the screen as it was.
hint="try TERM=xterm-256color"
for term in dumb nosuchterm ""; do
    run "clear; echo before; TERM=$term $build/ft2edit; echo EXIT=\$?"
    wait_for "the refusal for TERM=$term" screen_has "EXIT=1"
    [ "$(alternate)" = 0 ] || fail "the alternate screen for TERM=$term"
    case $term in
        dumb) line="ft2edit: TERM=dumb cannot show a full screen; $hint" ;;
        "") line="ft2edit: TERM is not set; $hint" ;;
        *) line="ft2edit: TERM=$term is not a known terminal type; $hint" ;;
    esac
    [ "$(screen | sed -n 2p)" = "$line" ] || fail "the line for TERM=$term"
    [ "$(screen | sed -n 1p)" = "before" ] || fail "the screen before, for TERM=$term"
done

# A TERM holding an escape sequence is named with it escaped: the line shows it, and it never
# reaches the terminal (here it would clear the screen).
run "clear; echo before; TERM=\$'\\e[2J' $build/ft2edit; echo EXIT=\$?"
wait_for "the refusal for an escape in TERM" screen_has "EXIT=1"
[ "$(screen | sed -n 2p)" = 'ft2edit: TERM=\033[2J is not a known terminal type; '"$hint" ] ||
    fail "the line for an escape in TERM"
[ "$(screen | sed -n 1p)" = "before" ] || fail "the screen before an escape in TERM"

# No alternate screen: the editor's screen is cleared at the exit and the shell goes on at the
# bottom row (the exit code is printed there and the prompt scrolls below it).
for term in vt100 linux; do
    run "clear; TERM=$term $build/ft2edit; echo EXIT=\$?"
    wait_for "the editor on $term" screen_has "F1 Help"
    keys M-q
    wait_for "the exit from $term" screen_has "EXIT=0"
    screen_lacks "F1 Help" || fail "the editor's screen stayed on $term"
    [ "$(screen | sed -n 24p)" = "EXIT=0" ] || fail "the shell not at the bottom on $term"
    [ -z "$(screen | sed -n 1,23p | tr -d ' \n')" ] || fail "the screen not cleared on $term"
done

# 8 colours: the colour scheme, with text cyan on blue (13h), the title's bright blue (79h) as
# bold blue on white, and the cursor blue on cyan (31h).
printf 'HIGH 1\r\n' > "$work/PROG.FT2"
run "clear; TERM=xterm $build/ft2edit PROG"
wait_for "the editor in 8 colours" screen_has "HIGH 1"
colours() { tmux capture-pane -e -p -t "$session"; }
[ "$(cell_colours 4 4)" = "36 44" ] || fail "the text colours"
[ "$(cell_colours 4 3)" = "34 46" ] || fail "the cursor colours"
title=$(colours | sed -n 2p)
before_title=${title%%Ferrotinker*}
[[ "$before_title" == *$'\e[1m'* && "$before_title" == *$'\e[34m' &&
    "$before_title" != *$'\e[0m'* ]] || fail "the title's bright blue as bold"
keys M-q
wait_for "the shell after 8 colours" screen_lacks "F1 Help"
echo "terminal kinds e2e: ok"
