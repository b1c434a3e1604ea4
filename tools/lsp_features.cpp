/*
 * Answers hover and completion requests from a finished Analysis and the language reference. A
 * hover finds the token under the offset, then describes it by its definition and compiled value
 * if it is a name of the program, or by its reference entry otherwise. A completion first reduces
 * the tokens between the start of the statement and the cursor to a Place, and then turns that
 * context into lists of candidates. Offsets here count bytes of the code page text, as the tokens
 * do, not bytes of the document. Symbol facts can be missing when the compile failed, so the texts
 * built from them have a plainer form to fall back on.
 */
#include "tools/lsp_features.h"

#include <cstdio>
#include <string_view>

#include "compiler/language_reference.h"
#include "compiler/symbols.h"
#include "module/stream_encoding.h"

namespace {

constexpr const char* SIZE_NAMES[4] = {"bit", "nib", "byte", "word"};
constexpr const char* PIN_WORD_NAMES[3] = {"INS", "OUTS", "DIRS"};
constexpr unsigned FIRST_VARIABLE_WORD = 3;  // W0
// The three pin words take bytes 0 to 5.
constexpr unsigned FIRST_NAMED_BYTE = 6;     // B0
constexpr unsigned RAM_BITS = 256;
constexpr unsigned PIN_COUNT = 16;
constexpr uint16_t INSTRUCTION_GOTO = 0x02;
constexpr uint16_t INSTRUCTION_GOSUB = 0x03;
constexpr uint16_t INSTRUCTION_BRANCH = 0x06;
constexpr uint16_t INSTRUCTION_SEROUT = 0x13;
constexpr uint16_t INSTRUCTION_SERIN = 0x14;
constexpr uint16_t INSTRUCTION_DEBUG = 0x20;

// The item words of each direction; what they do comes from the reference.
constexpr const char* OUTPUT_ITEM_WORDS[] = {"ASC", "STR", "REP"};
constexpr const char* INPUT_ITEM_WORDS[] = {"STR", "SKIP", "WAITSTR", "WAIT", "NUM", "SNUM"};

// The digits are a minimum: a larger value comes out longer. The width must stay below the 16
// bytes of the buffer, or the text is cut.
std::string hex_digits(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// As the memory map and the listing write addresses: 7FEh.
std::string hex(unsigned value, int digits) {
    return hex_digits(value, digits) + "h";
}

// Takes a word's number counted from the start of RAM: 1 gives OUTS, 3 gives W0 and 15 gives W12.
std::string row_name(unsigned word) {
    if (word < FIRST_VARIABLE_WORD) return PIN_WORD_NAMES[word];
    return "W" + std::to_string(word - FIRST_VARIABLE_WORD);
}

// Both bits must lie in the same word, since the row is named from the first one alone. Bits 48 to
// 63 give "W0", 52 alone gives "W0 bit 4", and 48 to 55 give "W0 bits 0-7".
std::string bits_in_row(unsigned first, unsigned last) {
    const std::string row = row_name(first / 16);
    if (first % 16 == 0 && last % 16 == 15) return row;
    if (first == last) return row + " bit " + std::to_string(first % 16);
    return row + " bits " + std::to_string(first % 16) + "-" + std::to_string(last % 16);
}

std::string source_text(const Analysis& a, uint32_t start, uint32_t end) {
    // Runs of blanks become one, so that a declaration reads as a line.
    std::string bytes;
    // The range is in code page bytes and is clipped to the text; the result is UTF-8. Tabs and
    // line ends count as blanks, and blanks at the front are dropped.
    for (uint32_t p = start; p < end && p < a.text.bytes.size(); ++p) {
        const uint8_t c = a.text.bytes[p];
        if (c <= ' ') {
            if (!bytes.empty() && bytes.back() != ' ') bytes += ' ';
        } else {
            bytes += char(c);
        }
    }
    return code_page_to_utf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string statement_text(const Analysis& a, uint32_t statement) {
    // The statement must have at least one token, as its last one is found by count - 1.
    const Statement& st = a.scan.statements[statement];
    const std::vector<SourceToken>& t = a.scan.tokens;
    return source_text(a, t[st.first].start, t[st.first + st.count - 1].end);
}

// "byte variable, 8 bits, in W1 bits 0-7 (B2)", "array of 4 bytes, ...".
std::string variable_text(uint16_t reference, unsigned count) {
    // The mask keeps the size code within the four entries of SIZE_NAMES.
    const unsigned size = variable_size(reference) & 3;
    const unsigned bits = variable_size_bits(uint8_t(size)) * count;
    std::string text = count == 1
                           ? std::string(SIZE_NAMES[size]) + " variable"
                           : "array of " + std::to_string(count) + " " + SIZE_NAMES[size] + "s";
    text += ", " + std::to_string(bits) + (bits == 1 ? " bit" : " bits") + ", in " +
            ram_place(reference, count);
    const unsigned index = variable_index(reference);
    // Bytes below 6 are halves of the pin words and have no B name. Byte 8 is B2, and as bit 64 it
    // opens W1.
    if (size == SIZE_BYTE && count == 1 && index >= FIRST_NAMED_BYTE)
        text += " (B" + std::to_string(index - FIRST_NAMED_BYTE) + ")";
    return text;
}

std::string constant_text(uint16_t value) {
    return std::to_string(value) + " ($" + hex_digits(value, 4) + ")";
}

std::string label_text(uint16_t address) {
    // Bits of a byte are passed from 7 down to 0 as the address grows: address 19 has the
    // remainder 3 and is bit 4.
    return "label at bit " + hex(address, 4) + " of the program: EEPROM byte " +
           hex(bit_address_byte(address), 3) + ", bit " + std::to_string(7 - address % 8);
}

// count_elements leaves out variables whose end it could not tell; these are shown as single ones.
unsigned element_count(const Analysis& a, const std::string& name) {
    auto found = a.element_count.find(name);
    return found == a.element_count.end() ? 1 : found->second;
}

// What an own name is, from its definition and what the compile gave it.
std::string own_name_text(const Analysis& a, const Definition& d) {
    // The fact is missing when the compile stopped before the definition. For labels and variables
    // the type is tested too, because their value is then taken apart as a bit address or a RAM
    // reference.
    const SymbolFact* fact = find_fact(a, d.name);
    switch (d.kind) {
        case DefinitionKind::LABEL:
            return fact && fact->type == SYM_LABEL
                       ? label_text(fact->value)
                       : "label; its address is known when the program compiles";
        case DefinitionKind::CONSTANT:
            return fact ? "constant " + constant_text(fact->value) : "constant";
        case DefinitionKind::DATA:
            return fact ? "DATA at EEPROM address " + std::to_string(fact->value) + " (" +
                              hex(fact->value, 3) + ")"
                        : "DATA";
        case DefinitionKind::VARIABLE:
            return fact && fact->type == SYM_VARIABLE
                       ? variable_text(fact->value, element_count(a, d.name))
                       : "variable";
    }
    return "";
}

// ---------------------------------------------------------------- completion context

enum class Context : uint8_t {
    // Nothing is offered: inside a comment or a string, after the label of a GOTO or GOSUB, or
    // after a known name that opens a statement.
    NONE,
    STATEMENT_START,
    AFTER_NEW_NAME,  // name |: CON, VAR, DATA
    MODIFIER,
    VAR_TARGET,
    LABEL,
    PIN,
    VARIABLE,
    OUTPUT_ITEM,
    INPUT_ITEM,
    EXPRESSION,
};

// Built by position in the functions below, as in {Context::EXPRESSION, false, after_value}, so
// the order of the fields matters.
struct Place {
    Context context = Context::NONE;
    bool pin_16 = false;       // the pin may be 16 (the PC link)
    bool after_value = false;  // an operand ends before the cursor
    // The TO, STEP or THEN that comes next in the statement's form, or nullptr.
    const ReferenceEntry* keyword = nullptr;
};

// One argument of a form: its first word, and whether its index is its place (nothing
// optional stands before it).
struct FormArgument {
    // The first run of small letters and digits in the argument, so "pin{\fpin}" gives "pin".
    std::string name;
    bool certain;
};

// "SEROUT pin{\fpin}, baudmode, {pace,} [item, ...]": the arguments after the keyword, split
// at the commas outside braces and brackets.
std::vector<FormArgument> form_arguments(std::string_view form) {
    // The SEROUT form above gives three arguments: "pin" and "baudmode", both certain, and "pace",
    // not certain. The comma in "{pace,}" is inside braces and does not split, so pace and the
    // bracketed list stay in one piece.
    std::vector<FormArgument> arguments;
    std::size_t p = form.find(' ');
    if (p == std::string_view::npos) return arguments;
    bool certain = true;
    int depth = 0;
    std::string piece;
    auto finish = [&] {
        const std::size_t start = piece.find_first_not_of(' ');
        // Once set to false it stays so for the arguments that follow: with an optional one before
        // them, their number of commas no longer tells which they are.
        if (start != std::string::npos && piece[start] == '{') certain = false;
        std::string name;
        for (std::size_t i = start == std::string::npos ? piece.size() : start; i < piece.size();
             ++i) {
            const char c = piece[i];
            const bool letter = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            if (letter) name += c;
            if (!letter && !name.empty()) break;
        }
        arguments.push_back({name, certain});
        piece.clear();
    };
    // Starts after the blank that ends the instruction's name. Commas inside any kind of bracket
    // become part of the piece.
    for (++p; p < form.size(); ++p) {
        const char c = form[p];
        if (c == '{' || c == '[' || c == '(') ++depth;
        if (c == '}' || c == ']' || c == ')') --depth;
        if (c == ',' && depth == 0) {
            finish();
            continue;
        }
        piece += c;
    }
    // The last argument has no comma after it to close it.
    finish();
    return arguments;
}

bool is_symbol(const SourceToken& t, uint8_t symbol) {
    // On other kinds of token the symbol field is not looked at, so a number or a string cannot
    // match by chance.
    return t.symbol == symbol && (t.kind == TokenKind::NAME || t.kind == TokenKind::OPERATOR);
}

// The cursor inside a comment, or inside a string that the cursor has not left.
bool inside_text(const Analysis& a, const SourceToken& t, uint32_t offset) {
    // At the very start the cursor is still before the token, and what is typed there does not
    // belong to it.
    if (offset <= t.start) return false;
    // The end counts as inside, since typing there makes the comment longer.
    if (t.kind == TokenKind::COMMENT) return offset <= t.end;
    if (t.kind != TokenKind::STRING) return false;
    // A lone quote is an opening one, hence the test for more than one byte. For a closed string
    // over bytes 10 to 13, offset 14 is outside; for an unclosed one that ends at 13, offset 13 is
    // still inside.
    const bool closed = t.end - t.start > 1 && a.text.bytes[t.end - 1] == '"';
    return offset < t.end || (offset == t.end && !closed);
}

// The index is the number of commas before the cursor. Whenever the form does not settle the
// argument (no entry, too many commas, or something optional before it), a general expression is
// offered.
Place argument_place(const ReferenceEntry* entry, unsigned index) {
    Place place{Context::EXPRESSION};
    if (!entry) return place;
    std::vector<FormArgument> arguments = form_arguments(entry->form);
    if (index >= arguments.size() || !arguments[index].certain) return place;
    const std::string& name = arguments[index].name;
    if (name.find("label") != std::string::npos) return {Context::LABEL};
    // Matches any name that ends in "pin", so "fpin" is a pin as well.
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, "pin") == 0) {
        place.context = Context::PIN;
        // Whether pin 16 is offered hangs on the wording of the reference: the meaning of the
        // argument has to mention "16".
        for (const ReferenceArgument& r : entry->arguments)
            if (r.name && name == r.name)
                place.pin_16 = std::string_view(r.meaning).find("16") != std::string_view::npos;
        return place;
    }
    if (name == "var") return {Context::VARIABLE};
    return place;
}

// The first keyword of the instruction's form ("FOR var = start TO end {STEP step}") that the
// statement does not have yet.
const ReferenceEntry* next_keyword(const Analysis& a, const std::vector<uint32_t>& before,
                                   const ReferenceEntry* entry) {
    if (!entry) return nullptr;
    std::string_view form = entry->form;
    std::string word;
    // Words are runs of capitals. The loop goes one step past the end and sees a blank there,
    // which closes a word that ends the form.
    for (std::size_t i = 0; i <= form.size(); ++i) {
        const char c = i < form.size() ? form[i] : ' ';
        if (c >= 'A' && c <= 'Z') {
            word += c;
            continue;
        }
        const ReferenceEntry* found = word.empty() ? nullptr : find_reference(word);
        // Capitals that are not a keyword entry are passed over. For the FOR form, a statement
        // without TO gives TO, one with TO gives STEP, and one with both gives nullptr.
        if (found && found->kind == ReferenceKind::KEYWORD) {
            const SymbolLookup symbol = lookup_symbol(word);
            bool present = false;
            // Compared by symbol type and not by spelling, so the letter case in the source plays
            // no part.
            for (uint32_t k : before)
                present = present || is_symbol(a.scan.tokens[k], symbol.type);
            if (!present) return found;
        }
        word.clear();
    }
    return nullptr;
}

// The statement's tokens before the cursor tell what may come.
Place instruction_place(const Analysis& a, const std::vector<uint32_t>& before) {
    // The list must not be empty, and its first token must be the instruction itself.
    const std::vector<SourceToken>& t = a.scan.tokens;
    const SourceToken& keyword = t[before[0]];
    const uint16_t number = keyword.value;
    // The one operand of these is a label; once it stands there, nothing more is offered.
    if (number == INSTRUCTION_GOTO || number == INSTRUCTION_GOSUB)
        return before.size() == 1 ? Place{Context::LABEL} : Place{};
    int parens = 0;
    int brackets = 0;
    unsigned commas = 0;
    // Only commas outside parentheses and brackets separate arguments. After "SEROUT 1, 84," the
    // count is 2, which is the index of the third argument.
    for (std::size_t k = 1; k < before.size(); ++k) {
        const SourceToken& token = t[before[k]];
        if (is_symbol(token, SYM_OPEN_PAREN)) ++parens;
        if (is_symbol(token, SYM_CLOSE_PAREN)) --parens;
        if (is_symbol(token, SYM_OPEN_BRACKET)) ++brackets;
        if (is_symbol(token, SYM_CLOSE_BRACKET)) --brackets;
        if (token.kind == TokenKind::COMMA && parens == 0 && brackets == 0) ++commas;
    }
    const SourceToken& last = t[before.back()];
    // The instruction word alone is not an operand, hence the test for more than one token.
    const bool after_value = before.size() > 1 && ends_operand(last);
    // What follows THEN is a label, whatever the form says about the argument.
    if (is_symbol(last, SYM_THEN)) return {Context::LABEL};
    // Within brackets the comma count says nothing about the item, so the instruction alone
    // decides.
    if (brackets > 0) {
        if (number == INSTRUCTION_BRANCH) return {Context::LABEL};
        if (number == INSTRUCTION_SEROUT) return {Context::OUTPUT_ITEM, false, after_value};
        if (number == INSTRUCTION_SERIN) return {Context::INPUT_ITEM, false, after_value};
        return {Context::EXPRESSION, false, after_value};
    }
    // DEBUG takes its items without brackets, so the whole rest of the statement is its item list.
    if (number == INSTRUCTION_DEBUG) return {Context::OUTPUT_ITEM, false, after_value};
    const ReferenceEntry* entry = find_reference(token_name(a.text.bytes.data(), keyword));
    // After an operand the argument's kind no longer matters: an operator or the form's next
    // keyword can follow.
    if (after_value) return {Context::EXPRESSION, false, true, next_keyword(a, before, entry)};
    return argument_place(entry, commas);
}

Place place_at(const Analysis& a, uint32_t offset) {
    const std::vector<SourceToken>& t = a.scan.tokens;
    // The tokens of the statement that start before the cursor.
    std::vector<uint32_t> before;
    // A signed index, because both loops below may run down past the first token to -1.
    long k = long(t.size()) - 1;
    while (k >= 0 && t[std::size_t(k)].start >= offset)
        --k;
    if (k >= 0) {
        const SourceToken& last = t[std::size_t(k)];
        if (inside_text(a, last, offset)) return {};
        // The word being typed is what the completion replaces.
        if ((last.kind == TokenKind::NAME || last.kind == TokenKind::NUMBER) && offset <= last.end)
            --k;
    }
    for (; k >= 0; --k) {
        // A statement starts after a colon, a line end or a comment. The walk goes backwards, so
        // tokens are inserted at the front to keep source order.
        const TokenKind kind = t[std::size_t(k)].kind;
        if (kind == TokenKind::COLON || kind == TokenKind::LINE_END || kind == TokenKind::COMMENT)
            break;
        before.insert(before.begin(), uint32_t(k));
    }
    if (before.empty()) return {Context::STATEMENT_START};
    const SourceToken& first = t[before[0]];
    const SourceToken& last = t[before.back()];
    // Tested before the instruction, since a modifier can follow a variable in any argument.
    if (is_symbol(last, SYM_PERIOD)) return {Context::MODIFIER};
    if (first.kind == TokenKind::NAME && first.symbol == SYM_INSTRUCTION)
        return instruction_place(a, before);
    const bool after_value = before.size() > 1 && ends_operand(last);
    if (is_own_name(first) && before.size() == 1) {
        const Definition* d = find_definition(a.scan, token_name(a.text.bytes.data(), first));
        // The name counts as new if it has no definition, or if its definition is this very token.
        // One defined elsewhere cannot be declared here again.
        if (!d || d->token == before[0]) return {Context::AFTER_NEW_NAME};
        return {};
    }
    // "name VAR" and nothing more: next comes a size or an existing variable.
    if (before.size() == 2 && is_symbol(t[before[1]], SYM_VAR)) return {Context::VAR_TARGET};
    return {Context::EXPRESSION, false, after_value};
}

// ---------------------------------------------------------------- candidates

void add_reference_entry(std::vector<CompletionEntry>& out, const ReferenceEntry& entry, int kind) {
    // An entry may carry several names; each becomes a candidate of its own with the same form and
    // summary.
    for_each_reference_name(entry, [&](std::string_view name) {
        out.push_back({std::string(name), kind, entry.form, entry.summary});
    });
}

void add_reference_kind(std::vector<CompletionEntry>& out, ReferenceKind kind, int item_kind) {
    for (const ReferenceEntry& entry : reference_entries())
        if (entry.kind == kind) add_reference_entry(out, entry, item_kind);
}

void add_reference_names(std::vector<CompletionEntry>& out, const char* const* names,
                         std::size_t count, int item_kind) {
    // A word without a reference entry is left out, not offered without a description.
    for (std::size_t i = 0; i < count; ++i)
        if (const ReferenceEntry* entry = find_reference(names[i]))
            out.push_back({names[i], item_kind, entry->form, entry->summary});
}

// Tells operators such as AND from signs by the first character alone.
bool is_word(std::string_view name) {
    return !name.empty() && name[0] >= 'A' && name[0] <= 'Z';
}

// The operators written as words: after a value the binary ones, before one the unary ones.
void add_word_operators(std::vector<CompletionEntry>& out, bool binary) {
    for (const ReferenceEntry& entry : reference_entries()) {
        if (entry.kind != ReferenceKind::OPERATOR) continue;
        for_each_reference_name(entry, [&](std::string_view name) {
            if (!is_word(name)) return;
            const SymbolLookup s = lookup_symbol(name);
            // Logic operators count as binary; a word of any other symbol type falls among the
            // unary ones.
            const bool is_binary = s.type == SYM_BINARY_OP || s.type == SYM_LOGIC_OP;
            if (is_binary == binary)
                out.push_back({std::string(name), COMPLETION_OPERATOR, entry.form, entry.summary});
        });
    }
}

void add_own(std::vector<CompletionEntry>& out, const Analysis& a, DefinitionKind kind) {
    // Indexed by the value of DefinitionKind, so the order must follow that enum.
    static constexpr int KINDS[] = {COMPLETION_FUNCTION, COMPLETION_CONSTANT, COMPLETION_CONSTANT,
                                    COMPLETION_VARIABLE};
    for (const Definition& d : a.scan.definitions) {
        if (d.kind != kind) continue;
        const SourceToken& name = a.scan.tokens[d.token];
        // The name is taken from the source as the user wrote it, while the facts are looked up by
        // d.name.
        out.push_back(
            {source_text(a, name.start, name.end), KINDS[int(kind)], definition_detail(a, d), ""});
    }
}

void add_variables(std::vector<CompletionEntry>& out, const Analysis& a) {
    add_own(out, a, DefinitionKind::VARIABLE);
    add_reference_kind(out, ReferenceKind::VARIABLE, COMPLETION_VARIABLE);
}

// After a value: the binary operators, and the keyword that comes next in the instruction's
// form (FOR ... TO ... STEP, IF ... THEN).
void add_values(std::vector<CompletionEntry>& out, const Analysis& a, const Place& place) {
    if (place.after_value) {
        add_word_operators(out, true);
        if (place.keyword) add_reference_entry(out, *place.keyword, COMPLETION_KEYWORD);
        return;
    }
    // Where an operand is due: whatever has a value, and the unary operators that may stand before
    // it.
    add_variables(out, a);
    add_own(out, a, DefinitionKind::CONSTANT);
    add_own(out, a, DefinitionKind::DATA);
    add_reference_kind(out, ReferenceKind::CONSTANT, COMPLETION_CONSTANT);
    add_word_operators(out, false);
}

}  // namespace

