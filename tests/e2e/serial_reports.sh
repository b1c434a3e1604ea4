#!/bin/bash
# What ft2edit says about its serial ports reaches the user after the exit: a mapped device
# that is missing is reported before the banner and again once the screen is given back; with
# no port mapped at all, the first of Alt-I and Alt-R that finds no module shows a hint how to
# map one on the screen's bottom row, and the hint is given once after the exit.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "${1:?usage: serial_reports.sh BUILD_DIR}" serial_reports

e2e_shell
missing="COM1 (/nonexistent/ttyUSB7): No such file or directory - the port is absent"
run "FT2_COM1=/nonexistent/ttyUSB7 FT2_COM2= FT2_COM3= FT2_COM4= $build/ft2edit; echo done=\$?"
wait_for "the editor" screen_has "F1 Help"
keys M-q
wait_for "the exit" screen_has "done=0"
# Above the banner, and again below it after the exit.
lines=$(screen | grep -nxF -e "$missing" -e "===== Ferrotinker II  [/h for help]" | cut -d: -f2-)
[ "$lines" = "$missing
===== Ferrotinker II  [/h for help]
$missing" ] || fail "missing device reported as: $lines"

hint="No port mapped: set FT2_COM1=/dev/ttyUSB0, or FT2_COM1=module (virtual module)"
run "clear; FT2_COM1= FT2_COM2= FT2_COM3= FT2_COM4= $build/ft2edit 2> err2; echo done=\$?"
wait_for "the editor" screen_has "F1 Help"
for key in M-i M-r; do
    keys "$key"
    wait_for "no module after $key" screen_has "Hardware not found"
    if [ "$key" = M-i ]; then
        [ "$(screen | sed -n 25p)" = " $hint" ] || fail "no hint on the bottom row"
    else
        screen_lacks "$hint" || fail "the hint on the screen twice"
    fi
    keys Enter
    wait_for "the window to close after $key" screen_lacks "Hardware not found"
done
keys M-q
wait_for "the exit" screen_has "done=0"
[ "$(cat "$work/err2")" = "$hint" ] || fail "no single hint: $(cat "$work/err2")"
echo "serial_reports: ok"
