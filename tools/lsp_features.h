// What the language server says about the names of a program: the hover text of a name
// (an instruction's or keyword's form and summary from the language reference; a variable's
// size and RAM place as the memory map shows it; a constant's value; a label's bit address),
// the completions that fit where the cursor stands, and the one-line detail of a definition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lsp_analysis.h"

struct HoverText {
    bool found = false;
    uint32_t start = 0;  // the code-page span of the name
    uint32_t end = 0;
    std::string code;  // the form, a line of the language ("" when none)
    std::string text;  // what it is, a line or two
};

HoverText hover_at(const Analysis& analysis, uint32_t offset);

// The protocol's CompletionItemKind values that the server uses.
enum CompletionKind : int {
    COMPLETION_FUNCTION = 3,  // a label
    COMPLETION_VARIABLE = 6,
    COMPLETION_VALUE = 12,  // a pin number
    COMPLETION_KEYWORD = 14,
    COMPLETION_CONSTANT = 21,
    COMPLETION_OPERATOR = 24,
};

struct CompletionEntry {
    std::string label;
    int kind;
    std::string detail;         // a one-line signature or what the name is
    std::string documentation;  // a line, or ""
};

// The names that fit at the offset, by what the statement has so far.
std::vector<CompletionEntry> completions_at(const Analysis& analysis, uint32_t offset);

// The one-line detail of a definition: "BYTE variable, W0 bits 0-7", "constant 500", ...
std::string definition_detail(const Analysis& analysis, const Definition& definition);

// Where a variable of `count` elements lies in RAM, as the memory map's rows name it:
// "W0", "W1 bits 8-15", "INS bit 3", "W2 bit 0 to W3 bit 15".
std::string ram_place(uint16_t reference, unsigned count);
