// What a compile error looks like on a command line, for every tool that compiles a source:
// FILE:LINE:COL[:{L1:C1-L2:C2}]: error: MESSAGE, the source line, and a marker under the span,
// optionally in the colours of the C compilers.
#pragma once

#include <cstdint>
#include <string>

#include "editor/command_error.h"

struct LineColumn {
    unsigned line;    // 1-based, one per line end before the offset
    unsigned column;  // 1-based byte position in that line
};

// Of an offset into the text buffer.
LineColumn line_column(uint16_t offset);

// The three lines of a compile error in the text buffer, each ended by '\n'. source_name is
// the file's name as it stands on the disk, so that an editor jumping to it opens that file (its
// control characters escaped, so that the first line stays one line);
// with ranges the span's end is given too; with colour the position and the message are bold,
// "error:" bold red, the marker bold green.
std::string compile_diagnostic(const std::string& source_name, const CompileError& error,
                               bool ranges, bool colour);

// Writes text to standard error one line at a time, as the host's line channel takes it.
void write_error(const std::string& text);
