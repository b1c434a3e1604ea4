// The instruction compilers: one per instruction number, each parsing its statement's
// arguments in source order and writing the values, the token and the token's trailing fields.
#pragma once

#include <cstdint>

// Instruction tokens of the program stream (7 bits).
enum Token : uint8_t {
    TOK_END = 0x00,
    TOK_SLEEP = 0x01,
    TOK_NAP = 0x02,
    TOK_STOP = 0x03,
    TOK_OUTPUT = 0x04,
    TOK_HIGH = 0x05,
    TOK_TOGGLE = 0x06,
    TOK_LOW = 0x07,
    TOK_REVERSE = 0x08,
    TOK_GOTO = 0x09,
    TOK_GOSUB = 0x0A,
    TOK_RETURN = 0x0B,
    TOK_INPUT = 0x0C,
    TOK_IF = 0x0D,
    TOK_NEXT = 0x0E,
    TOK_BRANCH = 0x0F,
    TOK_LOOKUP = 0x10,
    TOK_LOOKDOWN = 0x11,
    TOK_RANDOM = 0x12,
    TOK_READ = 0x13,
    TOK_WRITE = 0x14,
    TOK_PAUSE = 0x15,
    TOK_FREQOUT1 = 0x16,
    TOK_FREQOUT2 = 0x17,
    TOK_DTMFOUT = 0x18,
    TOK_XOUT = 0x19,
    TOK_ASSIGN = 0x1A,
    TOK_SEROUT = 0x20,
    TOK_SEROUT_FLOW = 0x21,
    TOK_SERIN = 0x22,
    TOK_SERIN_FLOW = 0x23,
    TOK_PULSOUT = 0x24,
    TOK_PULSIN = 0x25,
    TOK_COUNT = 0x26,
    TOK_SHIFTIN = 0x27,
    TOK_SHIFTOUT = 0x28,
    TOK_RCTIME = 0x29,
    TOK_BUTTON = 0x2A,
    TOK_PWM = 0x2B,
};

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
