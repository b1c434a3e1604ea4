// What the display host and the console host share: which of them holds the terminal, the
// modes it found there and the bytes that undo what it switched on (so that the terminal can
// be given back from a signal), writing to the terminal, and the key reader on it.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

#include "host/key_decoder.h"

namespace vpc {

// Records the modes found on the terminal and those the host runs it in (nullptr when it is not a
// terminal), the reset bytes and the bytes that take the terminal again; from now on
// terminal_emergency_restore gives the terminal back.
void hold_terminal(const termios* found, const termios* program, const std::string& reset,
                   const std::string& take);

// New reset and take bytes for the terminal held (what the host switched on has changed); a
// signal meanwhile finds either the old or the new ones whole.
void update_held_bytes(const std::string& reset, const std::string& take);

// Writes the bytes that undo the host's own settings and puts back the modes found, unless an
// emergency path has given the terminal back already; afterwards nothing is held.
void release_terminal(const std::string& reset);

// Writes all of the bytes to standard output, retrying after signals.
void write_terminal(const char* bytes, std::size_t length);

// Takes the user's locale for characters and sets the reader up for the terminal type in TERM;
// returns whether the terminal speaks UTF-8 (else each byte is a character of its own).
bool open_key_reader(KeyReader& reader);

}  // namespace vpc
