// The abandonment of a compile or module-link command with one fixed message. Thrown from any
// depth; caught in one place per program (the editor loop's dispatch, or ft2c's main).
#pragma once

#include <cstdint>

struct SourceSpan {
    uint16_t start;
    uint16_t end;
};

struct CompileError {
    const char* message;  // one of the fixed messages, static storage
    bool has_span;        // a compile error selects its span; a link error leaves the selection
    SourceSpan span;
    const char* advice = nullptr;  // a line for the screen's bottom row under the window
};

// The command that started the compile decides the error window's title ("Run" or "Map").
enum class CompileCommand : uint8_t { Run, Map, Object };
extern CompileCommand compile_command;

// What the editor loop does with a caught CompileError: select the span (compile errors),
// redraw the editor, show the error window (and the advice on the bottom row), wait for one
// key. Then the loop goes on.
void show_command_error(const CompileError& error);
