#!/bin/bash
# ft2term ends by itself when its input ends: on a pseudo-terminal whose other side closes (no
# controlling terminal, so no hang-up signal comes), with the virtual module on COM1, it sends
# what was typed before, then exits with code 0 instead of waiting forever.
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
FT2_COM1=module python3 - "$build/ft2term" <<'PY'
import os, select, subprocess, sys, time
master, slave = os.openpty()
program = subprocess.Popen([sys.argv[1]], stdin=slave, stdout=slave, stderr=slave)
os.close(slave)
seen = b""
deadline = time.time() + 10
def read_until(text):
    global seen
    while text not in seen:
        if time.time() > deadline:
            sys.exit("FAIL: waiting for %r, got %r" % (text, seen))
        if select.select([master], [], [], 0.5)[0]:
            seen += os.read(master, 256)
read_until(b"_BIOS_SERIALCOM [ESC] to exit ...")
os.write(master, b"typed")
read_until(b"typed")  # the module's echo
os.close(master)
try:
    code = program.wait(timeout=5)
except subprocess.TimeoutExpired:
    program.kill()
    sys.exit("FAIL: ft2term went on after the end of its input")
if code != 0:
    sys.exit("FAIL: exit code %d" % code)
PY
echo "ft2term_eof e2e: ok"
