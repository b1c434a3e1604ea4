// What a user of the debug adapter writes as a value: a breakpoint's condition, a watched or
// hovered expression, the new value of a variable. Each is compiled by the compiler's own
// run-time expression compiler with the program's symbols (as an IF condition: comparisons, AND,
// OR, NOT, every operator) into the value sequence the module would run, and evaluated on the
// debugging engine's RAM with the module's operators, so a condition means what it would mean
// in the program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/debug_engine.h"

// One element of a value sequence, decoded: its code (module/stream_encoding.h) and its
// constant or variable index.
struct ValueElement {
    uint8_t code;
    uint16_t operand;
};

struct ValueCode {
    std::string text;  // as the user wrote it
    std::vector<ValueElement> elements;
};

// Compiles text with the symbols of the last compile in the symbol table. False with the
// compiler's message (and the text it refers to) in error. Uses the compiler's text buffer and
// element list, so the program's own compile must be finished.
bool compile_value(const std::string& text, ValueCode& code, std::string& error);

// The value on the top of the stack after the sequence, as the module computes it now.
uint16_t evaluate_value(const vpc::DebugEngine& engine, const ValueCode& code);

// A DebugCondition: true when the ValueCode given as its context is not 0, as IF takes it.
bool condition_holds(const vpc::DebugEngine& engine, void* code);
