#!/bin/bash
# A serial port mapped to the terminal the program runs in (/dev/tty, or the device of its
# standard input by name) is refused in one line, so the keys stay keys: ESC still ends ft2term.
# And whatever signal ends ft2term or ft2edit, the terminal has its modes back.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" own_terminal
tmux() { command tmux -L "$session" "$@"; }

e2e_shell
run "stty -g > before"
refusal() { echo "COM1 ($1): the terminal this program runs in, not a serial device - the port is absent"; }

for device in /dev/tty "\$(tty)"; do
    run "clear; FT2_COM1=$device $build/ft2term 2> err; echo \$? > rc; stty -g > after"
    wait_for "the greeting with COM1 on $device" screen_has "_BIOS_SERIALCOM [ESC] to exit ..."
    name=$(tmux display -p -t "$session" '#{pane_tty}')
    [ "$device" = /dev/tty ] && name=/dev/tty
    [ "$(cat "$work/err")" = "$(refusal "$name")" ] || fail "the refusal of $device: $(cat "$work/err")"
    type_text "abc"
    keys Escape
    wait_for "the exit by ESC with COM1 on $device" test -s "$work/after"
    [ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc") with COM1 on $device"
    cmp -s "$work/before" "$work/after" || fail "terminal modes changed with COM1 on $device"
    rm -f "$work/after"
done

# Any signal that ends the program, a hang-up, a termination or one nobody expects, gives the
# terminal back, with /dev/tty refused as the port and with a real one.
for signal in TERM HUP USR1 ALRM; do
    for program in ft2term "ft2edit PROG"; do
        run "clear; FT2_COM1=/dev/tty timeout --foreground -s $signal 1 $build/$program 2> err; stty -g > after"
        wait_for "$program ended by SIG$signal" test -s "$work/after"
        cmp -s "$work/before" "$work/after" || fail "terminal modes changed by SIG$signal in $program"
        grep -qxF "$(refusal /dev/tty)" "$work/err" || fail "the refusal in $program: $(cat "$work/err")"
        rm -f "$work/after"
    done
done
echo "own terminal e2e: ok"
