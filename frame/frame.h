// The process frame of ft2edit as its parts share it: the command-line results that the file
// commands and the memory map read, the screen size that start-up and a resize read, and the
// exit that the quit commands take. Start-up (startup/) fills it; nothing here reaches above
// the screen and the serial driver.
#pragma once

#include <cstdint>

#include "screen/edit_field.h"

// Filled once by parse_command_line; all zero before it. The options /1 to /4 go to the serial
// driver's forced-port flags (set_forced_port).
struct CommandLine {
    Field file_name;           // the source file for loading and saving
    bool load_without_prompt;  // a file was named: load it after the first screen
    bool mono_option;          // /M
};

extern CommandLine command_line;

// Screen size from the BIOS data area (columns, rows, where a last row of 0 means 25) and the
// row offsets for it.
void read_screen_size();

// A resized terminal is a new text mode: asks the BIOS for the video mode and reads the screen
// size again, as start-up does; true when the size has changed.
bool reread_screen_size();

// Gives back the screen and the interrupt lines and ends the process with exit code 0.
[[noreturn]] void exit_program();

// Program start for tests: an empty command line.
void reset_frame();
