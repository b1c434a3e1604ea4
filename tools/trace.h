// ft2run's trace: one line a statement, with the source line the compiler recorded for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/codegen.h"

// Module time in seconds with microseconds, the bit address, the source line ("-" when line is
// below 0: no source) and the statement as the listing shows it.
std::string trace_line(uint64_t at_us, uint16_t bit_address, int line,
                       const std::string& statement);

// The line of the statement that starts at bit_address of the program in eeprom, at_us; with
// source_lines, its line in the last compile (0 where none is recorded), else "-".
std::string statement_trace_line(const uint8_t* eeprom, uint16_t bit_address, uint64_t at_us,
                                 bool source_lines);

// The source line of the statement that starts at bit_address in the last compile (0 for the
// END the compiler appends), or of the statement that holds it when containing is set; -1
// when there is none.
int source_line_at(uint16_t bit_address, bool containing);
// The same in the statement records of a program compiled earlier.
int source_line_in(const StatementRecord* records, std::size_t count, uint16_t bit_address,
                   bool containing);
