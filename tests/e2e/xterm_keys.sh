#!/bin/bash
# ft2edit in a stock xterm (its own defaults: Alt sets the eighth bit, no modifyOtherKeys, BkSp
# the DEL byte) under Xvfb, keys typed through the X server: Alt-R compiles and downloads to the
# virtual module (whose EEPROM file appears), Ctrl-BkSp deletes the line, Alt-S saves, Alt-Q
# leaves with the terminal's modes as they were. Skipped (exit code 77) without xterm, Xvfb and
# xdotool.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
for tool in xterm Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "xterm_keys: skipped, no $tool"; exit 77; }
done
e2e_init "$1" xterm

xvfb_pid=""
xterm_pid=""
stop_x() {
    [ -z "$xterm_pid" ] || kill "$xterm_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    e2e_cleanup
}
trap stop_x EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A display of its own: Xvfb names the first free one.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
wait_for "the X server" test -s "$work/display"
export DISPLAY=":$(cat "$work/display")"

printf 'HIGH 0\r\nLOW 0\r\nEND\r\n' > "$work/PROG.FT2"
cat > "$work/run.sh" <<RUN
cd "$work"
stty -g > modes.before
echo \$\$ > pid
FT2_COM1=module,eeprom="$work/module.eep" "$build/ft2edit" PROG /1
echo \$? > rc
stty -g > modes.after
RUN
# Nothing of the user's X resources: the X server has none, and no file is read.
env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" LANG=C.UTF-8 HOME="$work" XENVIRONMENT=/dev/null \
    xterm -geometry 80x25 -e bash "$work/run.sh" &
xterm_pid=$!

# Keys go to the window once ft2edit has its terminal in raw mode and has had the answers.
wait_for "ft2edit" test -s "$work/pid"
tty=$(readlink "/proc/$(cat "$work/pid")/fd/0")
raw() { stty -F "$tty" -a 2>/dev/null | grep -qw -- -icanon; }
wait_for "the raw terminal" raw
sleep 0.5
window=$(xdotool search --sync --pid "$xterm_pid" | head -n 1)
xdotool windowfocus --sync "$window"

xdotool key alt+r
wait_for "the download into the module's EEPROM" test -s "$work/module.eep"
sleep 0.3
xdotool key ctrl+BackSpace
xdotool key alt+s
sleep 0.3
xdotool key Return
wait_for "the saved text without its first line" cmp -s "$work/PROG.FT2" <(printf 'LOW 0\r\nEND\r\n')
xdotool key alt+q
wait_for "the exit" test -s "$work/rc"
[ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc")"
wait_for "the modes after the exit" test -s "$work/modes.after"
cmp -s "$work/modes.before" "$work/modes.after" || fail "the terminal modes changed"
echo "xterm_keys e2e: ok"
