#!/usr/bin/env python3
"""A module on a pseudo-terminal for the end-to-end tests of the serial link.

pty_module.py WORK NAME: makes a pseudo-terminal, puts NAME (a symbolic link) in front of it and
plays the module on it: every byte echoed, the handshake answered with version 1.0, each
18-byte record answered with 00h. After the end byte of a download it sends chatter lines for
as long as WORK/chatter exists, about as fast as the 9600-baud line carries them. It holds the
other side of the terminal open itself, as an adapter's driver keeps its buffers, so that what
it sends while ft2edit has the device closed waits there. WORK/unplug makes it go away as an
unplugged adapter does: the pseudo-terminal is closed and the process ends.
"""
import os
import select
import sys
import time
import tty

work, name = sys.argv[1], sys.argv[2]
master, slave = os.openpty()
tty.setraw(slave)
os.set_blocking(master, False)
temporary = name + ".new"
os.symlink(os.ttyname(slave), temporary)
os.rename(temporary, name)

HANDSHAKE = {0x46: 0xB9, 0x54: 0xAB, 0x32: 0xCD}
CHATTER = b"chatter 0123456789\r"
state = "idle"
record = []
expected = 0x46


def send(data):
    try:
        os.write(master, bytes(data))
    except BlockingIOError:
        pass  # the buffer is full: the line drops what it cannot carry


def answer(byte):
    global state, record, expected
    reply = []
    if state == "record":
        record.append(byte)
        if len(record) == 18:
            reply = [0x00]
            state = "command"
    elif byte == 0x46 and state != "handshake":
        # The attention reset it; the first identification byte starts a handshake.
        state, expected, reply = "handshake", 0x54, [0xB9]
    elif state == "handshake":
        if byte == expected and byte in HANDSHAKE:
            reply = [HANDSHAKE[byte]]
            expected = {0x54: 0x32, 0x32: 0x00}[byte]
        elif byte == 0x00 and expected == 0x00:
            reply, state = [0x10], "command"
        else:
            state = "idle"
    elif state == "command":
        if byte == 0x40:
            state = "idle"
        elif byte == 0x00:
            state = "running"
        elif byte >= 0x80:
            state, record = "record", [byte]
    send([byte] + reply)


next_chatter = 0.0
# The test's directory going away ends it too.
while os.path.isdir(work) and not os.path.exists(os.path.join(work, "unplug")):
    readable, _, _ = select.select([master], [], [], 0.01)
    if readable:
        try:
            data = os.read(master, 256)
        except BlockingIOError:
            data = b""
        for byte in data:
            answer(byte)
    now = time.monotonic()
    if state == "running" and now >= next_chatter and os.path.exists(os.path.join(work, "chatter")):
        send(CHATTER)
        next_chatter = now + len(CHATTER) / 960
os.close(master)
os.close(slave)
