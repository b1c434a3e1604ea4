// The process frame of ft2edit: command line, start-up up to the editor set-up, and the exit.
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

extern const char BANNER_TEXT[];
extern const char USAGE_TEXT[];

// Reads a DOS command tail (ended by a control character). False on a usage error.
bool parse_command_line(const uint8_t* tail);

// Start-up from the working areas to the saved screen (everything before the editor set-up).
// On a usage error the process ends here through the DOS exit with code 0.
void start_ft2edit();

// Screen size from the BIOS data area (columns, rows, where a last row of 0 means 25) and the
// row offsets for it.
void read_screen_size();

// A resized terminal is a new text mode: asks the BIOS for the video mode and reads the screen
// size again, as start-up does; true when the size has changed.
bool reread_screen_size();

// Gives back the screen and the interrupt lines and ends the process with exit code 0.
[[noreturn]] void exit_program();

// Program start for tests: an empty command line.
void reset_startup();
