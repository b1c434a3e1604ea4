// The headless host for tests: video memory read directly, keys injected, files in a temporary
// directory, the DOS exit and an exhausted keyboard turned into exceptions, a test clock.
#pragma once

#include <cstdint>
#include <string>

namespace vpc::headless {

struct Options {
    int columns = 80;
    int rows = 25;
    bool mono_adapter = false;   // video mode 7
    uint16_t code_page = 437;
    uint16_t dos_version = 0x1E03;  // 3.30 (AL major 3, AH minor 30)
    std::string command_tail;     // text after the program name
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

void push_key(uint8_t ch, uint8_t scan, uint8_t shift_flags = 0);
// Shortcut for a KeyCode as the keyboard layer returns it: 00xxh a character; 01xxh an
// extended key (character 00h, or 08h for BkSp); 02xxh the same with Shift held.
void push_keycode(uint16_t key_code);
std::size_t keys_left();

// Everything written to standard output through DOS (function 02h) and the console routines.
std::string standard_output();

// The current directory of the run, for placing and checking files.
std::string directory();

// The test clock in nanoseconds; advance it by hand.
uint64_t now_ns();
void advance_ns(uint64_t ns);

}  // namespace vpc::headless
