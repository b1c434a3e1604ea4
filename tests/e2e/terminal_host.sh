#!/bin/bash
# ft2edit on real terminals in tmux: code-page glyphs and colours, modified keys, a resize down to
# one cell and back, the monochrome and ASCII rendering, and the terminal modes given back.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" terminal-host

# Bytes 82h B3h C4h DBh E0h and their glyphs.
printf 'A\202\263\304\333\340Z\r\n' > "$work/GLYPHS.FT2"
colours() { tmux capture-pane -e -p -t "$session"; }

e2e_shell
run "stty -g > modes.before; TERM=screen-256color $build/ft2edit glyphs; stty -g > modes.after; cmp -s modes.before modes.after && echo MODES-SAME"
wait_for "the glyphs" screen_has "Aé│─█αZ"

# Editor text is cyan on blue (13h); Shift+Right selects, shown bright blue on bright cyan (B9h).
colours | grep -qF $'\e[36m\e[44m' || fail "the text colours"
keys S-Right S-Right
wait_for "the selection colours" eval "colours | grep -qF $'\e[94m\e[106m'"

# Down to a single cell and back: the screen comes back whole.
tmux resize-window -t "$session" -x 1 -y 1
sleep 0.3
tmux resize-window -t "$session" -x 80 -y 25
wait_for "the redrawn screen" screen_has "F1 Help"
screen_has "Aé│─█αZ" || fail "the text after the resize"

keys M-q
wait_for "the terminal modes given back" screen_has "MODES-SAME"

# No colours and no UTF-8: a monochrome screen of ASCII stand-ins.
run "clear; LANG=C TERM=vt100 $build/ft2edit glyphs"
wait_for "the ASCII stand-ins" screen_has "Ae|-#aZ"
screen_has "+------" || fail "the single-line frame"
keys M-q
wait_for "the shell again" screen_lacks "F1 Help"
