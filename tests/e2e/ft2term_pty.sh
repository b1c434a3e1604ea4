#!/bin/bash
# ft2term in tmux against a pseudo-terminal peer on COM1: typed keys reach the peer (Enter as
# CR LF, F1 as 00h 3Bh), the peer's text shows in the terminal, ESC gives the shell back with
# exit code 0 and the terminal modes as they were.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
e2e_init "$1" ft2term
peer_pid=""
stop_peer() {
    if [ -n "$peer_pid" ]; then kill "$peer_pid" 2>/dev/null || true; fi
    e2e_cleanup
}
trap stop_peer EXIT

received_hex() { od -An -tx1 -v "$work/received" | tr -s ' \n' ' '; }
peer_got() { received_hex | grep -qF -- "$1"; }

# The peer holds both sides of a pseudo-terminal, logs every byte that reaches it and answers
# once when it has seen "go".
python3 - "$work" <<'EOF' &
import os, sys, tty
work = sys.argv[1]
master, slave = os.openpty()
tty.setraw(slave)
with open(work + "/pty.tmp", "w") as f:
    f.write(os.ttyname(slave))
os.rename(work + "/pty.tmp", work + "/pty")
seen = b""
answered = False
with open(work + "/received", "ab", buffering=0) as log:
    while True:
        data = os.read(master, 256)
        log.write(data)
        seen += data
        if not answered and b"go" in seen:
            os.write(master, b"hello from peer\r\n")
            answered = True
EOF
peer_pid=$!
wait_for "the peer's pseudo-terminal" test -s "$work/pty"
touch "$work/received"
pty=$(cat "$work/pty")

e2e_shell
run "clear; stty -g > before; FT2_COM1=$pty $build/ft2term; echo \$? > rc; stty -g > after"
wait_for "the greeting" screen_has "_BIOS_SERIALCOM [ESC] to exit ..."

type_text "go"
wait_for "typed text at the peer" peer_got "67 6f"
wait_for "the peer's text on the screen" screen_has "hello from peer"
screen_lacks "go" || fail "typed text was echoed"

keys Enter
wait_for "Enter as CR LF" peer_got "67 6f 0d 0a"
keys F1
wait_for "F1 as 00h 3Bh" peer_got "0d 0a 00 3b"

keys Escape
wait_for "the exit" test -s "$work/after"
[ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc")"
cmp -s "$work/before" "$work/after" || fail "terminal modes changed: $(cat "$work/before") / $(cat "$work/after")"
sleep 0.2
! peer_got "1b" || fail "ESC was sent to the port"
[ "$(received_hex)" = " 67 6f 0d 0a 00 3b " ] || fail "unexpected bytes at the peer"
echo "ft2term e2e: ok"
