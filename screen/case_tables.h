// Upper- and lower-case tables for the active DOS code page, shared by the keyboard layer, the
// line-input field, word motion and the lexer.
#pragma once

#include <cstdint>

struct CaseTables {
    uint8_t upper[256];
    uint8_t lower[256];
};

extern CaseTables case_tables;

// One code page's (lower-case, upper-case) pairs, ended by a single 00h byte.
struct CodePageEntry {
    uint16_t code_page;  // 0 ends the directory
    const uint8_t* case_pairs;
};
extern const CodePageEntry CODE_PAGE_DIRECTORY[];

// Chooses the pair list of the active code page (437 when DOS is older than 3.30 or the page
// is not in the directory) and builds the tables from it.
void build_case_tables();
void build_case_tables_for(const uint8_t* case_pairs);
const uint8_t* case_pairs_for_code_page(uint16_t code_page);

inline uint8_t to_upper(uint8_t ch) {
    return case_tables.upper[ch];
}
inline uint8_t to_lower(uint8_t ch) {
    return case_tables.lower[ch];
}

struct IdentifierChar {
    bool yes;
    uint8_t ch;  // the character, a letter in its upper-case form
};
IdentifierChar is_identifier_char(uint8_t ch);
