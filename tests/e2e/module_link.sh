#!/bin/bash
# ft2edit in tmux with the virtual module on COM1 (forced with /1), on examples/COUNTER.FT2:
# Alt-I reports the module's hardware version; Alt-R shows the progress window during the
# download and then the DEBUG window, where the program's counting appears at its own pace (a
# PAUSE 250 in each pass); SPACE pauses the window, a key leaves it; Alt-Q ends the program.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "${1:?usage: module_link.sh BUILD_DIR}" module
cp "$FT2_SOURCE_DIR/examples/COUNTER.FT2" "$work/"
# A line of the DEBUG window: the count at the end of the row (the source's
# "FOR Counter = 1 TO 10" has a word after it).
count_shown() { screen | grep -qE "Counter = $1\$"; }

tmux new-session -d -s "$session" -x 80 -y 25 \
    "cd $work && env -i PATH=/usr/bin:/bin TERM=xterm-256color LANG=C.UTF-8 HOME=$work \
     FT2_COM1=module $build/ft2edit COUNTER /1; echo \$? > $work/rc"
wait_for "the loaded text" screen_has "FOR Counter = 1 TO 10"

keys M-i
wait_for "the identify window" screen_has "Found Hardware Version 1.0"
screen_has "Identify" || fail "identify title"
keys Enter
wait_for "the identify window to close" screen_lacks "Found Hardware Version"

keys M-r
wait_for "the progress window" screen_has "Downloading..."
wait_for "the first count" count_shown 1
first=$(date +%s%N)
shown=$(screen | grep -cE "Counter = [0-9]+\$")
[ "$shown" -le 3 ] || fail "$shown counts at once: faster than the program's PAUSE 250"
screen_has "SPACE Pause   Other Exit   DEBUG" || fail "DEBUG key line"
wait_for "the ninth count" count_shown 9
ninth=$(date +%s%N)
# From the last count on the screen at the first look to the ninth: passes of about 264 ms each.
# The screen is looked at every 100 ms, and a loaded machine may look late, never early.
elapsed_ms=$(((ninth - first) / 1000000))
least_ms=$(((9 - shown) * 264 - 300))
[ "$elapsed_ms" -ge "$least_ms" ] && [ "$elapsed_ms" -le 4000 ] ||
    fail "$((9 - shown)) passes took $elapsed_ms ms, not about $(((9 - shown) * 264))"
wait_for "the sum" screen_has "Sum: 55"
# The lines stand one below the other in the window.
rows=$(screen | grep -cE "Counter = [0-9]+\$")
[ "$rows" -eq 10 ] || fail "$rows lines of counting, not 10"

keys Space
wait_for "the paused key line" screen_has "SPACE Resume"
keys x
wait_for "the DEBUG window to close" screen_lacks "Other Exit"
screen_has "FOR Counter = 1 TO 10" || fail "the editor after the DEBUG window"

keys M-q
wait_for "the exit" test -f "$work/rc"
[ "$(cat "$work/rc")" = 0 ] || fail "exit code $(cat "$work/rc")"
echo "module_link: ok"