std::string ram_place(uint16_t reference, unsigned count) {
    // Four bytes from index 8 cover bits 64 to 95, which gives "W1 bit 0 to W2 bit 15".
    const unsigned width = variable_size_bits(variable_size(reference));
    const unsigned first = variable_index(reference) * width;
    // A count of zero is treated as one, so that last does not fall below first.
    unsigned last = first + width * (count ? count : 1) - 1;
    // Keeps the place within RAM: bit 255 is the last bit of W12, and no row has a name beyond
    // that.
    if (last >= RAM_BITS) last = RAM_BITS - 1;
    if (first / 16 == last / 16) return bits_in_row(first, last);
    const std::string from = row_name(first / 16) + " bit " + std::to_string(first % 16);
    return from + " to " + row_name(last / 16) + " bit " + std::to_string(last % 16);
}

// The short form of own_name_text, for the line beside a completion. Arrays get their length in
// parentheses; single variables do not.
std::string definition_detail(const Analysis& a, const Definition& d) {
    const SymbolFact* fact = find_fact(a, d.name);
    switch (d.kind) {
        case DefinitionKind::LABEL:
            return fact && fact->type == SYM_LABEL ? "label, bit " + hex(fact->value, 4) : "label";
        case DefinitionKind::CONSTANT:
            return fact ? "constant " + std::to_string(fact->value) : "constant";
        case DefinitionKind::DATA:
            return fact ? "DATA at " + hex(fact->value, 3) : "DATA";
        case DefinitionKind::VARIABLE: {
            if (!fact || fact->type != SYM_VARIABLE) return "variable";
            const unsigned count = element_count(a, d.name);
            std::string size = VARIABLE_SIZE_WORDS[variable_size(fact->value) & 3];
            if (count > 1) size += "(" + std::to_string(count) + ")";
            return size + ", " + ram_place(fact->value, count);
        }
    }
    return "";
}

