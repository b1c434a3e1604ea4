// Arbitrary bytes from a terminal, as several terminal types would send them, through the key
// decoder of the terminal hosts. Nothing may crash or hang, every byte must be taken in, and
// every key that comes out must be one a PC keyboard can give (or the virtual PC's paste).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host/key_decoder.h"
#include "tests/host/pc_keyboard_keys.h"

namespace {

const char* const TERMINALS[] = {"xterm-256color", "screen-256color", "tmux-256color", "xterm",
                                 "vt100",          "linux",           "rxvt-unicode",  "dumb"};

constexpr uint64_t ESCAPE_WAIT_NS = 50'000'000;

void check(const vpc::BiosKey& key) {
    if (const char* fault = pc_keyboard::fault_of(key)) {
        std::fprintf(stderr, "key %02X/%02X flags %02X: %s\n", key.ch, key.scan, key.shift_flags,
                     fault);
        std::abort();
    }
}

// Takes every key out, giving up on a waiting sequence only once `now` has passed its wait;
// returns when the rest of a waiting sequence is given up, or 0.
uint64_t drain(vpc::KeyReader& reader, uint64_t now) {
    vpc::BiosKey key{};
    uint64_t retry = 0;
    while (vpc::read_terminal_key(reader, now, key, retry)) {
        check(key);
        if (key.ch == 0x00 && key.scan == vpc::BIOS_SCAN_PASTE) vpc::take_paste(reader);
    }
    return retry;
}

}  // namespace

// The first byte chooses the terminal type, its encoding and how the bytes are split into
// reads; the rest are the bytes the terminal sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t setup = data[0];
    const char* term = TERMINALS[setup & 0x07];
    const int encoding = (setup & 0x80) ? TERMKEY_FLAG_RAW : TERMKEY_FLAG_UTF8;
    const std::size_t piece = ((setup >> 3) & 0x0F) + 1;
    vpc::KeyReader reader;
    reader.termkey = termkey_new_abstract(term, encoding | TERMKEY_FLAG_CONVERTKP);
    if (!reader.termkey) return 0;
    // As the host leaves it after a terminal that reports Ctrl with letters as sequences.
    reader.ctrl_letters_reported = (setup & 0x08) != 0;

    uint64_t now = 0;
    std::size_t at = 1;
    for (int read = 0; at < size; ++read) {
        std::size_t length = size - at < piece ? size - at : piece;
        const std::size_t room = vpc::terminal_bytes_room(reader);
        if (length > room) length = room;
        if (length == 0) {
            // A full buffer makes room as waits pass: each wait given up takes a byte at least.
            const std::size_t free_before = termkey_get_buffer_remaining(reader.termkey);
            now += ESCAPE_WAIT_NS;
            drain(reader, now);
            if (termkey_get_buffer_remaining(reader.termkey) <= free_before) std::abort();
            continue;
        }
        vpc::push_terminal_bytes(reader, reinterpret_cast<const char*>(data + at), length);
        at += length;
        // Every other read comes after a pause longer than the escape wait.
        if (read % 2 == 1) now += ESCAPE_WAIT_NS;
        drain(reader, now);
    }
    // Once the terminal falls silent, whatever waits comes out as it stands: each wait given
    // up takes at least one byte.
    const std::size_t capacity = termkey_get_buffer_size(reader.termkey);
    for (std::size_t round = 0; round <= capacity; ++round) {
        const uint64_t retry = drain(reader, now);
        if (retry == 0) break;
        now = retry;
    }
    if (termkey_get_buffer_remaining(reader.termkey) != capacity) {
        std::fprintf(stderr, "bytes left in the decoder after the terminal fell silent\n");
        std::abort();
    }
    termkey_destroy(reader.termkey);
    return 0;
}
