// The headless host for tests: video memory read directly, keys injected, files in a temporary
// directory, the DOS exit and an exhausted keyboard turned into exceptions, a test clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vpc::headless {

struct Options {
    int columns = 80;
    int rows = 25;
    bool mono_adapter = false;  // video mode 7
    uint16_t code_page = 437;
    uint16_t dos_version = 0x1E03;  // 3.30 (AL major 3, AH minor 30)
    std::string command_tail;       // text after the program name
    bool dos_names_only = false;    // names as ft2edit's dialog gives them, not Linux paths
};

// A fresh machine: memory, vectors, PIC, keyboard buffer, clock at 0, no COM ports, a new empty
// temporary directory as the current directory (removed by the next reset), nothing printed.
void reset(const Options& options = {});

// Thrown by dos_exit.
struct DosExit {
    int code;
};
// Thrown when the program waits for a key (or polls the keyboard in an idle loop) and no
// injected key is left: it ends a scripted run.
struct KeyboardExhausted {};

// Keys are typed one at a time, each when the program waits for one (bios_read_key, or the
// second empty keyboard poll in a row, which still reports empty: the next poll sees the key);
// before typing, the machine first lets the events of the
// next second of test time happen (serial bytes arriving). When the program waits and no key is
// left, KeyboardExhausted is thrown.
void push_key(uint8_t ch, uint8_t scan, uint8_t shift_flags = 0);
// Shortcut for a KeyCode as the keyboard layer returns it: 00xxh a character; 01xxh an
// extended key (character 00h, or 08h for BkSp); 02xxh the same with Shift held.
void push_keycode(uint16_t key_code);
std::size_t keys_left();
// The user pastes text into the terminal (bracketed): its key, and its text in the code page as
// the host delivers it (CR, LF, Tab and characters from 20h up); too_large as for a paste of
// more than any program could take.
void push_paste(const std::string& text, bool too_large = false);
// The user gives the terminal a new size at this point of the typing, at the program's next wait
// like a key: the machine reports it (clamped as at start-up) when the program next asks for the
// video mode.
void push_resize(int columns, int rows);
// Types every key pushed so far at once, as keys typed ahead: they wait in the BIOS buffer (up
// to its 32 keys) before the program asks.
void deliver_keys();

// Everything written to standard output through DOS (function 02h) and the console routines.
std::string standard_output();

// The current directory of the run, for placing and checking files.
std::string directory();

// The test clock in nanoseconds; advance it by hand.
uint64_t now_ns();
void advance_ns(uint64_t ns);

// The BIOS video settings as the program last made them.
uint16_t cursor_shape();  // 01h: 0607h at power-on, 0B0Ch on a monochrome adapter
int border_colour();      // 1001h: -1 until set
bool blinking();          // 1003h: true at power-on

// The lines given to report_after_exit since the reset.
std::vector<std::string> reports();

// The keyboard's input reaches its end once the keys pushed so far are read, as a console's
// input reaches the end of its file.
void end_input();

// A hang-up of the terminal: at the next instruction boundary the program's hang-up handler runs,
// then DosExit with code 129 (128 + SIGHUP) is thrown.
void signal_hangup();

}  // namespace vpc::headless
