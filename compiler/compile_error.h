// The one error mechanism of the compiler and the module link: a failure abandons the command as
// a CompileError, which ft2edit's command dispatch or ft2c's main turns into what the user sees.
// Every pass reports through it, so it sits below them all.
#pragma once

#include "editor/command_error.h"

// The source text the compiler is working on; set by every element read.
extern SourceSpan source_span;

// Abandons the command: a CompileError that selects the current span.
[[noreturn]] void raise_compile_error(const char* message);
// Abandons the command without touching the selection (download, DEBUG terminal, memory map),
// with a line of advice for the screen's bottom row where there is one.
[[noreturn]] void raise_link_error(const char* message, const char* advice = nullptr);
