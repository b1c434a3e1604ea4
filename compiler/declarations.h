// The declaration passes: CON, DATA and VAR, each run twice over the element list. They define
// the declared symbols, lay out DATA from EEPROM address 0 upwards, allocate the variables into
// the RAM map and erase every finished declaration, so that only the program is left.
#pragma once

#include <cstdint>

#include "compiler/symbols.h"
#include "editor/command_error.h"

// The variable allocation of one compile, read by the memory map. Arrays indexed by size code.
struct RamMap {
    uint8_t used_bits;  // at most 208: W0 to W12
    uint8_t count[4];
    uint8_t next_index[4];
};

extern RamMap ram_map;

// The variables the program declares, each declaration once (in the order the VAR passes define
// them), for the debugger: where the name stands in the source, its reference, and its count (an
// array's length; 1 for a single variable or an alias). Every declaration takes a symbol of at
// least 7 bytes of the store.
struct DeclaredVariable {
    SourceSpan name;
    uint16_t reference;
    uint8_t count;
};
constexpr uint16_t DECLARED_VARIABLES_CAPACITY = SYMBOL_STORE_SIZE / 7;
struct DeclaredVariables {
    DeclaredVariable entries[DECLARED_VARIABLES_CAPACITY];
    uint16_t count;
};

extern DeclaredVariables declared_variables;

void con_pass(bool second);
void data_pass(bool second);
void var_pass(bool second);

// Reads any "." modifier pairs after a variable and returns the reference of the part they
// select; modifiers chain (W1.HIGHBYTE.BIT7).
uint16_t apply_modifiers(uint16_t variable);
