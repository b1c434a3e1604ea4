// The instruction compilers: one per instruction number, each parsing its statement's
// arguments in source order and writing the values, the token and the token's trailing fields.
#pragma once

#include <cstdint>

#include "module/stream_encoding.h"

// Cleared at the start of a compile, set by the DEBUG statement compiler.
extern bool program_uses_debug;

// The instruction number of GOSUB, which the GOSUB count looks for.
constexpr uint16_t INSTRUCTION_GOSUB = 3;
constexpr uint16_t INSTRUCTION_COUNT = 0x25;

constexpr uint8_t FOR_STACK_SIZE = 16;

struct ForEntry {
    uint16_t variable;      // element-list position of the loop variable
    uint16_t loop_address;  // bit address right after the FOR's assignment
};

struct ForStack {
    ForEntry entries[FOR_STACK_SIZE];
    uint8_t count;
};

extern ForStack for_stack;

// Empties the FOR-NEXT nesting stack (before code generation; the reset entry).
void reset_for_stack();

// The statement compiler of an instruction number, with its keyword already read.
void compile_instruction(uint16_t number);
// var = expression, with the variable unread.
void compile_assignment();
