// The Linux terminal behind the virtual PC's display, keyboard and DOS console.
#pragma once

#include <memory>
#include <string>

#include "host/display_host.h"

namespace vpc {

// Full-screen text mode painted with terminfo strings, keys decoded by libtermkey (ft2edit).
std::unique_ptr<DisplayHost> make_terminal_host();

// Why the full screen cannot run here (standard input or output not a terminal, TERM unset,
// unknown or unable to address the cursor), as one line for the user; "" when it can.
std::string display_refusal();
// The same for the plain console: standard input and output must be a terminal.
std::string console_refusal();

// A plain scrolling console in raw input mode (ft2term).
std::unique_ptr<ConsoleHost> make_console_host();

// Async-signal-safe: writes the reset sequences of whichever host holds the terminal and puts
// back the terminal modes it found. Does nothing when no host holds the terminal.
void terminal_emergency_restore();

// Async-signal-safe, for job control: a stop gives the terminal back as the host found it and
// keeps holding it; the continue puts back the host's modes and its screen (which the program
// must then redraw). Nothing happens when no host holds the terminal.
void terminal_emergency_stop();
void terminal_emergency_continue();

}  // namespace vpc
