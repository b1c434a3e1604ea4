/*
 * Cuts a program in buffer form into tokens, groups them into statements and finds the names it
 * defines. scan_program makes one pass in which each branch consumes at least one byte, and the
 * separators close the statement open before them. find_definitions then runs over the finished
 * statements, as a label can be told from a declared name only once the whole program is read. The
 * helpers after it answer questions about a finished scan; their pointers and indexes hold until
 * the Scan is filled again.
 */
#include "tools/lsp_scan.h"

#include <algorithm>

#include "compiler/symbols.h"
#include "screen/case_tables.h"

namespace {

struct Scanner {
    const uint8_t* text;
    uint32_t length;
    Scan& scan;
    // The answers of is_identifier_char for the 256 byte values, worked out once per scan.
    IdentifierChar identifier[256];
    uint32_t statement_start = 0;  // token index where the open statement started
};

// Past the end reads as 0, the same as a line end, so a look ahead stops at both.
uint8_t at(const Scanner& s, uint32_t p) {
    return p < s.length ? s.text[p] : 0;
}

// Control characters count as blanks too, the tab included; 0 does not, as it ends a line.
bool is_blank(uint8_t c) {
    return c >= 0x01 && c <= 0x20;
}

bool is_digit_of(uint8_t c, unsigned base) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    return d >= 0 && unsigned(d) < base;
}

// The open statement is not in the list yet, so the list's size is the index it will get when it
// is closed. separator overwrites this for its own token.
void push(Scanner& s, TokenKind kind, uint32_t start, uint32_t end, uint8_t symbol = 0,
          uint16_t value = 0) {
    s.scan.tokens.push_back({start, end, kind, symbol, value, uint32_t(s.scan.statements.size())});
}

// Closes the open statement before the separator token that ends it.
void close_statement(Scanner& s) {
    // An empty stretch adds no statement, so blank lines and "::" leave no entry.
    const uint32_t first = s.statement_start;
    const uint32_t count = uint32_t(s.scan.tokens.size()) - first;
    if (count > 0) s.scan.statements.push_back({first, count});
}

// A separator stands for the statement it ends; the next one starts after it.
void separator(Scanner& s, TokenKind kind, uint32_t start, uint32_t end) {
    // Taken before the separator is pushed, which would itself make the statement look non-empty.
    // For "LOOP:" the name is token 0; closing stores {0, 1}, the colon gets statement 0, and the
    // next statement starts at token 2.
    const bool ends_one = s.scan.tokens.size() > s.statement_start;
    close_statement(s);
    push(s, kind, start, end);
    s.scan.tokens.back().statement =
        ends_one ? uint32_t(s.scan.statements.size() - 1) : NO_STATEMENT;
    s.statement_start = uint32_t(s.scan.tokens.size());
}

// start includes a "$" or "%" and first is where the digits begin. The base ends the number:
// "%102" gives %10 and then a number 2, and a "$" without digits gives a token of one character.
uint32_t scan_number(Scanner& s, uint32_t start, uint32_t first, unsigned base) {
    uint32_t q = first;
    while (q < s.length && is_digit_of(s.text[q], base))
        ++q;
    push(s, TokenKind::NUMBER, start, q);
    return q;
}

uint32_t scan_name(Scanner& s, uint32_t start) {
    SymbolName name{};
    uint32_t q = start;
    bool too_long = false;
    for (; q < s.length && s.identifier[s.text[q]].yes; ++q) {
        // A name too long for the table is not looked up by its first characters, which could
        // match a predefined name. It is taken as undefined, and its token still covers it whole.
        if (name.length < SYMBOL_NAME_MAX)
            name.text[name.length++] = char(s.identifier[s.text[q]].ch);
        else
            too_long = true;
    }
    SymbolLookup found =
        too_long ? SymbolLookup{SYM_UNDEFINED, false, 0} : lookup_symbol(name.view());
    push(s, TokenKind::NAME, start, q, found.type, found.value);
    return q;
}

