/*
 * Turns the CON, DATA and VAR statements of the element list into symbols, EEPROM bytes and RAM
 * variables. Each pass walks the statements, keeps a name with begin_definition, reads the rest
 * and then calls define, which uses that kept name, so one definition has to finish before the
 * next begins. The first run settles what can be computed already and the second takes what was
 * left, so the two runs have to come in that order. Finished statements are erased, which keeps
 * the second run from meeting a name it has already defined.
 */
#include "compiler/declarations.h"

#include "compiler/compile_error.h"
#include "compiler/const_expr.h"
#include "compiler/eeprom_image.h"
#include "compiler/lexer.h"
#include "compiler/symbols.h"

RamMap ram_map;
DeclaredVariables declared_variables;

namespace {

// The name of the declaration being defined and where it stands, kept by begin_definition.
SymbolName definition_name;
SourceSpan definition_span;

// The DATA address, 0 at the start of each DATA run; and which run it is.
uint16_t data_address;
bool data_second_run;

// Indexed by size code. The codes rise with the size, which apply_modifiers relies on when it
// compares and subtracts them.
constexpr uint8_t SIZE_BITS[4] = {1, 4, 8, 16};
constexpr unsigned VARIABLE_SPACE_BITS = 208;  // W0 to W12
constexpr uint8_t FIRST_VARIABLE_WORD = 3;     // after INS, OUTS, DIRS

// The statement's first element must be a new name; it is kept for insert_symbol.
void begin_definition(uint16_t mark) {
    // The pass has read beyond the name to recognise the keyword, so this steps back; afterwards
    // the keyword is the next element again.
    element_list.read_position = mark;
    if (next_element().kind != SYM_UNDEFINED) raise_compile_error("Symbol is already defined");
    check_symbol_room();
    // Reading the rest of the declaration moves on to other elements, so name and span are saved
    // now.
    definition_name = last_element_name();
    definition_span = source_span;
}

void define(uint8_t type, uint16_t value) {
    insert_symbol(definition_name.view(), type, value);
}

void define_variable(uint16_t reference, uint16_t count) {
    define(SYM_VARIABLE, reference);
    DeclaredVariables& list = declared_variables;
    // Beyond the capacity only the list entry is dropped; the symbol is defined all the same.
    if (list.count < DECLARED_VARIABLES_CAPACITY)
        list.entries[list.count++] = {definition_span, reference, uint8_t(count)};
}

// Places one DATA byte at the DATA address; the first run only counts the address.
void place_data_byte(uint8_t byte, bool has_value) {
    EepromImage& e = eeprom_image;
    if (data_address >= EEPROM_SIZE) raise_compile_error("Location is out of range");
    if (data_second_run) {
        // An "@" item can move the address back over bytes already placed, so every byte is tested
        // for overlap.
        if (e.occupancy[data_address] != OCC_FREE)
            raise_compile_error("Location already contains data");
        e.occupancy[data_address] = has_value ? OCC_DATA_VALUE : OCC_DATA_RESERVED;
        e.image[data_address] = byte;
        e.data_sources[data_address] = source_span;
    }
    ++data_address;
}

void place_data_item(uint16_t value, bool word, bool has_value) {
    // Low byte first: the word 0x1234 at address 10 puts 0x34 at 10 and 0x12 at 11.
    place_data_byte(uint8_t(value), has_value);
    if (word) place_data_byte(uint8_t(value >> 8), has_value);
}

// item -> "@" address | {"WORD"} "(" count ")" | {"WORD"} value {"(" count ")"}
void data_item(bool& name_pending) {
    ElementRead r = next_element();
    if (r.kind == SYM_AT) {
        // Evaluated strictly in both runs, like the counts below. A provisional address or count
        // would shift the layout, and names defined in the first run would no longer match the
        // bytes placed in the second.
        uint16_t address = eval_constant();
        if (address >= EEPROM_SIZE) raise_compile_error("Location is out of range");
        data_address = address;
        if (name_pending) define(SYM_CONSTANT, data_address);
        name_pending = false;
        return;
    }
    if (name_pending) define(SYM_CONSTANT, data_address);
    name_pending = false;
    bool word = false;
    if (r.kind == SYM_SIZE && r.value == SIZE_WORD) {
        word = true;
        r = next_element();
    }
    // A "(" in this place is a count and not the start of a value, so a value cannot begin with a
    // parenthesis: "(4)" reserves 4 bytes and "WORD (4)" reserves 8.
    if (r.kind == SYM_OPEN_PAREN) {
        uint16_t count = eval_constant();
        for (uint16_t i = 0; i < count; ++i)
            place_data_item(0, word, false);
        expect_close_paren();
        return;
    }
    unread_element();
    // The value does not affect the layout, so the first run tolerates undefined names and needs
    // only the expression's end.
    uint16_t value = data_second_run ? eval_constant() : eval_constant_lenient().value;
    if (peek_element().kind == SYM_OPEN_PAREN) {
        skip_element();
        uint16_t count = eval_constant();
        for (uint16_t i = 0; i < count; ++i)
            place_data_item(value, word, true);
        expect_close_paren();
    } else {
        place_data_item(value, word, true);
    }
}

// The statement's second element, already read, tells a declaration of the pass's kind.
struct DeclarationStart {
    bool found;
    uint16_t mark;
};

DeclarationStart next_declaration(uint8_t keyword) {
    for (;;) {
        StatementStart first = mark_statement();
        if (first.at_end) return {false, first.mark};
        ElementRead second = next_element();
        if (second.kind == keyword) return {true, first.mark};
        skip_statement(second.kind);
    }
}

}  // namespace

