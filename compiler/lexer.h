// The lexer and the element list: the whole text becomes one list of elements before any pass
// looks at it; every later pass reads the program only through the access and parser
// operations here. Each element remembers its source text so that an error can select it.
#pragma once

#include <cstdint>

#include "compiler/symbols.h"

// One element: kind is a SymbolKind, length the number of source characters modulo 256.
struct Element {
    uint8_t kind;
    uint16_t value;
    uint8_t length;
    uint16_t start;
};

constexpr uint16_t ELEMENT_CAPACITY = 10922;  // a 64 KB area of 6-byte entries

struct ElementList {
    Element entries[ELEMENT_CAPACITY];
    uint16_t end;            // number of entries written by the lexer
    uint16_t read_position;  // index of the next entry to read; passes may save and set it
};

extern ElementList element_list;

// ---------------------------------------------------------------- lexer

// Moves the gap of the text buffer to the end, writes the NUL end mark and fills the list.
void lex_source();

// ---------------------------------------------------------------- element access

// Four bytes, value last: small enough to come back in one register.
struct ElementRead {
    uint8_t kind;
    bool at_end;  // the end of the list: kind is SYM_END_OF_STATEMENT, the span is unchanged
    uint16_t value;
};

void rewind_elements();
// Skips erased entries, sets the current span to the entry's text and moves past it; an entry
// still SYM_UNDEFINED is looked up again by its name first (and rewritten with the result).
ElementRead next_element();
// As next_element, then the read position and the span are put back.
ElementRead peek_element();
void unread_element();  // exactly one entry back, erased or not
void skip_element();    // exactly one entry forward

struct StatementStart {
    uint16_t mark;  // read position before the statement's first element
    uint8_t kind;
    uint16_t value;
    bool at_end;
};
StatementStart mark_statement();
// Every entry from mark up to, not including, the read position becomes SYM_ERASED.
void erase_elements(uint16_t mark);

// The upper-cased name that the source text of an entry holds (a name element, length <= 32).
SymbolName element_name(uint16_t index);
// The name of the entry that next_element returned last (the entry before the read position).
SymbolName last_element_name();

// ---------------------------------------------------------------- parser operations

// Reads until an end of statement unless kind (the kind just read) already is one.
void skip_statement(uint8_t kind);
void expect_defined(uint8_t kind);  // "Undefined symbol" for SYM_UNDEFINED
void expect_statement_end();        // "Expected ':' or end-of-line"
void expect_open_paren();           // "Expected '('"
void expect_close_paren();          // "Expected ')'"
void expect_open_bracket();         // "Expected '['"
void expect_close_bracket();        // "Expected ']'"
void expect_equals();               // "Expected '='"
void expect_to();                   // "Expected 'TO'"
void expect_comma();                // "Expected ','"
bool optional_question();           // takes a "?" when one follows
bool optional_backslash();          // takes a "\" when one follows
void expect_backslash();            // "Expected '\'", selecting the element before it
uint8_t expect_byte_variable();     // "Expected a byte variable"; returns the byte index
