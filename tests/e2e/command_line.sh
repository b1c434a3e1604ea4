#!/bin/bash
# The programs as Linux commands: ft2edit given a path works in that file's directory (PROG/M is
# still a name and an option; a rescue copy is reported by the path it was started with), --help and --version on every program, a standard output that
# cannot be written is exit code 2, the README's sample diagnostic is a real one, and
# `cmake --install` puts the programs, their man pages and the vim files under the prefix.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" command-line

# ------------------------------------------------------------------ paths

mkdir -p "$work/sub dir" "$work/elsewhere"
printf 'HIGH 1\r\n' > "$work/sub dir/PROG.FT2"
e2e_shell
run "cd elsewhere; $build/ft2edit '../sub dir/prog'; echo EXIT=\$?"
wait_for "the file given by its path" text_row_is 0 "HIGH 1"
# Saved where it was found, under its own name; nothing appears where the shell is.
keys C-NPage
type_text "!"
keys M-s
wait_for "the save dialog" screen_has "Filename"
keys Enter
wait_for "the saved file" file_is "sub dir/PROG.FT2" 'HIGH 1\r\n!'
wait_for "the dialog to close" screen_lacks "Filename"
keys Escape
wait_for "the exit" screen_has "EXIT=0"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "files written where the shell is: $(ls "$work/elsewhere")"

# An absolute path followed by an option in the same argument.
run "clear; $build/ft2edit '$work/sub dir/PROG.FT2/m'; echo EXIT=\$?"
# The monochrome frame is drawn in box lines: the option /M took effect.
wait_for "the file given with an option" screen_has "│ !"
screen_has "┌──" || fail "the monochrome colours of /M"
keys Escape
wait_for "the exit" screen_has "EXIT=0"

# PROG/M without a directory stays the name PROG and the option /M.
printf 'LOW 2\r\n' > "$work/elsewhere/PROG.FT2"
run "clear; $build/ft2edit prog/m; echo EXIT=\$?"
wait_for "the name before the option" screen_has "│ LOW 2"
keys Escape
wait_for "the exit" screen_has "EXIT=0"
rm "$work/elsewhere/PROG.FT2"

# Options written together are options, valid or not: /h gives the usage text, as ever.
run "clear; $build/ft2edit /m/h; echo EXIT=\$?"
wait_for "the usage text" screen_has "EXIT=0"
screen_has "Command options: {filename{.???}} {/M} {/n}" || fail "the usage text for /m/h"

# A directory that does not exist: one line, exit code 1, the screen never taken.
run "clear; $build/ft2edit nodir/PROG.FT2 2> err; echo EXIT=\$?"
wait_for "the refusal" screen_has "EXIT=1"
[ "$(cat "$work/elsewhere/err")" = "ft2edit: cannot work in nodir: No such file or directory" ] ||
    fail "the message for a missing directory: $(cat "$work/elsewhere/err")"

# A hang-up with unsaved text: the rescue copy lies beside the file, and the report names it as
# it is seen from where ft2edit was started.
run "clear; $build/ft2edit '../sub dir/prog' 2> rescue.txt"
wait_for "the file again" text_row_is 0 "HIGH 1"
type_text "X"
wait_for "the typed X" text_row_is 0 "XHIGH 1"
tmux kill-session -t "$session"
wait_for "the rescued text" file_is "sub dir/PROG.SAV" 'XHIGH 1\r\n!'
wait_for "the report" grep -qxF "ft2edit: unsaved text written to ../sub dir/PROG.SAV" \
    "$work/elsewhere/rescue.txt"

# ------------------------------------------------------------------ --help, --version

for program in ft2edit ft2term ft2c ft2run ft2lsp ft2dap; do
    version=$("$build/$program" --version </dev/null)
    [[ "$version" =~ ^$program\ [0-9]+\.[0-9]+$ ]] || fail "$program --version: $version"
    help=$("$build/$program" --help </dev/null)
    [[ "$help" == "usage: $program"* ]] || fail "$program --help: $help"
    [[ "$help" == *"See $program(1)."* ]] || fail "$program --help names no man page"
    case $program in
        ft2edit | ft2term)
            [ "$("$build/$program" -h </dev/null)" = "$help" ] || fail "$program -h is not --help" ;;
    esac
    for option in --help --version; do
        code=0
        err=$("$build/$program" $option </dev/null 2>&1 >/dev/full) || code=$?
        [ "$code" = 2 ] || fail "$program $option >/dev/full: exit code $code"
        [ "$err" = "$program: cannot write standard output: No space left on device" ] ||
            fail "$program $option >/dev/full: $err"
    done
done

# ------------------------------------------------------------------ the README's diagnostic

# The sample in the README is what ft2c really says of the shipped example.
root=$(cd "$(dirname "$0")/../.." && pwd)
sample=$(awk '/`ft2c examples\/typo`:/ { found = 1; next }
              found && /^  ```$/ { if (inside) exit; inside = 1; next }
              inside { print substr($0, 3) }' "$root/README.md")
code=0
actual=$(cd "$root" && "$build/ft2c" -o "$work/TYPO.OBJ" examples/typo 2>&1) || code=$?
[ "$code" = 1 ] || fail "ft2c examples/typo: exit code $code"
[ -n "$sample" ] && [ "$sample" = "$actual" ] || fail "the README's sample: '$sample', ft2c: '$actual'"

# ------------------------------------------------------------------ install

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
# Every program comes with its man page, the language with ft2lang(7), the vim files for vim
# and for Neovim, and nothing else is installed.
programs=$(cd "$prefix/bin" && ls)
pages=$(cd "$prefix/share/man/man1" && ls | sed 's/\.1$//')
[ "$programs" = "$pages" ] || fail "programs ($programs) and man pages ($pages) differ"
for program in ft2c ft2edit ft2run ft2term ft2lsp ft2dap; do
    [ -x "$prefix/bin/$program" ] || fail "$program not installed"
done
for vim_dir in share/vim/vimfiles share/nvim/site; do
    for file in ftdetect/ft2.vim ftplugin/ft2.vim syntax/ft2.vim; do
        cmp -s "$prefix/$vim_dir/$file" "$root/share/vim/vimfiles/$file" ||
            fail "$vim_dir/$file not installed"
    done
done
others=$(cd "$prefix" && find . -type f ! -path './bin/*' ! -path './share/man/man1/*' \
    ! -path './share/man/man7/ft2lang.7' ! -path './share/vim/vimfiles/*' \
    ! -path './share/nvim/site/*')
[ -z "$others" ] || fail "installed besides: $others"
grep -q '^\.TH FT2LANG 7 ' "$prefix/share/man/man7/ft2lang.7" || fail "ft2lang.7 not installed"
[ "$("$prefix/bin/ft2c" --version)" = "$("$build/ft2c" --version)" ] || fail "the installed ft2c"
for page in "$prefix"/share/man/man1/*.1; do
    name=$(basename "$page" .1)
    grep -q "^\.TH ${name^^} 1 " "$page" || fail "$page: no title line for $name"
    if command -v groff >/dev/null; then
        warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
        [ -z "$warnings" ] || fail "$page: $warnings"
    fi
done

echo "command_line e2e: ok"