// name "CON" constant-expression
void con_pass(bool second) {
    rewind_elements();
    for (DeclarationStart d; (d = next_declaration(SYM_CON)).found;) {
        begin_definition(d.mark);
        next_element();  // "CON"
        // With "A CON B" before "B CON 5", the first run leaves A and defines B, and the second
        // gives A the value 5. One more forward step fails: in "A CON B", "B CON C", "C CON 5" the
        // second run reaches A while B is still undefined.
        LenientConstant c =
            second ? LenientConstant{eval_constant(), false} : eval_constant_lenient();
        if (!c.used_undefined) {
            define(SYM_CONSTANT, c.value);
            expect_statement_end();
            erase_elements(d.mark);
        } else {
            expect_statement_end();  // left for the second run
        }
    }
}

// {name} "DATA" {item {"," item}}
void data_pass(bool second) {
    // Both runs start from 0 and repeat the same address steps, so the second places bytes where
    // the first counted them.
    data_address = 0;
    data_second_run = second;
    rewind_elements();
    for (;;) {
        StatementStart first = mark_statement();
        if (first.at_end) return;
        bool name_pending = false;
        if (first.kind != SYM_DATA) {
            ElementRead r = next_element();
            if (r.kind != SYM_DATA) {
                skip_statement(r.kind);
                continue;
            }
            // The name is defined by the first item; the second run sees an unnamed statement.
            begin_definition(first.mark);
            erase_elements(first.mark);
            next_element();  // "DATA"
            name_pending = true;
        }
        if (peek_element().kind == SYM_END_OF_STATEMENT) {
            if (name_pending) define(SYM_CONSTANT, data_address);
            next_element();
            erase_elements(first.mark);
            continue;
        }
        for (;;) {
            data_item(name_pending);
            ElementRead r = next_element();
            if (r.kind == SYM_COMMA) continue;
            if (r.kind == SYM_END_OF_STATEMENT) break;
            raise_compile_error("Expected ',', end-of-line, or ':'");
        }
        // The first run has to keep the items, since only the second writes their bytes.
        if (second) erase_elements(first.mark);
    }
}

