// The language server's reading of a program: its text cut into tokens by the lexer's
// character classes (names, numbers, strings, comments, operators, separators), statements,
// and the places where its labels, constants, DATA and variables are defined. Unlike the
// compiler it never stops: a program with an error still has its names and definitions, for
// completion, navigation and renaming while it is being written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum class TokenKind : uint8_t {
    NAME,
    NUMBER,    // 123, $FF, %101 (a "$" or "%" without digits too)
    STRING,    // from the quotation mark to the closing one or the line end
    COMMENT,   // from the apostrophe to the line end
    OPERATOR,  // one character, or a pair the table knows (blanks between them included)
    COMMA,
    COLON,     // the end of a statement within a line
    LINE_END,  // the 00h of the text
};

struct SourceToken {
    uint32_t start;  // code-page offsets [start, end)
    uint32_t end;
    TokenKind kind;
    // For a name or an operator: the kind of the predefined symbol, SYM_UNDEFINED for a
    // program's own name or a character the table lacks.
    uint8_t symbol;
    uint16_t value;  // the predefined symbol's value
    // Index in Scan::statements; a colon, comment or line end has the statement it ends, or
    // NO_STATEMENT.
    uint32_t statement;
};

constexpr uint32_t NO_STATEMENT = 0xFFFFFFFF;

struct Statement {
    uint32_t first;  // token index of its first token
    uint32_t count;  // its tokens, without the colon, comment or line end that ends it
};

enum class DefinitionKind : uint8_t { LABEL, CONSTANT, DATA, VARIABLE };

struct Definition {
    std::string name;  // upper case
    DefinitionKind kind;
    uint32_t token;      // the name where it is defined
    uint32_t statement;  // the statement that defines it
};

struct Scan {
    std::vector<SourceToken> tokens;
    std::vector<Statement> statements;
    std::vector<Definition> definitions;                      // in text order, one a name
    std::unordered_map<std::string, uint32_t> definition_of;  // name -> index in definitions
    std::vector<uint32_t> unnamed_data;                       // statements of DATA without a name
};

// Cuts the text (buffer form) into tokens. Rebuilds the symbol table with the predefined
// symbols, through which it tells keywords from the program's own names.
void scan_program(const uint8_t* text, uint32_t length, Scan& scan);

// The upper-cased name of a token.
std::string token_name(const uint8_t* text, const SourceToken& token);
// The index of the token that covers the offset, or of the name or number that ends there
// (the cursor right after a word); -1 when there is none.
long token_at(const Scan& scan, uint32_t offset);
// The definition of a name, or nullptr.
const Definition* find_definition(const Scan& scan, std::string_view name);
// name VAR size ...: a variable with RAM of its own, not another name for a part of RAM.
bool allocates_ram(const Scan& scan, const Definition& definition);
// Whether an operand has ended with the token (a number, a string, a name that is no keyword,
// a closing bracket), so that a "-" after it subtracts and a word after it is an operator.
bool ends_operand(const SourceToken& token);
// Whether the token names a program's own symbol (a name that is not predefined).
inline bool is_own_name(const SourceToken& token) {
    return token.kind == TokenKind::NAME && token.symbol == 0;
}
