/*
 * Turns the program text into a flat list of elements in one scan, then hands that list to a
 * parser through one read position. lex_source dispatches on the character at hand to a routine
 * that writes elements and returns the offset just after what it took. The scan must run before
 * the access functions, and the text must stay in place afterwards, because names are read again
 * from it. Errors on both sides are reported through the shared source_span, which is set before
 * the error is raised.
 */
#include "compiler/lexer.h"

#include "compiler/compile_error.h"
#include "editor/text_buffer.h"
#include "screen/case_tables.h"

// Reading changes this list too: next_element fills in names declared since the scan, and
// erase_elements blanks entries without moving the others, so indexes stay valid.
ElementList element_list;

namespace {

// Lexer state of the one scan.
uint16_t text_length;  // offset of the NUL end mark
bool statement_open;   // an element was written since the last end of statement
// is_identifier_char of every code, taken once per scan: the scan asks for every character.
IdentifierChar identifier_chars[256];

const uint8_t* text() {
    return text_buffer.area;
}

// NUL is left out on purpose: it ends a line or the text, so loops that skip blanks stop there
// without a length check.
bool is_white_space(uint8_t c) {
    return c >= 0x01 && c <= 0x20;
}

// The end of a span that covers the one character at q: the end mark is no text character,
// so a span on it stays empty and never reaches past the text.
uint16_t one_character_end(uint16_t q) {
    return q < text_length ? uint16_t(q + 1) : q;
}

// Never returns, so callers carry on below it as if the tested condition were false.
[[noreturn]] void fail_at(uint16_t start, uint16_t end, const char* message) {
    source_span = {start, end};
    raise_compile_error(message);
}

void write_element(uint8_t kind, uint16_t value, uint16_t start, uint16_t end) {
    ElementList& list = element_list;
    if (list.end >= ELEMENT_CAPACITY) fail_at(0, 0, "Too many elements");
    list.entries[list.end++] = {kind, value, uint8_t(end - start), start};
    statement_open = kind != SYM_END_OF_STATEMENT;
}

// A NUL, ":" or "'" closes the statement when anything was written since the last one.
void end_statement(uint16_t at) {
    // Empty statements leave no trace: "::" after an element gives one end of statement, and blank
    // or comment-only lines give none.
    if (statement_open) write_element(SYM_END_OF_STATEMENT, 0, at, one_character_end(at));
}

// The value of c as a digit of base, or -1.
int digit_value(uint8_t c, unsigned base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    return d >= 0 && unsigned(d) < base ? d : -1;
}

// number -> digits of base; start is the "$", "%" or first digit, first the first digit.
uint16_t lex_number(uint16_t start, uint16_t first, unsigned base) {
    if (digit_value(text()[first], base) < 0) {
        fail_at(first, one_character_end(first),
                base == 16 ? "Expected hex digit" : "Expected binary digit");
    }
    uint32_t value = 0;
    unsigned digits = 0;
    uint16_t q = first;
    // The first character that is no digit of the base ends the number without an error, so "%102"
    // gives the constant 2 (from "%10") and then the constant 2.
    for (int d; (d = digit_value(text()[q], base)) >= 0; ++q) {
        // Leading zeros count as digits, so a small value can still fail here.
        if (++digits > 16) fail_at(start, uint16_t(q + 1), "Constant exceeds 16 digits");
        value = value * base + unsigned(d);
        // Testing after each digit keeps value at 0xFFFF or less before the next multiplication,
        // so the 32 bits cannot overflow. For 65536 the last step is 6553 * 10 + 6, which fails.
        if (value > 0xFFFF) fail_at(start, uint16_t(q + 1), "Constant exceeds 16 bits");
    }
    write_element(SYM_CONSTANT, uint16_t(value), start, q);
    return q;
}

// string -> '"' character {character} '"'; each character a constant, commas between them.
uint16_t lex_string(uint16_t open) {
    uint16_t q = uint16_t(open + 1);
    if (text()[q] == '"') fail_at(open, uint16_t(q + 1), "Expected character(s)");
    if (text()[q] == 0) fail_at(open, one_character_end(q), "Expected terminating '\"'");
    for (;;) {
        uint8_t c = text()[q];
        // The written comma makes a string read like a list of constants. It has no character of
        // its own in the text, so it borrows the span of the character after it.
        if (q > open + 1) write_element(SYM_COMMA, 0, q, uint16_t(q + 1));
        // The quotes belong to the spans of the outer characters: "AB" with its opening quote at 0
        // gives A over 0 to 2, a comma over 2 to 3, and B over 2 to 4.
        uint16_t start = q == open + 1 ? open : q;
        uint8_t after = text()[q + 1];
        if (after == '"') {
            write_element(SYM_CONSTANT, c, start, uint16_t(q + 2));
            return uint16_t(q + 2);
        }
        if (after == 0)
            fail_at(uint16_t(q + 1), one_character_end(uint16_t(q + 1)),
                    "Expected terminating '\"'");
        write_element(SYM_CONSTANT, c, start, uint16_t(q + 1));
        ++q;
    }
}

// name -> up to 32 symbol characters, upper-cased, looked up at once.
uint16_t lex_name(uint16_t start) {
    SymbolName name{};
    uint16_t q = start;
    for (IdentifierChar ic; (ic = identifier_chars[text()[q]]).yes; ++q) {
        if (name.length == SYMBOL_NAME_MAX)
            fail_at(start, uint16_t(q + 1), "Symbol exceeds 32 characters");
        name.text[name.length++] = char(ic.ch);
    }
    // An unknown name is no error here; it is written with whatever type the lookup gives, and
    // next_element looks up undefined ones again.
    SymbolLookup found = lookup_symbol(name.view());
    write_element(found.type, found.value, start, q);
    return q;
}

// operator -> c1 {blanks} c2 when that pair is a symbol, else c1 alone.
uint16_t lex_operator(uint16_t start) {
    char pair[2] = {char(text()[start]), 0};
    uint16_t q = uint16_t(start + 1);
    while (is_white_space(text()[q]))
        ++q;
    // Blanks may part the two characters, but a NUL may not, so a pair never reaches across a line
    // end.
    if (text()[q] != 0) {
        pair[1] = char(text()[q]);
        SymbolLookup two = lookup_symbol({pair, 2});
        if (two.found) {
            write_element(two.type, two.value, start, uint16_t(q + 1));
            return uint16_t(q + 1);
        }
    }
    SymbolLookup one = lookup_symbol({pair, 1});
    if (!one.found) fail_at(start, uint16_t(start + 1), "Unrecognized character");
    write_element(one.type, one.value, start, uint16_t(start + 1));
    // Only the first character is consumed; the blanks and the character looked at after it go
    // back to the main loop.
    return uint16_t(start + 1);
}

}  // namespace

