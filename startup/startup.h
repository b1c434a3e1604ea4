// The start of ft2edit: the banner, the command line, and start-up up to the editor set-up.
// What the parts share of the process frame (the command-line results, the screen size, the
// exit) is in frame/frame.h.
#pragma once

#include <cstdint>

#include "frame/frame.h"

extern const char BANNER_TEXT[];
extern const char USAGE_TEXT[];

// Reads a DOS command tail (ended by a control character). False on a usage error.
bool parse_command_line(const uint8_t* tail);

// Start-up from the working areas to the saved screen (everything before the editor set-up).
// On a usage error the process ends here through the DOS exit with code 0.
void start_ft2edit();
