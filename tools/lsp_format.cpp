/*
 * Turns an analysed program into a list of line edits that bring it to the house style.
 * format_program walks the tokens line by line, has format_code_line rebuild a line that starts
 * with code, and records an edit where the result differs from the old text. A line is put
 * together from indentation, token_text and gap, and the loop depth carries over from line to
 * line, so the lines must be taken in text order. The whole new text is compiled before the edits
 * are handed out.
 */
#include "tools/lsp_format.h"

#include "compiler/symbols.h"
#include "module/stream_encoding.h"

namespace {

// Zero-based, so the keyword of a named declaration stands at column 9.
constexpr uint32_t DECLARATION_COLUMN = 8;
constexpr uint32_t INDENT = 2;
constexpr uint16_t INSTRUCTION_FOR = 0x00;
constexpr uint16_t INSTRUCTION_NEXT = 0x01;

using Bytes = std::string;  // code-page bytes

struct Formatter {
    const Analysis& a;
    const uint8_t* text;
    const std::vector<SourceToken>& tokens;
    // FOR loops still open before the line being formatted; format_code_line updates it once the
    // line is written.
    unsigned for_depth = 0;
};

bool is_operator(const SourceToken& t, uint8_t symbol) {
    return t.kind == TokenKind::OPERATOR && t.symbol == symbol;
}

bool is_instruction(const SourceToken& t, uint16_t number) {
    return t.kind == TokenKind::NAME && t.symbol == SYM_INSTRUCTION && t.value == number;
}

Bytes original(const Formatter& f, uint32_t start, uint32_t end) {
    return Bytes(reinterpret_cast<const char*>(f.text + start), end - start);
}

// token_name gives upper case, the form in which the scan stores names, so LOOP and loop find one
// definition.
const Definition* definition_named(const Formatter& f, const SourceToken& t) {
    return find_definition(f.a.scan, token_name(f.text, t));
}

// The token as the style writes it.
Bytes token_text(const Formatter& f, const SourceToken& t) {
    if (t.kind == TokenKind::NAME && t.symbol != SYM_UNDEFINED) return token_name(f.text, t);
    if (t.kind == TokenKind::NAME) {
        const Definition* d = definition_named(f, t);
        // An own name without a definition has no spelling to follow and stays as typed.
        if (!d) return original(f, t.start, t.end);
        const SourceToken& defined = f.tokens[d->token];
        return original(f, defined.start, defined.end);
    }
    // A pair written with blanks between its characters is written without them.
    if (t.kind == TokenKind::OPERATOR && t.end - t.start > 1)
        return Bytes{char(f.text[t.start]), char(f.text[t.end - 1])};
    return original(f, t.start, t.end);
}

// A "-" where an operand is expected, or a "~".
bool is_sign(const Formatter& f, uint32_t k) {
    const SourceToken& t = f.tokens[k];
    if (t.kind != TokenKind::OPERATOR) return false;
    if (t.symbol == SYM_UNARY_OP) return true;
    if (t.symbol != SYM_BINARY_OP || t.value != ELEM_SUB) return false;
    const Statement& st = f.a.scan.statements[t.statement];
    // The statement's first token has no operand before it, and testing that first keeps the look
    // back inside the statement. In "x = -1" the token before "-" is "=", so it is a sign; in "x -
    // 1" it follows the name x and subtracts.
    return k == st.first || !ends_operand(f.tokens[k - 1]);
}

bool is_variable_name(const Formatter& f, const SourceToken& t) {
    if (t.kind != TokenKind::NAME) return false;
    if (t.symbol == SYM_VARIABLE) return true;
    if (t.symbol != SYM_UNDEFINED) return false;
    const Definition* d = definition_named(f, t);
    return d && d->kind == DefinitionKind::VARIABLE;
}

// A statement of one own name: a label.
bool is_label_statement(const Formatter& f, uint32_t statement) {
    // NO_STATEMENT is larger than any index and ends here too, so callers may pass a separator's
    // statement unchecked.
    if (statement >= f.a.scan.statements.size()) return false;
    const Statement& st = f.a.scan.statements[statement];
    return st.count == 1 && is_own_name(f.tokens[st.first]);
}

// name CON|VAR|DATA ...
bool is_named_declaration(const Formatter& f, const Statement& st) {
    if (st.count < 2 || !is_own_name(f.tokens[st.first])) return false;
    const SourceToken& second = f.tokens[st.first + 1];
    return second.kind == TokenKind::NAME &&
           (second.symbol == SYM_CON || second.symbol == SYM_VAR || second.symbol == SYM_DATA);
}

// The blanks between two tokens of a statement, k the later one.
Bytes gap(const Formatter& f, uint32_t k) {
    const SourceToken& before = f.tokens[k - 1];
    const SourceToken& t = f.tokens[k];
    // The first rule that fits decides, so a separator on either side settles the gap before
    // brackets, names and signs are looked at. k must not be the first token, as the one before it
    // is read.
    if (t.kind == TokenKind::COMMA) return "";
    if (t.kind == TokenKind::COLON) return is_label_statement(f, before.statement) ? "" : " ";
    if (before.kind == TokenKind::COMMA || before.kind == TokenKind::COLON) return " ";
    if (is_operator(t, SYM_CLOSE_PAREN) || is_operator(t, SYM_CLOSE_BRACKET) ||
        is_operator(t, SYM_PERIOD) || is_operator(t, SYM_BACKSLASH))
        return "";
    if (is_operator(before, SYM_OPEN_PAREN) || is_operator(before, SYM_OPEN_BRACKET) ||
        is_operator(before, SYM_PERIOD) || is_operator(before, SYM_AT) ||
        is_operator(before, SYM_BACKSLASH))
        return "";
    // An index belongs to its variable, as in "w(3)"; a "(" after another keyword falls through to
    // the one blank below.
    if (is_operator(t, SYM_OPEN_PAREN) &&
        (is_variable_name(f, before) ||
         (before.kind == TokenKind::NAME && before.symbol == SYM_WAIT)))
        return "";
    if (is_sign(f, k - 1)) return "";
    return " ";
}

// The item after a "?" up to its comma, its "]" or the end of its statement: the module
// prints its text as it stands.
uint32_t printed_name_end(const Formatter& f, uint32_t k, uint32_t line_end) {
    int depth = 0;
    for (; k < line_end; ++k) {
        const SourceToken& t = f.tokens[k];
        if (t.kind == TokenKind::COMMA && depth == 0) break;
        if (t.kind == TokenKind::COLON || t.kind == TokenKind::COMMENT) break;
        if (is_operator(t, SYM_OPEN_PAREN)) ++depth;
        // depth counts the parentheses opened inside the item. In "? b(1), c" the ")" brings it
        // from 1 to 0 and the comma then ends the item; a ")" met at 0 belongs to the outside and
        // ends it at once.
        if (is_operator(t, SYM_CLOSE_PAREN) && depth-- == 0) break;
        if (is_operator(t, SYM_CLOSE_BRACKET) && depth == 0) break;
    }
    return k;
}

Bytes trimmed(Bytes text) {
    // Takes blanks and tabs off the end alone, since a comment line keeps the place where it was
    // typed.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

// The statement of the first of the line's tokens [i, j) that belongs to one (a line may start
// with a colon), or NO_STATEMENT.
uint32_t first_statement(const Formatter& f, uint32_t i, uint32_t j) {
    for (uint32_t k = i; k < j; ++k)
        if (f.tokens[k].kind != TokenKind::COLON && f.tokens[k].kind != TokenKind::COMMENT)
            return f.tokens[k].statement;
    return NO_STATEMENT;
}

// The indentation of a line by its first statement.
Bytes indentation(const Formatter& f, uint32_t statement) {
    if (statement == NO_STATEMENT) return "";
    const Statement& st = f.a.scan.statements[statement];
    const SourceToken& t = f.tokens[st.first];
    if (is_label_statement(f, statement) || is_named_declaration(f, st) ||
        (t.kind == TokenKind::NAME && t.symbol == SYM_DATA))
        return "";
    // With two loops open a line gets 2 * (1 + 2) = 6 blanks and a NEXT at its start gets 4, level
    // with its FOR. A NEXT without an open loop stays at 2.
    unsigned depth = f.for_depth;
    if (is_instruction(t, INSTRUCTION_NEXT) && depth > 0) --depth;
    return Bytes(INDENT * (1 + depth), ' ');
}

// Tokens [i, j) of one line that starts with code.
Bytes format_code_line(Formatter& f, uint32_t i, uint32_t j) {
    const uint32_t statement = first_statement(f, i, j);
    Bytes out = indentation(f, statement);
    // Only a named declaration that opens the line is set in columns; one after a colon gets the
    // ordinary gaps.
    const bool declaration = statement != NO_STATEMENT &&
                             f.a.scan.statements[statement].first == i &&
                             is_named_declaration(f, f.a.scan.statements[statement]);
    for (uint32_t k = i; k < j; ++k) {
        const SourceToken& t = f.tokens[k];
        if (t.kind == TokenKind::COMMENT) {
            // format_program hands over no line that starts with a comment, so there is a token
            // before this one. The blanks typed before the comment are kept, and one is put in
            // where there was none.
            Bytes before = original(f, f.tokens[k - 1].end, t.start);
            out += (before.empty() ? " " : before) + trimmed(original(f, t.start, t.end));
            break;
        }
        if (k > i) {
            if (declaration && k == i + 1) {
                // A declaration has no indentation, so out holds just the name: 3 characters get 5
                // blanks, 8 or more get one.
                const uint32_t name = uint32_t(out.size());
                out += Bytes(name < DECLARATION_COLUMN ? DECLARATION_COLUMN - name : 1, ' ');
            } else {
                out += gap(f, k);
            }
        }
        out += token_text(f, t);
        if (is_operator(t, SYM_QUESTION) && k + 1 < j) {
            const uint32_t end = printed_name_end(f, k + 1, j);
            if (end > k + 1) {
                // Copied in one piece with its inner blanks and letter case, which token_text and
                // gap would change. k moves to the item's last token, and the loop goes on after
                // it.
                out += gap(f, k + 1) + original(f, f.tokens[k + 1].start, f.tokens[end - 1].end);
                k = end - 1;
            }
        }
    }
    // Runs after the line is written, so a FOR indents the lines below it and not its own. Just
    // the first token of a statement counts, and a loop opened and closed within one line cancels
    // out.
    for (uint32_t k = i; k < j; ++k) {
        const SourceToken& t = f.tokens[k];
        if (t.kind != TokenKind::NAME || k != f.a.scan.statements[t.statement].first) continue;
        if (is_instruction(t, INSTRUCTION_FOR)) ++f.for_depth;
        if (is_instruction(t, INSTRUCTION_NEXT) && f.for_depth > 0) --f.for_depth;
    }
    return out;
}

}  // namespace

FormatResult format_program(const Analysis& a, std::vector<LineEdit>& edits) {
    // Emptied first and filled at the very end, so that a refusal leaves no edits behind.
    edits.clear();
    if (!a.compiled) return FormatResult::NOT_COMPILED;
    // The edits are made from code-page bytes, so a character those cannot hold would be lost when
    // its line is written back.
    if (!a.text.exact) return FormatResult::NOT_EXACT;
    Formatter f{a, a.text.bytes.data(), a.scan.tokens};
    const uint32_t length = uint32_t(a.text.bytes.size());
    std::vector<uint8_t> formatted;
    formatted.reserve(length);
    std::vector<LineEdit> changed;
    uint32_t line_start = 0;
    uint32_t k = 0;  // the first token of the line
    const uint32_t token_count = uint32_t(f.tokens.size());
    // The equality lets an empty line after the final line end go through too. The last line has
    // no LINE_END token and leaves by the break.
    while (line_start <= length) {
        uint32_t j = k;
        while (j < token_count && f.tokens[j].kind != TokenKind::LINE_END)
            ++j;
        const uint32_t line_end = j < token_count ? f.tokens[j].start : length;
        Bytes old_line = original(f, line_start, line_end);
        Bytes new_line;
        if (j == k) {
            new_line = "";
        } else if (f.tokens[k].kind == TokenKind::COMMENT) {
            new_line = trimmed(old_line);
        } else {
            new_line = format_code_line(f, k, j);
        }
        if (new_line != old_line) {
            // Tokens count in code-page bytes and edits in document bytes, so both ends are mapped
            // and the text is converted.
            changed.push_back({document_offset(a.text, line_start),
                               document_offset(a.text, line_end),
                               code_page_to_utf8(reinterpret_cast<const uint8_t*>(new_line.data()),
                                                 new_line.size())});
        }
        formatted.insert(formatted.end(), new_line.begin(), new_line.end());
        if (j >= token_count) break;
        // The new text is kept in buffer form, with 0 as the line end, for the compile below.
        formatted.push_back(0);
        line_start = line_end + 1;
        k = j + 1;
    }
    // Nothing differs, so there is no second compile.
    if (changed.empty()) return FormatResult::FORMATTED;
    // The file grows or shrinks by what the lines did.
    if (a.text.file_size + formatted.size() - length > SOURCE_FILE_LIMIT)
        return FormatResult::TOO_LARGE;
    // The last check on the spacing and spelling rules: the new text must give the image that the
    // analysis holds.
    if (compile_to_image(formatted) != a.image) return FormatResult::CHANGED_CODE;
    edits = std::move(changed);
    return FormatResult::FORMATTED;
}
