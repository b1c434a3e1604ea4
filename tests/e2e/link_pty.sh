#!/bin/bash
# ft2edit against a module on a pseudo-terminal behind a device name, as a USB adapter is:
# - the module keeps talking after the DEBUG window is left, and the next Alt-I or Alt-R still
#   finds it;
# - between commands the device is free for another program, and taken exclusively during one;
# - unplugged between commands and during the DEBUG window, then plugged in again behind the
#   same name, the next command finds it; each failure is reported once after the exit;
# - ports the search tests and finds without the module's cable are free again right after.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "${1:?usage: link_pty.sh BUILD_DIR}" link_pty
peer_pid=""
stop_peer() {
    touch "$work/unplug" 2>/dev/null || true
    if [ -n "$peer_pid" ]; then wait "$peer_pid" 2>/dev/null || true; fi
    e2e_cleanup
}
trap stop_peer EXIT

device="$work/ttyUSB0"
plug_in() {
    rm -f "$work/unplug"
    python3 "$(dirname "$0")/pty_module.py" "$work" "$device" &
    peer_pid=$!
    wait_for "the module's device" test -L "$device"
}
unplug() {
    touch "$work/unplug"
    wait "$peer_pid" || true
    peer_pid=""
    rm -f "$device"
}

# What another program gets: "locked" when it could open and lock the device, "busy" when not.
other_program() {
    python3 - "${1:-$device}" <<'EOF'
import fcntl, os, sys
try:
    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    os.write(fd, b"a watching terminal\r")
    os.close(fd)
    print("locked")
except OSError:
    print("busy")
EOF
}
editor_holds_device() {
    ls -l /proc/"$(cat "$work/pid")"/fd | grep -qF -- "-> $(readlink -f "${1:-$device}")"
}
editor_holds_neither() { ! editor_holds_device "$device" && ! editor_holds_device "$second"; }

# start_editor PORTS ARGS: ft2edit on PROG with FT2_COMn as given, its pid in $work/pid.
start_editor() {
    rm -f "$work/rc"
    tmux kill-session -t "$session" 2>/dev/null || true
    tmux new-session -d -s "$session" -x 80 -y 25 \
        "cd $work && env -i PATH=/usr/bin:/bin TERM=xterm-256color LANG=C.UTF-8 HOME=$work \
         $1 bash -c 'echo \$\$ > pid; exec $build/ft2edit PROG $2' 2> $work/stderr; \
         echo \$? > $work/rc"
    wait_for "the loaded text" screen_has 'DEBUG "x"'
}

printf 'DEBUG "x"\r\nEND\r\n' > "$work/PROG.FT2"
plug_in
start_editor "FT2_COM1=$device" /1

# FT2_LINK_ROUNDS sets how often the chatter is left behind (3 by default).
for round in $(seq "${FT2_LINK_ROUNDS:-3}"); do
    touch "$work/chatter"
    keys M-r
    wait_for "the module's chatter in round $round" screen_has "chatter 0123456789"
    editor_holds_device || fail "the device is not open during the DEBUG window"
    [ "$(other_program)" = busy ] || fail "another program got the device during the DEBUG window"
    keys x
    wait_for "the DEBUG window to close" screen_lacks "Other Exit"
    sleep 0.5  # the module goes on talking into the closed link
    rm "$work/chatter"
    ! editor_holds_device || fail "the device is still open between commands"
    [ "$(other_program)" = locked ] || fail "another program could not take the device"
    if [ $((round % 2)) = 1 ]; then
        keys M-i
        wait_for "the module found after its chatter (round $round)" \
            screen_has "Found Hardware Version 1.0"
        keys Enter
        wait_for "the identify window to close" screen_lacks "Found Hardware"
    else
        keys M-r
        wait_for "a download after the chatter (round $round)" screen_has "Other Exit"
        screen_lacks "Hardware" || fail "the download after the chatter failed"
        keys x
        wait_for "the DEBUG window to close" screen_lacks "Other Exit"
    fi
done

# Unplugged between two commands, missing for two commands, plugged in again.
unplug
for attempt in 1 2; do
    keys M-i
    wait_for "Hardware not found while unplugged ($attempt)" screen_has "Hardware not found"
    keys Enter
    wait_for "the identify window to close" screen_lacks "Hardware not found"
done
plug_in
keys M-i
wait_for "the module found after plugging in" screen_has "Found Hardware Version 1.0"
keys Enter
wait_for "the identify window to close" screen_lacks "Found Hardware"

# Unplugged while the DEBUG window reads from it.
touch "$work/chatter"
keys M-r
wait_for "the chatter before unplugging" screen_has "chatter 0123456789"
unplug
wait_for "the lost device" screen_has "Hardware communication failed"
keys Enter
plug_in
keys M-i
wait_for "the module found after the loss" screen_has "Found Hardware Version 1.0"
keys Enter
wait_for "the identify window to close" screen_lacks "Found Hardware"

keys M-q
wait_for "the exit" test -s "$work/rc"
[ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc")"
[ "$(grep -c "^COM1 ($device): cannot open: No such file or directory$" "$work/stderr")" = 1 ] ||
    fail "the missing device is not reported once: $(cat "$work/stderr")"
[ "$(grep -c "^COM1 ($device): device lost: " "$work/stderr")" = 1 ] ||
    fail "the lost device is not reported once: $(cat "$work/stderr")"
[ "$(wc -l < "$work/stderr")" = 2 ] || fail "more on standard error: $(cat "$work/stderr")"

# The search over two ports, neither with the cable's RTS-to-DSR loop (a pseudo-terminal has
# no modem lines): no module, and both devices are given back at once.
second="$work/ttyUSB1"
python3 "$(dirname "$0")/pty_module.py" "$work" "$second" &
second_pid=$!
wait_for "the second device" test -L "$second"
start_editor "FT2_COM1=$device FT2_COM2=$second FT2_COM3= FT2_COM4=" ""
keys M-i
wait_for "no module in the search" screen_has "Hardware not found"
wait_for "both tested devices given back" editor_holds_neither
[ "$(other_program "$second")" = locked ] || fail "another program could not take COM2"
keys Enter M-q
wait_for "the exit" test -s "$work/rc"
unplug
wait "$second_pid" || true
echo "link_pty: ok"
