// What the machine sees of the hosts behind its screen, keyboard and console: the Linux
// terminal in the programs, a scripted stand-in in tests. And what the hosts may ask of the
// machine in return, as a table of operations the machine fills in when it starts, so that no
// host includes the machine.
#pragma once

#include <cstdint>
#include <string>

namespace vpc {

struct BiosKey {
    uint8_t ch;
    uint8_t scan;
    uint8_t shift_flags;  // bits as bios_shift_flags() reports them, sampled when the key was typed
};

// The scan code, with character 00h, of the key that announces a bracketed paste: the virtual
// PC's own, which no PC key has.
constexpr uint8_t BIOS_SCAN_PASTE = 0xFF;

// The text of a bracketed paste in the code page: CR, LF, Tab and characters from 20h up.
struct PastedText {
    std::string text;
    bool too_large = false;  // the terminal sent more than any program could take; text empty
};

struct DisplayHost {
    virtual ~DisplayHost() = default;
    // Terminal size before clamping, and whether it shows colours (at least 8).
    virtual void size(int& columns, int& rows) = 0;
    virtual bool has_colours() = 0;
    // Take over the terminal (alternate screen, raw input, hidden cursor) / give it back exactly.
    virtual void take_over() = 0;
    virtual void give_back() = 0;
    // Show the top-left columns x rows cells of text-mode video memory (cell (r, c) at offset
    // 2 * (r * columns + c)), clipped or padded to the terminal; only changed cells are sent.
    virtual void present(const uint8_t* video, int columns, int rows) = 0;
    // Descriptor that becomes readable when input arrives, or -1.
    virtual int input_fd() = 0;
    // The machine is about to look for keys: `readable` when its wait found input on input_fd
    // (the host need not ask the descriptor before reading it).
    virtual void look_for_keys(bool readable) { (void)readable; }
    // Decode what has arrived into BIOS keys; returns false when nothing (more) is ready.
    virtual bool next_key(BiosKey& key) = 0;
    // The text of the paste whose key (BIOS_SCAN_PASTE) next_key has just returned.
    virtual PastedText take_paste() = 0;
    // The terminal was resized: redraw everything at the next present.
    virtual void resized() = 0;
};

// The plain scrolling console of the DOS run-time library (ft2term): raw input, no takeover.
struct ConsoleHost {
    virtual ~ConsoleHost() = default;
    virtual void start() = 0;    // raw input mode
    virtual void restore() = 0;  // the terminal modes exactly as found (also from signals)
    virtual int input_fd() = 0;
    // Decodes what has arrived into getch bytes (an extended key gives 00h, then its scan code);
    // false when nothing is ready.
    virtual bool next_byte(uint8_t& byte) = 0;
    // CR, LF, BEL and BS act; every other byte is shown as its code-page-437 glyph.
    virtual void put_char(uint8_t ch) = 0;
};

// What a host asks of the machine it stands behind: the machine's clock (the test clock in
// tests), a wake-up at a time when nothing else would come, and a line for the user once the
// terminal is given back.
struct HostServices {
    uint64_t (*clock_ns)();
    void (*schedule_event)(uint64_t at_ns);
    void (*report_after_exit)(const char* line);
};

// Filled in by the machine's reset; all null before (a host then neither schedules nor reports).
extern HostServices host_services;

uint64_t host_clock_ns();
void host_schedule_event(uint64_t at_ns);
void host_report_after_exit(const char* line);

}  // namespace vpc
