// The declaration passes: CON, DATA and VAR, each run twice over the element list. They define
// the declared symbols, lay out DATA from EEPROM address 0 upwards, allocate the variables into
// the RAM map and erase every finished declaration, so that only the program is left.
#pragma once

#include <cstdint>

// The variable allocation of one compile, read by the memory map. Arrays indexed by size code.
struct RamMap {
    uint8_t used_bits;  // at most 208: W0 to W12
    uint8_t count[4];
    uint8_t next_index[4];
};

extern RamMap ram_map;

void con_pass(bool second);
void data_pass(bool second);
void var_pass(bool second);

// Reads any "." modifier pairs after a variable and returns the reference of the part they
// select; modifiers chain (W1.HIGHBYTE.BIT7).
uint16_t apply_modifiers(uint16_t variable);
