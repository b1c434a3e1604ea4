/*
 * Compiles the item lists of serial output and input into the program stream. Two loops take one
 * item per round from the shared element list and then look for a comma, leaving whatever else
 * ends the list to the caller. Within an item, flag 1 announces a further value and flag 0 closes
 * the run. Expressions share one working buffer, so a value read early but written late waits in a
 * staging slot, or is compiled again after read_position is set back.
 */
#include "compiler/item_lists.h"

#include "compiler/compile_error.h"
#include "compiler/eeprom_image.h"
#include "compiler/expressions.h"
#include "compiler/lexer.h"
#include "editor/text_buffer.h"

namespace {

// One character of a name as an item of its own, announcing the next item.
void emit_character_item(uint8_t c) {
    emit_constant(c);
    emit_flag(false);
    emit_flag(true);
}

// A "," consumed gives flag 1 and another item; anything else ends the list with flag 0.
bool item_follows() {
    ElementRead e = next_element();
    if (e.kind == SYM_COMMA) {
        emit_flag(true);
        return true;
    }
    if (!e.at_end) unread_element();
    emit_flag(false);
    return false;
}

// Writes no leading flag, as an output item's first value needs none. The depth is where the stack
// check starts counting, to allow for values written earlier.
void bare_value(uint8_t depth) {
    compile_expression(depth);
    flush_buffer();
}

void value(uint8_t depth) {
    compile_expression(depth);
    emit_value();
}

// STR {?} bytevar {\count}
void output_string(bool& name, bool& quote) {
    // The name goes out as items ahead of this one, and the variable is left unread for
    // expect_byte_variable.
    if (optional_question()) {
        name = quote = true;
        write_item_name(true);
    }
    uint8_t index = expect_byte_variable();
    if (optional_backslash()) {
        emit_constant(index);
        value(1);
    } else {
        emit_constant(uint16_t(ITEM_STRING + index));
        emit_constant_value(ITEM_DEFAULT_LENGTH);
    }
    emit_flag(false);
}

// One output item; the flags say what follows its code.
void compile_output_item(bool& name, bool& quote) {
    ElementRead e = next_element();
    switch (e.kind) {
        case SYM_ASC:  // ASC ? expression
            if (!optional_question()) raise_compile_error("Expected '?'");
            name = quote = true;
            write_item_name(true);
            bare_value(1);
            break;
        case SYM_STR:
            output_string(name, quote);
            // output_string has already written the closing flag 0; a break would add a second
            // one.
            return;
        case SYM_REP:  // REP character \ count
            bare_value(0);
            expect_backslash();
            emit_constant_value(ITEM_REPEAT);
            // Depth 2 allows for the character and the ITEM_REPEAT code written before the count.
            value(2);
            break;
        case SYM_FORMATTER: {  // formatter {?} expression
            uint16_t formatter = e.value;
            if (optional_question()) {
                name = true;
                write_item_name(false);
                if ((formatter & 0x0F) != FORMATTER_DECIMAL) formatter |= FORMATTER_INDICATED;
            }
            emit_constant(formatter);
            value(1);
            break;
        }
        case SYM_QUESTION:  // ? expression, in decimal
            name = true;
            write_item_name(false);
            emit_constant(ITEM_DEC);
            value(1);
            break;
        default:
            if (!e.at_end) unread_element();
            bare_value(1);
            break;
    }
    emit_flag(false);
}

// STR bytevar \ count {\ terminator}
void input_string() {
    uint8_t index = expect_byte_variable();
    expect_backslash();
    compile_expression(2);
    // The count is read first but written last, and compiling the terminator or emitting a
    // constant clears the working buffer.
    save_slot(1);
    bool terminated = optional_backslash();
    if (terminated) compile_expression(0);
    emit_flag(true);
    if (terminated) {
        flush_buffer();
        emit_flag(true);
        emit_constant(uint16_t(ITEM_STRING + index));
    } else {
        emit_constant(index);
    }
    load_slot(1);
    emit_value();
    emit_flag(false);
}

// WAITSTR bytevar {\ length}
void input_wait_string() {
    uint8_t index = expect_byte_variable();
    if (optional_backslash()) {
        compile_expression(1);
        // The code must precede the length, and emitting it overwrites the working buffer.
        save_slot(1);
        emit_constant_value(uint16_t(ITEM_WAITSTR_LENGTH + index));
        load_slot(1);
        emit_value();
    } else {
        emit_constant_value(uint16_t(ITEM_WAITSTR + index));
        emit_constant_value(ITEM_DEFAULT_LENGTH);
    }
    emit_flag(false);
}

// WAIT ( value {, value} ): checked in source order, written last value first.
void input_wait() {
    expect_open_paren();
    uint16_t positions[WAIT_VALUES];
    uint8_t n = 0;
    for (;;) {
        positions[n] = element_list.read_position;
        // Earlier values are written later, so they are checked at greater depths: with the limit
        // of 6, the first at 5 and the sixth at 0.
        compile_expression(uint8_t(WAIT_VALUES - 1 - n));
        ++n;
        ElementRead e = next_element();
        if (e.kind != SYM_COMMA) {
            if (!e.at_end) unread_element();
            expect_close_paren();
            break;
        }
        // Raised before the next round could store past the end of positions.
        if (n == WAIT_VALUES) raise_compile_error("Limit of 6 values exceeded");
    }
    uint16_t after = element_list.read_position;
    emit_flag(true);
    for (uint8_t j = n; j-- > 0;) {
        element_list.read_position = positions[j];
        // Depth 0 is enough here, since the first pass already checked this value at least as
        // deep.
        bare_value(0);
        emit_flag(true);
    }
    element_list.read_position = after;
    emit_constant(ITEM_WAIT);
    emit_constant_value(n);
    emit_flag(false);
}

// Unlike output items, input items flag their first value too, because a plain variable has none
// and starts with flag 0.
void compile_input_item() {
    ElementRead e = next_element();
    switch (e.kind) {
        case SYM_STR:
            input_string();
            break;
        case SYM_SKIP:  // SKIP count
            emit_constant_value(ITEM_REPEAT);
            value(1);
            emit_flag(false);
            break;
        case SYM_WAITSTR:
            input_wait_string();
            break;
        case SYM_WAIT:
            input_wait();
            break;
        case SYM_NUM:
        case SYM_FORMATTER:  // NUM var, formatter var
            emit_constant_value(e.value);
            emit_constant_value(0);
            emit_flag(false);
            emit_target(1);
            break;
        default:  // var
            if (!e.at_end) unread_element();
            emit_flag(false);
            emit_target(1);
            break;
    }
}

}  // namespace

