#!/usr/bin/env bash
# The programs without a terminal of their own need none of the terminal libraries: ft2c and
# ft2run start as often as a compiler does, and loading those libraries would be most of their
# start. A program linked statically needs no library at all.
# usage: check_program_libraries.sh BUILD_DIR
set -euo pipefail
build=$1
status=0
for program in ft2c ft2run ft2lsp ft2dap; do
    needed=$(readelf -d "$build/$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    if grep -qE '^lib(tinfo|ncurses|termkey|unibilium)' <<<"$needed"; then
        echo "$program needs a terminal library:" $needed
        status=1
    fi
done
exit $status
