// Code generation: the GOSUB count, the pass that turns every statement left after the
// declarations into the program bit stream, and the fix-up of forward label references.
#pragma once

#include <cstdint>

#include "compiler/eeprom_image.h"

// Every label reference takes at least one 14-bit address field, so no program that fits in
// the EEPROM holds more forward references than this.
constexpr uint16_t FIXUP_CAPACITY = EEPROM_BITS / ADDRESS_FIELD_BITS;

struct Fixup {
    uint16_t element;  // element-list position of the label reference
    uint16_t field;    // bit address of the address field reserved for it
};

struct FixupList {
    Fixup entries[FIXUP_CAPACITY];
    uint16_t count;
};

extern FixupList fixup_list;

// Every statement's code is at least one 7-bit token.
constexpr uint16_t STATEMENT_RECORD_CAPACITY = EEPROM_BITS / 7 + 1;

// Where a statement's code starts and where it stood in the source (for the listing).
struct StatementRecord {
    uint16_t bit_address;
    uint16_t line;  // 1 for the first line of the text
};

struct CodeGenState {
    uint8_t gosub_total;    // G, the GOSUBs counted before code generation
    uint8_t gosub_counter;  // the GOSUBs compiled so far
    bool first_statement;   // the start address has been written
    StatementRecord statements[STATEMENT_RECORD_CAPACITY];
    uint16_t statement_count;
    uint16_t line;         // line of line_offset, counted as statements are met
    uint16_t line_offset;  // text offset up to which the line ends have been counted
};

extern CodeGenState codegen;

// The reset entry: no fix-ups, no statements, counters 0.
void reset_codegen();

// "Limit of 255 GOSUBs exceeded" at the 256th GOSUB.
void count_gosubs();
// Every remaining statement into the stream from write_position 14 (G + 1), END appended.
void generate_code();
// Fills in the address fields of forward label references; "Undefined label" at the first
// reference whose name is still not a label.
void resolve_fixups();

// The bit address after the last bit of the program: 0 for a program without statements.
uint16_t stream_end();

// label: emits the label's address field, or reserves it for resolve_fixups.
void compile_label_reference();