// ASC ? x gives the characters of x = and an opening quote, then the value, the closing quote and
// the return, each an item of its own.
void compile_output_items() {
    do {
        bool name = false;
        bool quote = false;
        compile_output_item(name, quote);
        if (quote) {
            emit_flag(true);
            emit_constant(ITEM_QUOTE);
            emit_flag(false);
        }
        if (name) {
            emit_flag(true);
            emit_constant(ITEM_RETURN);
            emit_flag(false);
        }
    } while (item_follows());
}

void compile_input_items() {
    do {
        compile_input_item();
    } while (item_follows());
}

void write_item_name(bool quote) {
    ElementList& list = element_list;
    uint16_t first = list.read_position;
    // Compiled only to find where the expression ends; nothing of it is emitted.
    compile_expression(0);
    uint16_t end = list.read_position;
    while (first < end && list.entries[first].kind == SYM_ERASED)
        ++first;
    if (first < end) {
        const Element& last = list.entries[end - 1];
        uint16_t stop = uint16_t(last.start + last.length);
        // Copies the source text as typed, spaces included: a first element at 10 and a last one
        // at 15 of length 2 give positions 10 to 16.
        for (uint16_t p = list.entries[first].start; p < stop; ++p)
            emit_character_item(char_at(p));
    }
    // The caller compiles the same elements again for the value.
    list.read_position = first;
    emit_character_item(' ');
    emit_character_item('=');
    emit_character_item(' ');
    if (quote) emit_character_item(ITEM_QUOTE);
}
