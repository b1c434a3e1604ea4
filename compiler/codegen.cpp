/*
 * Turns the statements that the declaration passes left in the element list into bits of the
 * EEPROM image. count_gosubs has to run first, because its total decides how many address fields
 * precede the code. generate_code then walks the statements once, defining labels as it meets
 * them, while compile_label_reference queues references to labels still to come in fixup_list.
 * resolve_fixups fills in those fields once the whole program has been read.
 */
#include "compiler/codegen.h"

#include "compiler/compile_error.h"
#include "compiler/instructions.h"
#include "compiler/lexer.h"
#include "compiler/symbols.h"
#include "editor/text_buffer.h"

FixupList fixup_list;
CodeGenState codegen;

namespace {

constexpr uint16_t GOSUB_LIMIT = 255;

// Writes an address field at an earlier bit address and comes back.
void write_address_at(uint16_t field, uint16_t address) {
    // Image bits are set with OR, so a field can be filled in only once, while its bits are still
    // 0.
    uint16_t saved = eeprom_image.write_position;
    eeprom_image.write_position = field;
    emit_address(address);
    eeprom_image.write_position = saved;
}

// Statements come in text order, so the line ends are counted once over the whole text.
uint16_t line_of(uint16_t offset) {
    for (; codegen.line_offset < offset; ++codegen.line_offset) {
        if (char_at(codegen.line_offset) == 0) ++codegen.line;
    }
    return codegen.line;
}

void record_statement() {
    if (codegen.statement_count >= STATEMENT_RECORD_CAPACITY) return;
    // Has to happen before the statement is compiled, while write_position is at its first bit and
    // the span on its first element.
    codegen.statements[codegen.statement_count++] = {eeprom_image.write_position,
                                                     line_of(source_span.start)};
}

// label -> a new name on its own: the address where the next statement's code begins.
void define_label() {
    check_symbol_room();
    insert_symbol(last_element_name().view(), SYM_LABEL, eeprom_image.write_position);
}

}  // namespace

void reset_codegen() {
    fixup_list.count = 0;
    codegen.gosub_total = 0;
    codegen.gosub_counter = 0;
    codegen.first_statement = false;
    codegen.statement_count = 0;
    codegen.line = 1;
    codegen.line_offset = 0;
}

void count_gosubs() {
    rewind_elements();
    uint16_t total = 0;
    for (ElementRead e = next_element(); !e.at_end; e = next_element()) {
        if (e.kind != SYM_INSTRUCTION || e.value != INSTRUCTION_GOSUB) continue;
        if (++total > GOSUB_LIMIT) raise_compile_error("Limit of 255 GOSUBs exceeded");
    }
    codegen.gosub_total = uint8_t(total);
}

void generate_code() {
    rewind_elements();
    // reset_codegen sets gosub_total to 0, so the count made beforehand is carried across it.
    uint8_t total = codegen.gosub_total;
    reset_codegen();
    reset_for_stack();
    codegen.gosub_total = total;
    // One field for the start address plus one per GOSUB: with 2 GOSUBs the code starts at bit 14
    // * 3 = 42.
    eeprom_image.write_position = uint16_t(ADDRESS_FIELD_BITS * (total + 1));
    for (;;) {
        ElementRead e = next_element();
        if (e.at_end) {
            if (codegen.first_statement) emit_token(TOK_END);
            return;
        }
        if (e.kind == SYM_LABEL) raise_compile_error("Label is already defined");
        if (e.kind == SYM_UNDEFINED) {
            define_label();
        } else {
            if (!codegen.first_statement) {
                // Field 0 gets the address of the first real statement; labels in front of it
                // share that address.
                write_address_at(0, eeprom_image.write_position);
                codegen.first_statement = true;
            }
            record_statement();
            if (e.kind == SYM_VARIABLE) {
                unread_element();
                compile_assignment();
            } else if (e.kind == SYM_INSTRUCTION) {
                compile_instruction(e.value);
            } else {
                raise_compile_error("Expected a label, variable, or instruction");
            }
        }
        expect_statement_end();
    }
}

void resolve_fixups() {
    for (uint16_t i = 0; i < fixup_list.count; ++i) {
        const Fixup& fixup = fixup_list.entries[i];
        // Reading the reference again looks its name up anew and puts the span on it for the
        // error.
        element_list.read_position = fixup.element;
        ElementRead e = next_element();
        if (e.kind != SYM_LABEL) raise_compile_error("Undefined label");
        write_address_at(fixup.field, e.value);
    }
}

uint16_t stream_end() {
    // generate_code moves write_position past the address fields even when no statement follows,
    // so it cannot serve as the end then.
    return codegen.first_statement ? eeprom_image.write_position : 0;
}

void compile_label_reference() {
    uint16_t position = element_list.read_position;
    ElementRead e = next_element();
    if (e.kind == SYM_LABEL) {
        emit_address(e.value);
        return;
    }
    if (e.kind != SYM_UNDEFINED) raise_compile_error("Expected a label");
    // A full list means more address fields than the EEPROM holds: the program cannot fit.
    if (fixup_list.count >= FIXUP_CAPACITY) raise_compile_error("EEPROM full");
    // The read position may have stood on erased elements; the fix-up stores the place of the
    // label itself.
    while (element_list.entries[position].kind == SYM_ERASED)
        ++position;
    fixup_list.entries[fixup_list.count++] = {position, eeprom_image.write_position};
    reserve_address();
}