HoverText hover_at(const Analysis& a, uint32_t offset) {
    HoverText hover;
    const long k = token_at(a.scan, offset);
    if (k < 0) return hover;
    const SourceToken& t = a.scan.tokens[std::size_t(k)];
    if (t.kind != TokenKind::NAME && t.kind != TokenKind::OPERATOR) return hover;
    const uint8_t* bytes = a.text.bytes.data();
    // The range is set before anything is looked up, so it may be filled in while found is still
    // false; found is what tells whether there is a text.
    hover.start = t.start;
    hover.end = t.end;
    if (is_own_name(t)) {
        const Definition* d = find_definition(a.scan, token_name(bytes, t));
        if (!d) return hover;
        hover.found = true;
        // A label shows its own name with a colon and not the code after it. Other names show the
        // whole statement that declares them, wherever the hovered use stands.
        hover.code =
            d->kind == DefinitionKind::LABEL
                ? source_text(a, a.scan.tokens[d->token].start, a.scan.tokens[d->token].end) + ":"
                : statement_text(a, d->statement);
        hover.text = own_name_text(a, *d);
        return hover;
    }
    // A longer operator is looked up by its first and last byte, so blanks between its two
    // characters would drop out: "< >" becomes "<>".
    std::string name = t.kind == TokenKind::OPERATOR && t.end - t.start > 1
                           ? std::string{char(bytes[t.start]), char(bytes[t.end - 1])}
                           : token_name(bytes, t);
    const ReferenceEntry* entry = find_reference(name);
    if (!entry) return hover;
    hover.found = true;
    hover.code = entry->form;
    hover.text = entry->summary;
    // For a predefined variable the token's value is the RAM reference itself, so no fact is
    // needed, and it is always a single element.
    if (t.symbol == SYM_VARIABLE) hover.text += "\n" + variable_text(t.value, 1);
    return hover;
}