void lex_source() {
    // The scan reads the area by plain offsets from 0, so the gap has to lie behind the whole text
    // before the end mark is written there.
    move_gap(text_buffer.length);
    text_length = text_buffer.length;
    text_buffer.area[text_length] = 0;
    element_list.end = 0;
    element_list.read_position = 0;
    statement_open = false;
    for (unsigned c = 0; c < 256; ++c)
        identifier_chars[c] = is_identifier_char(uint8_t(c));

    uint16_t p = 0;
    for (;;) {
        while (is_white_space(text()[p]))
            ++p;
        uint8_t c = text()[p];
        if (c == 0) {
            end_statement(p);
            // A NUL before text_length only ends a line; the one at text_length ends the scan.
            if (p == text_length) return;
            ++p;
        } else if (c == ':') {
            end_statement(p);
            ++p;
        } else if (c == '\'') {
            end_statement(p);
            while (text()[p] != 0)
                ++p;
            if (p == text_length) return;
            ++p;
        } else if (c == ',') {
            write_element(SYM_COMMA, 0, p, uint16_t(p + 1));
            ++p;
        } else if (c >= '0' && c <= '9') {
            // Digits are tested before identifier characters, so a name cannot begin with one:
            // "3X" gives the constant 3 and then the name X.
            p = lex_number(p, p, 10);
        } else if (c == '$') {
            p = lex_number(p, uint16_t(p + 1), 16);
        } else if (c == '%') {
            p = lex_number(p, uint16_t(p + 1), 2);
        } else if (c == '"') {
            p = lex_string(p);
        } else if (identifier_chars[c].yes) {
            p = lex_name(p);
        } else {
            p = lex_operator(p);
        }
    }
}

// ---------------------------------------------------------------- element access

void rewind_elements() {
    element_list.read_position = 0;
}

// Rebuilds the name from the text buffer, as an element keeps only its offset and length. An index
// of ELEMENT_CAPACITY or more reads entry 0.
SymbolName element_name(uint16_t index) {
    const Element& e = element_list.entries[index < ELEMENT_CAPACITY ? index : 0];
    SymbolName name{};
    for (uint16_t i = 0; i < e.length && name.length < SYMBOL_NAME_MAX; ++i)
        name.text[name.length++] = char(to_upper(text_buffer.area[uint16_t(e.start + i)]));
    return name;
}

