// Terminal keys turned into the keys of the PC keyboard: libtermkey splits the bytes a terminal
// sends into keys, and each key becomes the (character, scan code, shift flags) that the BIOS
// keyboard service would give for it.
#pragma once

#include <termkey.h>

#include <cstdint>

#include "host/display_host.h"

namespace vpc {

// The BIOS key for one decoded terminal key; false when the PC keyboard has no such key (mouse
// reports, unknown sequences, characters outside the character set, unusual combinations).
bool decode_terminal_key(const TermKeyKey& key, BiosKey& bios);

// Takes keys out of a libtermkey instance that is fed with termkey_push_bytes.
struct KeyReader {
    TermKey* termkey = nullptr;
    uint64_t escape_wait_ns = 50'000'000;
    bool partial = false;  // the buffer ends in an incomplete sequence (a lone Esc)
    uint64_t partial_since_ns = 0;
    bool input_ended = false;  // the descriptor reached its end (or failed): nothing more comes
    // Where the bytes pushed so far have left the terminal's stream (see push_terminal_bytes).
    uint8_t stream_state = 0;
    int utf8_continuations = 0;  // continuation bytes still due in a UTF-8 character
    int parameter_digits = 0;    // of the parameter a control sequence is in
};

// Gives the reader bytes from the terminal (at most termkey_get_buffer_remaining of them).
// A control sequence with anything but digits, ':' and ';' before its final byte, or with a
// number longer than any key has, is no key, and the library crashes or makes up keys on some of
// them: such a sequence is cut short into an unknown one and its rest dropped.
void push_terminal_bytes(KeyReader& reader, const char* bytes, std::size_t count);

// The next key the reader holds. An incomplete sequence waits escape_wait_ns for the rest of
// its bytes and then comes out as it stands, so that Esc typed alone is Esc, and Esc followed
// at once by a letter is Alt+letter. Returns false when no key is ready; retry_at_ns is then
// the time at which a waiting sequence will be given up, or 0 when nothing waits.
bool read_terminal_key(KeyReader& reader, uint64_t now_ns, BiosKey& key, uint64_t& retry_at_ns);

// read_terminal_key, reading what has arrived on the descriptor (without blocking) when the
// reader holds no complete key. A key that waited for its time-out comes out before bytes that
// arrived later are looked at. Reaching the end of the input sets input_ended, so that the host
// stops waiting on a descriptor that would always be ready.
bool next_terminal_key(KeyReader& reader, int fd, uint64_t now_ns, BiosKey& key,
                       uint64_t& retry_at_ns);

}  // namespace vpc
