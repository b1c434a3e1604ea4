// The encoding of the program stream in the module's EEPROM: what the compiler writes, its
// decoder reads back and the module runs. One place for the token numbers, the element codes,
// the field widths, the address-field rule and the item codes, so that nothing is written twice.
#pragma once

#include <cstdint>

constexpr uint16_t EEPROM_SIZE = 2048;
constexpr uint16_t EEPROM_BITS = 0x4000;  // bit addresses 0 to 3FFFh

// Field widths.
constexpr uint8_t ADDRESS_FIELD_BITS = 14;
constexpr uint8_t TOKEN_BITS = 7;  // its first bit 0 ends a value sequence
constexpr uint8_t ELEMENT_CODE_BITS = 6;
constexpr uint8_t GOSUB_NUMBER_BITS = 8;
constexpr uint8_t COMPARISON_BITS = 3;
constexpr uint8_t EVAL_STACK_DEPTH = 8;

// Bit address p is bit (7 - p mod 8) of EEPROM byte 7FFh - p div 8.
constexpr uint16_t bit_address_byte(uint16_t p) {
    return uint16_t(EEPROM_SIZE - 1 - p / 8);
}
// An address field read as one 14-bit number holds (a mod 8) * 800h + a div 8.
constexpr uint16_t address_field_value(uint16_t a) {
    return uint16_t((a % 8) << 11 | (a / 8 & 0x7FF));
}
constexpr uint16_t address_from_field(uint16_t field) {
    return uint16_t((field & 0x7FF) * 8 + (field >> 11 & 7));
}

// Instruction tokens.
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

// Element codes (6 bits); the operators use the values of their symbols.
enum ElementCode : uint8_t {
    ELEM_SQR = 0x00,
    ELEM_ABS = 0x01,
    ELEM_NOT = 0x02,  // "~" and NOT
    ELEM_NEG = 0x03,  // a "-" where an operand is expected
    ELEM_DCD = 0x04,
    ELEM_NCD = 0x05,
    ELEM_COS = 0x06,
    ELEM_SIN = 0x07,
    ELEM_HYP = 0x08,
    ELEM_ATN = 0x09,
    ELEM_AND = 0x0A,
    ELEM_OR = 0x0B,
    ELEM_XOR = 0x0C,
    ELEM_MIN = 0x0D,
    ELEM_MAX = 0x0E,
    ELEM_ADD = 0x0F,
    ELEM_SUB = 0x10,
    ELEM_MUL_MIDDLE = 0x11,  // "*/"
    ELEM_MUL = 0x12,
    ELEM_MUL_HIGH = 0x13,  // "**"
    ELEM_MOD = 0x14,       // "//"
    ELEM_DIV = 0x15,
    ELEM_DIG = 0x16,
    ELEM_SHL = 0x17,
    ELEM_SHR = 0x18,
    ELEM_REV = 0x19,
    ELEM_GE = 0x1A,
    ELEM_LE = 0x1B,
    ELEM_EQ = 0x1C,
    ELEM_NE = 0x1D,
    ELEM_GT = 0x1E,
    ELEM_LT = 0x1F,
    ELEM_LAST_OPERATOR = 0x1F,
    ELEM_CONSTANT = 0x20,       // + n, the number of the highest 1 bit
    ELEM_READ = 0x30,           // + size
    ELEM_INDEXED_READ = 0x34,   // + size
    ELEM_WRITE = 0x38,          // + size
    ELEM_INDEXED_WRITE = 0x3C,  // + size
};
constexpr uint8_t ELEM_INDEXED = 0x04;  // added to a variable code with an index
constexpr uint8_t ELEM_WRITE_OFFSET = 0x08;
// The low three bits of a comparison code, as LOOKDOWN writes them, are the code - 18h.
constexpr uint8_t ELEM_COMPARISON_BASE = 0x18;

// The index bits of a variable element of size s (bit, nib, byte, word): 8, 6, 5 or 4.
constexpr uint8_t variable_index_width(uint8_t size) {
    constexpr uint8_t WIDTHS[4] = {8, 6, 5, 4};
    return WIDTHS[size & 3];
}

// A variable's size (bit, nib, byte, word) as a declaration writes it, and its width in bits.
constexpr const char* VARIABLE_SIZE_WORDS[4] = {"BIT", "NIB", "BYTE", "WORD"};
constexpr uint8_t variable_size_bits(uint8_t size) {
    constexpr uint8_t BITS[4] = {1, 4, 8, 16};
    return BITS[size & 3];
}

// A label as a value: the module receives this flag plus the label's address field.
constexpr uint16_t LABEL_VALUE_FLAG = 0x4000;

// Constants that tell the module what an item is.
constexpr uint16_t ITEM_DEC = 0x01B6;
constexpr uint16_t ITEM_STRING = 0x0200;
constexpr uint16_t ITEM_REPEAT = 0x0400;  // REP out, SKIP in
constexpr uint16_t ITEM_WAITSTR = 0x0800;
constexpr uint16_t ITEM_WAITSTR_LENGTH = 0x0A00;
constexpr uint16_t ITEM_WAIT = 0x0C44;
constexpr uint16_t ITEM_DEFAULT_LENGTH = 0x20;
constexpr uint16_t ITEM_QUOTE = 0x22;
constexpr uint16_t ITEM_RETURN = 0x0D;
constexpr uint8_t WAIT_VALUES = 6;

// Formatter values: a bit field.
constexpr uint16_t FORMATTER_NUMBER = 0x0100;       // always set
constexpr uint16_t FORMATTER_DIGIT_COUNT = 0x0200;  // exactly n digits
constexpr uint16_t FORMATTER_SIGNED = 0x0400;
constexpr uint16_t FORMATTER_INDICATED = 0x0800;     // "$" or "%" before the digits
constexpr uint16_t FORMATTER_INPUT_NUMBER = 0x1000;  // NUM and SNUM
constexpr uint16_t FORMATTER_DECIMAL = 0x06;         // base codes, bits 0 to 3
constexpr uint16_t FORMATTER_HEX = 0x00;
constexpr uint16_t FORMATTER_BINARY = 0x0E;
// Bits 4 to 7 hold (16 - n) mod 16 for n digits.
constexpr uint8_t formatter_digits(uint16_t f) {
    uint8_t n = uint8_t((16 - (f >> 4 & 15)) & 15);
    return n == 0 ? 16 : n;
}