// Names the element that next_element consumed last; a peek does not change which one that is.
SymbolName last_element_name() {
    return element_name(uint16_t(element_list.read_position - 1));
}

ElementRead next_element() {
    ElementList& list = element_list;
    uint16_t p = list.read_position;
    while (p < list.end && list.entries[p].kind == SYM_ERASED)
        ++p;
    // Past the end every read gives an end of statement and moves neither the position nor
    // source_span, so loops that wait for a statement's end finish.
    if (p >= list.end) return {SYM_END_OF_STATEMENT, true, 0};
    Element& e = list.entries[p];
    if (e.kind == SYM_UNDEFINED) {
        // A user name declared since this entry was last read reaches it here.
        SymbolLookup found = lookup_symbol(element_name(p).view());
        // The result is stored in the entry, so a name once resolved is not looked up again, even
        // after a rewind; one still undefined is tried again at its next read.
        e.kind = found.type;
        e.value = found.value;
    }
    source_span = {e.start, uint16_t(e.start + e.length)};
    list.read_position = uint16_t(p + 1);
    return {e.kind, false, e.value};
}

// Restores source_span as well as the position, so an error raised after a peek still marks the
// element consumed before it.
ElementRead peek_element() {
    uint16_t position = element_list.read_position;
    SourceSpan span = source_span;
    ElementRead r = next_element();
    element_list.read_position = position;
    source_span = span;
    return r;
}

// Meant for use after a read that was not at_end, since a read at the end consumes nothing to step
// back over.
void unread_element() {
    if (element_list.read_position > 0) --element_list.read_position;
}

void skip_element() {
    if (element_list.read_position < element_list.end) ++element_list.read_position;
}

// The mark is taken before the first element is read, so passing it to erase_elements covers that
// element too.
StatementStart mark_statement() {
    uint16_t mark = element_list.read_position;
    ElementRead r = next_element();
    return {mark, r.kind, r.value, r.at_end};
}

// Erases from mark up to but not including the read position: with mark 4 and position 9, entries
// 4 to 8.
void erase_elements(uint16_t mark) {
    for (uint16_t i = mark; i < element_list.read_position; ++i)
        element_list.entries[i].kind = SYM_ERASED;
}

// ---------------------------------------------------------------- parser operations

namespace {

// The read moves source_span to the offending element before the error is raised, unless the list
// has ended.
void expect_kind(uint8_t kind, const char* message) {
    if (next_element().kind != kind) raise_compile_error(message);
}

bool optional_kind(uint8_t kind) {
    if (peek_element().kind != kind) return false;
    skip_element();
    return true;
}

}  // namespace

// Takes the kind of the element already read; when that is the end of statement, nothing more is
// consumed.
void skip_statement(uint8_t kind) {
    while (kind != SYM_END_OF_STATEMENT)
        kind = next_element().kind;
}

void expect_defined(uint8_t kind) {
    if (kind == SYM_UNDEFINED) raise_compile_error("Undefined symbol");
}

void expect_statement_end() {
    expect_kind(SYM_END_OF_STATEMENT, "Expected ':' or end-of-line");
}
void expect_open_paren() {
    expect_kind(SYM_OPEN_PAREN, "Expected '('");
}
void expect_close_paren() {
    expect_kind(SYM_CLOSE_PAREN, "Expected ')'");
}
void expect_open_bracket() {
    expect_kind(SYM_OPEN_BRACKET, "Expected '['");
}
void expect_close_bracket() {
    expect_kind(SYM_CLOSE_BRACKET, "Expected ']'");
}
void expect_to() {
    expect_kind(SYM_TO, "Expected 'TO'");
}
void expect_comma() {
    expect_kind(SYM_COMMA, "Expected ','");
}

// Comparison operators share one kind, so the value has to tell "=" from the others.
void expect_equals() {
    ElementRead r = next_element();
    if (r.kind != SYM_COMPARE_OP || r.value != 0x1C) raise_compile_error("Expected '='");
}

bool optional_question() {
    return optional_kind(SYM_QUESTION);
}
bool optional_backslash() {
    return optional_kind(SYM_BACKSLASH);
}

void expect_backslash() {
    if (!optional_backslash()) raise_compile_error("Expected '\\'");
}

// A variable's value holds both its size and its index; the size is checked and only the index
// returned.
uint8_t expect_byte_variable() {
    ElementRead r = next_element();
    if (r.kind != SYM_VARIABLE || variable_size(r.value) != SIZE_BYTE)
        raise_compile_error("Expected a byte variable");
    return variable_index(r.value);
}
