// Switching the virtual PC on: which host stands behind the screen and the keyboard.
#pragma once

#include <memory>
#include <string>

#include "host/display_host.h"

namespace vpc {

// The program hands the machine its terminal host, from the terminal part of host/
// (host/terminal_host.h), which only the programs with a terminal link: why it cannot run on
// this terminal ("" when it can), and the host itself.
template <typename Host>
struct TerminalHostMaker {
    std::string (*refusal)();
    std::unique_ptr<Host> (*make)();
};

// Full-screen text mode on the Linux terminal (ft2edit): video memory shown through ncursesw,
// keys decoded by libtermkey. The command tail is built from argv[1..], where a Linux path
// (an argument with a "/" that is not one of the options /M and /1 to /4) stands as its last
// component, and the program works in that file's directory. COM ports are mapped
// from the environment (FT2_COM1..FT2_COM4). The terminal is not taken over until the program
// switches the display to direct video, which it does by asking for the video mode (the first
// bios_get_video_mode), so that the banner and the usage text go to ordinary standard output.
void start_terminal_machine(int argc, char** argv, TerminalHostMaker<DisplayHost> display);

// A plain scrolling console in raw input mode (ft2term): no full-screen takeover.
void start_console_machine(int argc, char** argv, TerminalHostMaker<ConsoleHost> console);

// No terminal at all (ft2c): DOS files, standard output; the keyboard is always empty.
void start_batch_machine(int argc, char** argv);

// A sole argument --help (or -h) or --version is answered as Linux programs answer it, before the
// program's own command line is read and before any terminal is touched: `help`, or the line
// "NAME VERSION", on standard output, then the exit. Returns when the arguments are others.
void answer_help_or_version(int argc, char** argv, const char* name, const char* help);

}  // namespace vpc