// The word already typed does not filter the list: all candidates of the context are returned.
std::vector<CompletionEntry> completions_at(const Analysis& a, uint32_t offset) {
    std::vector<CompletionEntry> out;
    const Place place = place_at(a, offset);
    switch (place.context) {
        case Context::NONE:
            break;
        case Context::STATEMENT_START:
            add_reference_kind(out, ReferenceKind::INSTRUCTION, COMPLETION_KEYWORD);
            // Added by name, because the INSTRUCTION entries do not stand for it but it can open a
            // statement too.
            if (const ReferenceEntry* data = find_reference("DATA"))
                add_reference_entry(out, *data, COMPLETION_KEYWORD);
            add_variables(out, a);
            break;
        case Context::AFTER_NEW_NAME:
            add_reference_kind(out, ReferenceKind::DECLARATION, COMPLETION_KEYWORD);
            break;
        case Context::MODIFIER:
            add_reference_kind(out, ReferenceKind::MODIFIER, COMPLETION_KEYWORD);
            break;
        case Context::VAR_TARGET:
            add_reference_kind(out, ReferenceKind::SIZE, COMPLETION_KEYWORD);
            // VAR can also give a new name to an existing variable or a part of it.
            add_variables(out, a);
            break;
        case Context::LABEL:
            add_own(out, a, DefinitionKind::LABEL);
            break;
        case Context::PIN:
            // Pins run from 0 to 15, or to 16 where the argument allows the PC link. Constants
            // follow, as a pin is often named by one.
            for (unsigned pin = 0; pin < (place.pin_16 ? PIN_COUNT + 1 : PIN_COUNT); ++pin)
                out.push_back({std::to_string(pin), COMPLETION_VALUE, "pin " + std::to_string(pin),
                               pin == PIN_COUNT ? "the PC link" : ""});
            add_own(out, a, DefinitionKind::CONSTANT);
            break;
        case Context::VARIABLE:
            add_variables(out, a);
            break;
        case Context::OUTPUT_ITEM:
        case Context::INPUT_ITEM:
            // Item words and formatters can only open an item; after an operand they would not
            // fit.
            if (!place.after_value) {
                if (place.context == Context::OUTPUT_ITEM)
                    add_reference_names(out, OUTPUT_ITEM_WORDS, std::size(OUTPUT_ITEM_WORDS),
                                        COMPLETION_KEYWORD);
                else
                    add_reference_names(out, INPUT_ITEM_WORDS, std::size(INPUT_ITEM_WORDS),
                                        COMPLETION_KEYWORD);
                add_reference_kind(out, ReferenceKind::FORMATTER, COMPLETION_KEYWORD);
            }
            // An input item has to be a variable to store into, so constants and unary operators
            // are not offered for it. After an operand both directions go on as an expression
            // does.
            if (place.context == Context::INPUT_ITEM && !place.after_value)
                add_variables(out, a);
            else
                add_values(out, a, place);
            break;
        case Context::EXPRESSION:
            add_values(out, a, place);
            break;
    }
    return out;
}
