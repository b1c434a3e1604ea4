// Formatting of a program in one house style, keeping what it compiles to byte for byte:
// - labels and declarations start their line; other statements are indented by two blanks,
//   two more within each FOR ... NEXT;
// - in a declaration with a name, CON, VAR or DATA starts at column 9 (one blank after a
//   longer name);
// - keywords and predefined names in upper case; a program's own names spelled as where they
//   are defined;
// - one blank between elements, none before "," ")" "]" "." "\", none after "(" "[" "." "@"
//   "\" and a sign, none before the "(" of an indexed variable or of WAIT; ": " after a label,
//   " : " between statements;
// - no blanks at the end of a line.
// Strings, comments, blank lines and the text after "?" in DEBUG and SEROUT (the module
// prints it) stay as they are. Every formatting is compiled again, and one whose image or
// download list differs in a single byte is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lsp_analysis.h"

// Replaces the document bytes [start, end) (one line's text, without its line end).
struct LineEdit {
    uint32_t start;
    uint32_t end;
    std::string text;
};

enum class FormatResult : uint8_t {
    FORMATTED,     // edits hold what changed (none when it was formatted already)
    NOT_COMPILED,  // only a program that compiles is formatted
    NOT_EXACT,     // the text holds characters the code page lacks or the loader drops
    TOO_LARGE,     // the indentation would make the file larger than the editor loads
    CHANGED_CODE,  // the formatted text would compile differently: refused
};

// Formats the analysed document; the compiler's state is left as its last compile left it.
FormatResult format_program(const Analysis& analysis, std::vector<LineEdit>& edits);