uint16_t apply_modifiers(uint16_t variable) {
    uint8_t s = variable_size(variable);
    uint8_t i = variable_index(variable);
    while (peek_element().kind == SYM_PERIOD) {
        // Taken after a peek, the "." leaves the span on the variable before it: that is what
        // "Variable is already bit-size" selects.
        skip_element();
        if (s == SIZE_BIT) raise_compile_error("Variable is already bit-size");
        ElementRead r = next_element();
        if (r.kind != SYM_MODIFIER) raise_compile_error("Expected a variable modifier");
        uint8_t t = variable_size(r.value);
        unsigned k = variable_index(r.value);
        if (t >= s) raise_compile_error("Expected a smaller-size variable modifier");
        // A variable of size s holds 2^d parts of size t, and m is the highest part number. The
        // extra 1 is there because a nibble holds four bits while the other steps only double.
        // Word 1, byte part 1, bit 7: d = 1 gives index 1 * 2 + 1 = 3, then d = 3 gives 3 * 8 + 7
        // = 31.
        unsigned d = unsigned(s - t) + (t == SIZE_BIT ? 1 : 0);
        unsigned m = (1u << d) - 1;
        // 0x80 selects the last part whatever the variable's size: bit 15 of a word, bit 7 of a
        // byte.
        if (k == 0x80) k = m;
        if (k > m) raise_compile_error("Variable modifier is out-of-range");
        s = t;
        i = uint8_t((unsigned(i) << d) + k);
    }
    return variable_reference(s, i);
}

// name "VAR" size {"(" count ")"} | name "VAR" variable {"." modifier}
void var_pass(bool second) {
    RamMap& map = ram_map;
    if (!second) {
        declared_variables.count = 0;
        map.used_bits = 0;
        for (uint8_t& c : map.count)
            c = 0;
    } else {
        // Each size starts where the larger one ends, counted in its own units, so everything is
        // aligned without gaps. With 1 word, 2 bytes, 1 nibble and 1 bit: words start at 3, bytes
        // at 2 * (3 + 1) = 8, nibbles at 2 * (8 + 2) = 20, bits at 4 * (20 + 1) = 84.
        unsigned word = FIRST_VARIABLE_WORD;
        unsigned byte = 2 * (word + map.count[SIZE_WORD]);
        unsigned nib = 2 * (byte + map.count[SIZE_BYTE]);
        unsigned bit = 4 * (nib + map.count[SIZE_NIB]);
        map.next_index[SIZE_WORD] = uint8_t(word);
        map.next_index[SIZE_BYTE] = uint8_t(byte);
        map.next_index[SIZE_NIB] = uint8_t(nib);
        map.next_index[SIZE_BIT] = uint8_t(bit);
    }
    rewind_elements();
    for (DeclarationStart d; (d = next_declaration(SYM_VAR)).found;) {
        begin_definition(d.mark);
        next_element();  // "VAR"
        ElementRead r = next_element();
        if (r.kind == SYM_SIZE) {
            uint8_t s = uint8_t(r.value & 3);
            uint16_t count = 1;
            if (peek_element().kind == SYM_OPEN_PAREN) {
                skip_element();
                count = eval_constant();
                SourceSpan count_span = source_span;
                if (count == 0) raise_compile_error("Array size cannot be 0");
                expect_close_paren();
                // Puts the span back on the count, so that "Out of variable space" selects it and
                // not the ")".
                source_span = count_span;
            }
            if (!second) {
                // The sums are made in unsigned and checked before they are narrowed to the 8-bit
                // fields of the map.
                unsigned total = map.count[s] + unsigned(count);
                unsigned bits = map.used_bits + unsigned(count) * SIZE_BITS[s];
                if (count > 255 || total > 255 || bits > VARIABLE_SPACE_BITS)
                    raise_compile_error("Out of variable space");
                map.count[s] = uint8_t(total);
                map.used_bits = uint8_t(bits);
                expect_statement_end();
            } else {
                uint8_t index = map.next_index[s];
                // An array takes count consecutive indexes, and its symbol refers to the first.
                map.next_index[s] = uint8_t(index + count);
                define_variable(variable_reference(s, index), count);
                expect_statement_end();
                erase_elements(d.mark);
            }
        } else if (r.kind == SYM_VARIABLE) {
            // In the first run this handles targets that are already known; an alias of a variable
            // allocated by this pass waits for the second run.
            define_variable(apply_modifiers(r.value), 1);
            expect_statement_end();
            erase_elements(d.mark);
        } else if (r.kind == SYM_UNDEFINED) {
            // The second run defines in source order, so an alias has to stand after the variable
            // it names.
            if (second) raise_compile_error("Undefined symbol");
            // Test the modifiers as if the target were a word; the second run defines it.
            apply_modifiers(variable_reference(SIZE_WORD, 0));
            expect_statement_end();
        } else {
            raise_compile_error("Expected a variable");
        }
    }
}