uint32_t scan_string(Scanner& s, uint32_t open) {
    uint32_t q = open + 1;
    // An unclosed string stops before the 0, so that the line end still becomes a token and ends
    // the statement.
    while (q < s.length && s.text[q] != 0 && s.text[q] != '"')
        ++q;
    if (q < s.length && s.text[q] == '"') ++q;
    push(s, TokenKind::STRING, open, q);
    return q;
}

// c1 {blanks} c2 when the pair is a symbol, else c1 alone, as the lexer reads it.
uint32_t scan_operator(Scanner& s, uint32_t start) {
    char pair[2] = {char(s.text[start]), 0};
    uint32_t q = start + 1;
    while (is_blank(at(s, q)))
        ++q;
    // A 0 means a line end or the end of the text, so no pair is joined across lines. "< ="
    // becomes one token that spans the blank if the table knows "<=".
    if (at(s, q) != 0) {
        pair[1] = char(s.text[q]);
        SymbolLookup two = lookup_symbol({pair, 2});
        if (two.found) {
            push(s, TokenKind::OPERATOR, start, q + 1, two.type, two.value);
            return q + 1;
        }
    }
    SymbolLookup one = lookup_symbol({pair, 1});
    push(s, TokenKind::OPERATOR, start, start + 1, one.type, one.value);
    return start + 1;
}

// The first definition of a name is its definition; a later one is the compiler's error.
void add_definition(Scan& scan, const uint8_t* text, DefinitionKind kind, uint32_t statement) {
    const uint32_t token = scan.statements[statement].first;
    std::string name = token_name(text, scan.tokens[token]);
    if (scan.definition_of.count(name)) return;
    // The index is the list's size before the push, and the map copies the name before it is moved
    // away.
    scan.definition_of[name] = uint32_t(scan.definitions.size());
    scan.definitions.push_back({std::move(name), kind, token, statement});
}

// name CON|VAR|DATA ..., and a statement of one new name: a label.
void find_definitions(Scan& scan, const uint8_t* text) {
    std::vector<uint32_t> labels;  // statements that look like a label
    for (uint32_t i = 0; i < scan.statements.size(); ++i) {
        const Statement& st = scan.statements[i];
        const SourceToken& first = scan.tokens[st.first];
        if (first.kind == TokenKind::NAME && first.symbol == SYM_DATA) {
            scan.unnamed_data.push_back(i);
            continue;
        }
        if (!is_own_name(first)) continue;
        if (st.count == 1) {
            // Held back until the declarations are in: with "x" alone in the first line and "x VAR
            // BYTE" further down, x is defined as a variable at the later place.
            labels.push_back(i);
            continue;
        }
        // Statements of one token have left above, so a second token exists.
        const SourceToken& second = scan.tokens[st.first + 1];
        if (second.kind != TokenKind::NAME) continue;
        DefinitionKind kind;
        switch (second.symbol) {
            case SYM_CON:
                kind = DefinitionKind::CONSTANT;
                break;
            case SYM_DATA:
                kind = DefinitionKind::DATA;
                break;
            case SYM_VAR:
                kind = DefinitionKind::VARIABLE;
                break;
            default:
                continue;
        }
        add_definition(scan, text, kind, i);
    }
    // A name declared anywhere is no label, however it also stands alone.
    for (uint32_t i : labels)
        add_definition(scan, text, DefinitionKind::LABEL, i);
    // Labels were added after the declarations, so the list is put in text order here. The sort
    // moves entries, and the map must then be filled with their new indexes.
    std::sort(scan.definitions.begin(), scan.definitions.end(),
              [](const Definition& a, const Definition& b) { return a.token < b.token; });
    for (uint32_t k = 0; k < scan.definitions.size(); ++k)
        scan.definition_of[scan.definitions[k].name] = k;
}

}  // namespace

