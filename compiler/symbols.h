// The symbol table: hashed names with (type, value), rebuilt from the predefined symbols of the
// dialect at the start of every compile. Symbol types are also the lexer's element kinds: one
// numbering for the whole compiler.
#pragma once

#include <cstdint>
#include <string_view>

// Symbol types and element kinds.
enum SymbolKind : uint8_t {
    SYM_UNDEFINED = 0,
    SYM_CONSTANT = 1,
    SYM_VARIABLE = 2,
    SYM_LABEL = 3,
    SYM_CON = 4,
    SYM_DATA = 5,
    SYM_VAR = 6,
    SYM_INSTRUCTION = 7,
    SYM_TO = 8,
    SYM_STEP = 9,
    SYM_UNARY_OP = 10,
    SYM_BINARY_OP = 11,
    SYM_COMPARE_OP = 12,
    SYM_LOGIC_OP = 13,
    SYM_NOT = 14,
    SYM_THEN = 15,
    SYM_SIZE = 16,
    SYM_MODIFIER = 17,
    SYM_ASC = 18,
    SYM_STR = 19,
    SYM_REP = 20,
    SYM_SKIP = 21,
    SYM_WAITSTR = 22,
    SYM_WAIT = 23,
    SYM_NUM = 24,
    SYM_FORMATTER = 25,
    SYM_PERIOD = 26,
    SYM_COMMA = 27,  // element only, made by the lexer
    SYM_QUESTION = 28,
    SYM_BACKSLASH = 29,
    SYM_AT = 30,
    SYM_OPEN_PAREN = 31,
    SYM_CLOSE_PAREN = 32,
    SYM_OPEN_BRACKET = 33,
    SYM_CLOSE_BRACKET = 34,
    SYM_END_OF_STATEMENT = 35,  // element only, made by the lexer
    SYM_ERASED = 36,            // element list only
};

// Size codes: the high byte of a variable reference, whose low byte is the index in units of
// that size from the start of RAM.
enum SizeCode : uint8_t {
    SIZE_BIT = 0,
    SIZE_NIB = 1,
    SIZE_BYTE = 2,
    SIZE_WORD = 3,
};

constexpr uint16_t variable_reference(uint8_t size, uint8_t index) {
    return uint16_t(size << 8 | index);
}
constexpr uint8_t variable_size(uint16_t reference) {
    return uint8_t(reference >> 8);
}
constexpr uint8_t variable_index(uint16_t reference) {
    return uint8_t(reference);
}

constexpr uint16_t SYMBOL_BUCKETS = 256;
constexpr uint16_t SYMBOL_STORE_SIZE = 7680;
constexpr uint16_t SYMBOL_NAME_MAX = 32;
// The highest fill level at which a new user symbol (at most 38 bytes) is still accepted.
constexpr uint16_t SYMBOL_ROOM_LIMIT = SYMBOL_STORE_SIZE - (SYMBOL_NAME_MAX + 6);
constexpr uint16_t SYMBOL_NONE = 0xFFFF;  // an empty bucket, the end of a chain
constexpr uint16_t PREDEFINED_SYMBOL_COUNT = 355;

// Entries lie in the store one after another: next (16 bits, little-endian), the name, a NUL,
// the type (8 bits), the value (16 bits, little-endian): the name's length plus 6 bytes.
struct SymbolTable {
    uint16_t buckets[SYMBOL_BUCKETS];  // store offset of the chain's first entry, or SYMBOL_NONE
    uint8_t store[SYMBOL_STORE_SIZE];
    uint16_t fill_level;
};

extern SymbolTable symbol_table;

// An upper-cased name as the lexer collects it, at most 32 characters.
struct SymbolName {
    char text[SYMBOL_NAME_MAX];
    uint8_t length;
    std::string_view view() const { return {text, length}; }
};

// Four bytes, value last: small enough to come back in one register.
struct SymbolLookup {
    uint8_t type;
    bool found;
    uint16_t value;
};

// The table holds exactly the 355 predefined symbols (fill level 3592). Also the reset entry.
void init_symbols();
uint8_t symbol_hash(std::string_view name);
// Appends an entry without looking for an existing one: callers make sure the name is new.
void insert_symbol(std::string_view name, uint8_t type, uint16_t value);
SymbolLookup lookup_symbol(std::string_view name);
// Called when a declaration or label has accepted a new user name, before insert_symbol:
// "Symbol table full" (with the current span, the name's element) above SYMBOL_ROOM_LIMIT.
void check_symbol_room();
