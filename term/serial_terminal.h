// ft2term: a dumb terminal on COM1 through the BIOS serial service. Received bytes go to the
// console, typed keys to the port, until ESC.
#pragma once

#include <cstdint>

constexpr uint8_t TERM_PORT = 0;  // COM1
// 9600 baud (111), no parity (00), one stop bit (0), eight data bits (11).
constexpr uint8_t TERM_LINE_SETTINGS = 0xE3;

extern const char TERM_GREETING[];
extern const char TERM_COM1_ABSENT[];

// One pass of the copy loop: at most one received character shown, at most one key byte sent.
// ESC, or the end of the input, ends the process through the DOS exit with code 0, after a
// line end when the text shown does not end its line.
void terminal_pass();

// Sets up the port, prints the greeting, then passes forever.
[[noreturn]] void run_terminal();
