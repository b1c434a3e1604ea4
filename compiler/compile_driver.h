// The compile driver: the passes in their fixed order over the text buffer, and the one error
// mechanism of the compiler and the module link. The core knows no screen: a failure is a
// CompileError that ft2edit's command dispatch or ft2c's main turns into what the user sees.
#pragma once

#include "editor/command_error.h"

// The source text the compiler is working on; set by every element read.
extern SourceSpan source_span;
// Cleared at the start of a compile, set by the DEBUG statement compiler.
extern bool program_uses_debug;

// Runs every pass over the whole text buffer; returns only on success, when the image, the RAM
// map and the download list are complete. Cursor and mark are as before on success.
void compile_source();

// Abandons the command: a CompileError that selects the current span.
[[noreturn]] void raise_compile_error(const char* message);
// Abandons the command without touching the selection (download, DEBUG terminal, memory map).
[[noreturn]] void raise_link_error(const char* message);
