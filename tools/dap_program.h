// The program a debug session runs: a source compiled as ft2c compiles it, or a download list
// (CODE.OBJ) taken as ft2run takes it, with what the debugger shows of it: the statement map,
// the program's variables by their names as written, its labels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/debug_engine.h"

struct ProgramVariable {
    std::string name;    // as the declaration (or the first use) spells it
    uint16_t reference;  // size code and index (compiler/symbols.h)
    uint16_t count;      // 1, or an array's elements
};

struct ProgramLabel {
    std::string name;
    uint16_t bit_address;
};

struct DapProgram {
    std::string path;          // as given, ".FT2" added when the name has no dot
    std::string name_on_disk;  // for messages, as ft2run names the file
    bool from_source = false;
    uint8_t eeprom[vpc::MODULE_EEPROM_BYTES] = {};
    std::vector<vpc::DebugStatement> statements;  // by bit address; empty for a download list
    // Declared variables in their order, then the predefined ones the program uses (W0, B3,
    // IN5, ... above the pin words); for a download list the words W0 to W12.
    std::vector<ProgramVariable> variables;
    std::vector<ProgramLabel> labels;  // by bit address
};

// Loads and compiles. False with the problem in error: one line for a file that cannot be read
// or a download list that is not one, the compiler's diagnostic (with the source line and the
// marker under the span) for a compile error. The compiler's symbols stay those of the program,
// for compile_value.
bool load_dap_program(const std::string& path, DapProgram& program, std::string& error);

// The label at a bit address, or nullptr.
const ProgramLabel* label_at(const DapProgram& program, uint16_t bit_address);
