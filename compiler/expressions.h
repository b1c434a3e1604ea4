// Run-time expressions: the element encoding of the values the module computes, the compiler
// from the element list into postfix elements in a working bit buffer, the three staging slots
// that let an instruction compile its arguments in source order and emit them in another, and
// the stack-depth and size checks behind "Expression is too complex".
#pragma once

#include <cstdint>

#include "module/stream_encoding.h"

constexpr uint16_t EXPR_BUFFER_BITS = 496;  // the count may never reach this
constexpr uint16_t OPERATOR_STACK_SIZE = 255;
constexpr uint8_t GROUP_MARK = 0xFF;
constexpr uint8_t STAGING_SLOTS = 3;

// Bits filled most significant first.
struct ExprBuffer {
    uint16_t count;
    uint8_t bits[EXPR_BUFFER_BITS / 8];
};

struct OperatorStack {
    uint8_t entries[OPERATOR_STACK_SIZE];
    uint16_t count;
};

extern ExprBuffer expr_buffer;                   // the working buffer
extern ExprBuffer staging_slots[STAGING_SLOTS];  // slots 1 to 3
extern uint8_t eval_depth;
extern OperatorStack operator_stack;
extern uint8_t group_count;

// The reset entry: empty buffer, slots and stack, depth 0.
void reset_expressions();

// The constant element of v: its code, and its operand bits (width 0 to 16 after the code).
struct ConstantCoding {
    uint8_t code;
    uint16_t operand;
    uint8_t operand_width;
};
ConstantCoding constant_coding(uint16_t v);

// Each clears the working buffer and the operator stack first and leaves the first element
// that does not belong to it unread.
void compile_expression(uint8_t depth);
void compile_condition();
void compile_variable_read(uint8_t depth);    // "Expected a variable" unless one follows
void compile_variable_target(uint8_t depth);  // the same, coded as a write

void save_slot(uint8_t k);  // k = 1 to 3
void load_slot(uint8_t k);
void flush_buffer();  // the working buffer into the program stream
void emit_value();    // flag 1 and the working buffer
void emit_target(uint8_t depth);
void emit_constant(uint16_t v);  // the constant element alone, as a first element
void emit_constant_value(uint16_t v);
void emit_operator(uint8_t code);  // an operator element with its leading 1, no depth accounting
