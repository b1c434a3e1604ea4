// Terminal keys turned into the keys of the PC keyboard: libtermkey splits the bytes a terminal
// sends into keys, and each key becomes the (character, scan code, shift flags) that the BIOS
// keyboard service would give for it. Before the library sees them, the bytes pass a state
// machine of our own that takes out what is no key: the terminal's answers to the host's
// queries, the text of a bracketed paste, and control sequences that would upset the library.
#pragma once

#include <termkey.h>

#include <cstdint>
#include <deque>
#include <string>

#include "host/display_host.h"

namespace vpc {

// The BIOS key for one decoded terminal key; false when the PC keyboard has no such key (mouse
// reports, unknown sequences, characters outside the character set, unusual combinations).
bool decode_terminal_key(const TermKeyKey& key, BiosKey& bios);

// What the terminal answered to the host's queries at the take-over; -1 while no answer came.
struct TerminalAnswers {
    int keyboard_flags = -1;     // CSI ? flags u: the progressive keyboard protocol is there
    int modify_other_keys = -1;  // CSI > 4 ; level m: xterm's modifyOtherKeys level
    // DECRPM (CSI ? mode ; state $ y) of meta-sends-escape (1036) and bracketed paste (2004):
    // 0 not recognised, 1 set, 2 reset, 3 permanently set, 4 permanently reset.
    int meta_sends_escape = -1;
    int bracketed_paste = -1;
    bool device_attributes = false;  // CSI ? ... c: every answer before it has come
    int conformance = -1;            // its first number, the terminal's class (1 a VT100)
};

// A bracketed paste as the terminal sent it, between its start and end markers.
struct PastedBytes {
    std::string bytes;
    bool too_large = false;  // more than PASTE_BYTES_MAX came; the rest was not kept
};
// Far more than any text the programs can take (a full text of three-byte glyphs, or of line
// ends sent as two bytes), so that a paste is never cut short that could have fitted.
constexpr std::size_t PASTE_BYTES_MAX = 4 * 65536;

constexpr std::size_t REPORT_BYTES_MAX = 32;

// The size the hosts give the library's buffer, and the most bytes they read at once: a paste
// comes in large reads.
constexpr std::size_t TERMINAL_BUFFER_BYTES = 32768;
constexpr std::size_t TERMINAL_READ_BYTES = 4096;

// Takes keys out of a libtermkey instance that is fed with push_terminal_bytes.
struct KeyReader {
    TermKey* termkey = nullptr;
    uint64_t escape_wait_ns = 50'000'000;
    bool partial = false;  // the buffer ends in an incomplete sequence (a lone Esc)
    uint64_t partial_since_ns = 0;
    bool input_ended = false;  // the descriptor reached its end (or failed): nothing more comes
    // What is known of the descriptor without asking it: a wait found it readable (so a read
    // does not block), or, where the host says when it looks for keys (`looks_told`), a read in
    // this look took less than it could (so it holds nothing more for now). Unknown, it is asked
    // before it is read.
    bool readable = false;
    bool looks_told = false;
    bool drained = false;
    // The byte the terminal's Backspace key sends (the erase character of its modes), and
    // whether the terminal reports Ctrl with a letter as a sequence (modifyOtherKeys 2, the
    // progressive protocol): then Ctrl+H cannot arrive as 08h, and the other byte of 08h and
    // 7Fh comes from Backspace with Ctrl, as xterm sends it.
    uint8_t erase_byte = 0x7F;
    bool ctrl_letters_reported = false;
    TerminalAnswers answers;
    uint32_t answers_seen = 0;  // counts the answers taken in, so the host sees new ones

    // Where the bytes pushed so far have left the terminal's stream (see push_terminal_bytes).
    uint8_t stream_state = 0;
    int utf8_continuations = 0;  // continuation bytes still due in a UTF-8 character
    int parameter_digits = 0;    // of the parameter a control sequence is in
    uint32_t first_parameter = 0;
    bool more_parameters = false;  // a ';' or ':' came in the sequence
    char report[REPORT_BYTES_MAX];
    std::size_t report_length = 0;
    // A UTF-8 lead byte at the end of what was pushed, held back until the next byte says
    // whether it starts a character or stands alone (the eighth-bit form of Alt).
    uint8_t held_lead = 0;
    bool held_waiting = false;
    uint64_t held_since_ns = 0;

    // Bracketed pastes, oldest first; the last is still arriving while `pasting`.
    std::deque<PastedBytes> pastes;
    bool pasting = false;
    std::size_t paste_end_matched = 0;  // bytes of the end marker seen so far
    bool paste_key_due = false;         // a paste has started whose key has not come out
    std::string deferred;               // what came after it, held until its key is out
};

// How many bytes push_terminal_bytes can take now: what it passes on may grow (an eighth-bit
// Alt becomes Esc and the letter), and must fit the library's buffer.
std::size_t terminal_bytes_room(const KeyReader& reader);

// Gives the reader bytes from the terminal (at most terminal_bytes_room of them). A control
// sequence with anything but digits, ':' and ';' before its final byte, or with a number longer
// than any key has, is no key, and the library crashes or makes up keys on some of them: such a
// sequence is cut short into an unknown one and its rest dropped. Those that begin with a
// private marker are the terminal's answers and are taken into `answers`. A bracketed paste
// (CSI 200 ~ ... CSI 201 ~) is kept aside whole, whatever it holds.
void push_terminal_bytes(KeyReader& reader, const char* bytes, std::size_t count);

// The next key the reader holds. An incomplete sequence waits escape_wait_ns for the rest of
// its bytes and then comes out as it stands, so that Esc typed alone is Esc, and Esc followed
// at once by a letter is Alt+letter. A bracketed paste comes out, once it has ended, as the key
// of character 00h and scan code BIOS_SCAN_PASTE, in its place among the keys; its text is then
// the oldest in `pastes`. Returns false when no key is ready; retry_at_ns is then the time at
// which a waiting sequence will be given up, or 0 when nothing waits.
bool read_terminal_key(KeyReader& reader, uint64_t now_ns, BiosKey& key, uint64_t& retry_at_ns);

// read_terminal_key, reading what has arrived on the descriptor (without blocking) when the
// reader holds no complete key. A key that waited for its time-out comes out before bytes that
// arrived later are looked at. Reaching the end of the input sets input_ended, so that the host
// stops waiting on a descriptor that would always be ready.
bool next_terminal_key(KeyReader& reader, int fd, uint64_t now_ns, BiosKey& key,
                       uint64_t& retry_at_ns);

// Takes the oldest paste out of the reader as text of the code page: CR, LF and Tab, and the
// bytes of the characters that have a glyph from 20h up; other control characters and
// characters without a glyph are left out, as they would be when typed.
PastedText take_paste(KeyReader& reader);

}  // namespace vpc
