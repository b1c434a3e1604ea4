# Helpers for the end-to-end scripts: a program in a tmux pane, driven and read as a user would.
# Source it after setting nothing; call e2e_init with the build directory first.

# e2e_init BUILD_DIR NAME: sets $build, $work (a fresh directory) and $session; cleans up at exit.
e2e_init() {
    build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
    work=$(mktemp -d)
    session="ft2-e2e-$2-$$"
    trap e2e_cleanup EXIT
}

e2e_cleanup() {
    tmux kill-session -t "$session" 2>/dev/null || true
    rm -rf "$work"
}

fail() {
    echo "FAIL: $*" >&2
    echo "--- screen:" >&2
    tmux capture-pane -p -t "$session" >&2 || true
    exit 1
}

# e2e_shell: an 80 x 25 pane with a plain shell in $work, in a clean environment.
e2e_shell() {
    tmux new-session -d -s "$session" -x 80 -y 25 \
        "cd $work && env -i PATH=/usr/bin:/bin TERM=xterm-256color LANG=C.UTF-8 HOME=$work PS1='$ ' bash --norc --noprofile"
    wait_for "the shell prompt" screen_has '$'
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

screen() { tmux capture-pane -p -t "$session"; }
# cell_colours ROW COLUMN: the colours tmux shows the cell at that row and column (from 1) in, as
# "FOREGROUND BACKGROUND" in SGR numbers (39 and 49 for the terminal's own). tmux writes a
# colour only where it changes, from the first row on.
cell_colours() {
    tmux capture-pane -e -p -t "$session" | python3 -c '
import re, sys
row, column = int(sys.argv[1]), int(sys.argv[2])
fg, bg, r, at = 39, 49, 1, 0  # tmux carries the colours on from the row before
for escape, char in re.findall(r"\x1b\[([0-9;]*)m|(.)", sys.stdin.read(), re.S):
    if not char:
        codes = [int(c) if c else 0 for c in escape.split(";")]
        while codes:
            c = codes.pop(0)
            if c == 0: fg, bg = 39, 49
            elif 30 <= c <= 37 or 90 <= c <= 97 or c == 39: fg = c
            elif 40 <= c <= 47 or 100 <= c <= 107 or c == 49: bg = c
            elif c in (38, 48) and codes[:1] == [5]:
                value = "%d;5;%d" % (c, codes[1]); codes = codes[2:]
                if c == 38: fg = value
                else: bg = value
        continue
    if char == "\n":
        r, at = r + 1, 0
        continue
    at += 1
    if r == row and at == column:
        print(fg, bg)
        break
' "$1" "$2"
}
screen_has() { screen | grep -qF -- "$1"; }
screen_lacks() { ! screen_has "$1"; }
# Text row r of the editor (screen row r + 3), without the frame and mark columns.
text_row() { screen | sed -n "$(($1 + 4))p" | cut -c3-78 | sed 's/ *$//'; }
text_row_is() { [ "$(text_row "$1")" = "$2" ]; }
keys() { tmux send-keys -t "$session" "$@"; }
type_text() { tmux send-keys -t "$session" -l "$1"; }
# A command line typed into the shell.
run() {
    type_text "$1"
    keys Enter
}
# file_is NAME BYTES (printf format): the file holds exactly these bytes.
file_is() { [ -f "$work/$1" ] && cmp -s "$work/$1" <(printf "$2"); }