void scan_program(const uint8_t* text, uint32_t length, Scan& scan) {
    scan.tokens.clear();
    scan.statements.clear();
    scan.definitions.clear();
    scan.definition_of.clear();
    scan.unnamed_data.clear();
    init_symbols();
    Scanner s{text, length, scan, {}, 0};
    for (unsigned c = 0; c < 256; ++c)
        s.identifier[c] = is_identifier_char(uint8_t(c));
    uint32_t p = 0;
    while (p < length) {
        const uint8_t c = text[p];
        if (c == 0) {
            separator(s, TokenKind::LINE_END, p, p + 1);
            ++p;
        } else if (is_blank(c)) {
            ++p;
        } else if (c == ':') {
            separator(s, TokenKind::COLON, p, p + 1);
            ++p;
        } else if (c == '\'') {
            // The 0 is left for the next round, so a line with a comment gives a COMMENT that ends
            // the statement, if there is one, and then a LINE_END with NO_STATEMENT.
            uint32_t q = p;
            while (q < length && text[q] != 0)
                ++q;
            separator(s, TokenKind::COMMENT, p, q);
            p = q;
        } else if (c == ',') {
            push(s, TokenKind::COMMA, p, p + 1);
            ++p;
        } else if (c >= '0' && c <= '9') {
            // Digits are tested before identifier characters, so "1A" is the number 1 and then the
            // name A.
            p = scan_number(s, p, p, 10);
        } else if (c == '$') {
            p = scan_number(s, p, p + 1, 16);
        } else if (c == '%') {
            p = scan_number(s, p, p + 1, 2);
        } else if (c == '"') {
            p = scan_string(s, p);
        } else if (s.identifier[c].yes) {
            p = scan_name(s, p);
        } else {
            p = scan_operator(s, p);
        }
    }
    // The last line may have no line end to close its statement.
    close_statement(s);
    find_definitions(scan, text);
}

std::string token_name(const uint8_t* text, const SourceToken& token) {
    std::string name;
    name.reserve(token.end - token.start);
    for (uint32_t p = token.start; p < token.end; ++p)
        name += char(to_upper(text[p]));
    return name;
}

// Tokens lie in text order without overlap, so a binary search finds the candidate. A word that
// covers the offset comes first, then a word that ends there, then another token that covers it.
// In "W1=5" offset 2 is the start of "=", yet the answer is W1, which ends there.
long token_at(const Scan& scan, uint32_t offset) {
    const std::vector<SourceToken>& t = scan.tokens;
    auto after =
        std::upper_bound(t.begin(), t.end(), offset,
                         [](uint32_t o, const SourceToken& token) { return o < token.start; });
    const long i = long(after - t.begin()) - 1;  // the last token that starts at or before
    auto is_word = [&](long k) {
        return k >= 0 && (t[std::size_t(k)].kind == TokenKind::NAME ||
                          t[std::size_t(k)].kind == TokenKind::NUMBER);
    };
    if (is_word(i) && offset < t[std::size_t(i)].end) return i;
    // Right after a name or number: the word just typed.
    const long before = i >= 0 && t[std::size_t(i)].start == offset ? i - 1 : i;
    if (is_word(before) && t[std::size_t(before)].end == offset) return before;
    if (i >= 0 && offset < t[std::size_t(i)].end) return i;
    return -1;
}

bool allocates_ram(const Scan& scan, const Definition& d) {
    if (d.kind != DefinitionKind::VARIABLE) return false;
    const Statement& st = scan.statements[d.statement];
    if (st.count < 3) return false;
    // "x VAR BYTE" has a size as its third token and gets RAM; in "x VAR y" that token is another
    // variable.
    const SourceToken& size = scan.tokens[st.first + 2];
    return size.kind == TokenKind::NAME && size.symbol == SYM_SIZE;
}

// A keyword, a comma or an opening bracket does not end an operand, so in "(-1" the "-" is a sign.
bool ends_operand(const SourceToken& t) {
    switch (t.kind) {
        case TokenKind::NUMBER:
        case TokenKind::STRING:
            return true;
        case TokenKind::NAME:
            return t.symbol == SYM_UNDEFINED || t.symbol == SYM_VARIABLE ||
                   t.symbol == SYM_CONSTANT;
        case TokenKind::OPERATOR:
            return t.symbol == SYM_CLOSE_PAREN || t.symbol == SYM_CLOSE_BRACKET;
        default:
            return false;
    }
}

const Definition* find_definition(const Scan& scan, std::string_view name) {
    auto found = scan.definition_of.find(std::string(name));
    return found == scan.definition_of.end() ? nullptr : &scan.definitions[found->second];
}
