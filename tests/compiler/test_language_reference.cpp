// The language table against the compiler: a row for every predefined word and none for a word
// the compiler does not know, every example compiling, and every compile error message the
// compiler can raise listed with an example that raises it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "compiler/language_reference.h"
#include "compiler/symbols.h"
#include "tests/compiler/front_fixture.h"

namespace {

// A copy of what the walk below reads, so the tests do not hold pointers into the symbol store.
struct Symbol {
    std::string name;
    uint8_t type;
};

// The predefined symbols as the table holds them after init_symbols: entries one after another
// in the store (next, the name, its NUL, the type, the value).
std::vector<Symbol> predefined_symbols() {
    // Starts from a fresh table, since the walk would otherwise also return names that other tests
    // have inserted.
    init_symbols();
    std::vector<Symbol> symbols;
    const SymbolTable& t = symbol_table;
    // An entry has no stored length; its size follows from the name: two bytes of next, the name,
    // a NUL, one of type and two of value, n + 6 in all. For GOTO at 0 the name is at 2, the type
    // at 7 and the next entry at 10.
    for (uint16_t at = 0; at < t.fill_level;) {
        std::string name(reinterpret_cast<const char*>(&t.store[at + 2]));
        symbols.push_back({name, t.store[at + 3 + name.size()]});
        at = uint16_t(at + name.size() + 6);
    }
    return symbols;
}

// Maps the type in the symbol table to the kind its row must have. Types not named here fall to
// PUNCTUATION, so a new type needs a case of its own, or the tests below will ask for a
// punctuation row.
ReferenceKind kind_of(uint8_t type) {
    switch (type) {
        case SYM_CONSTANT:
            return ReferenceKind::CONSTANT;
        case SYM_VARIABLE:
            return ReferenceKind::VARIABLE;
        case SYM_CON:
        case SYM_DATA:
        case SYM_VAR:
            return ReferenceKind::DECLARATION;
        case SYM_INSTRUCTION:
            return ReferenceKind::INSTRUCTION;
        case SYM_TO:
        case SYM_STEP:
        case SYM_THEN:
            return ReferenceKind::KEYWORD;
        case SYM_UNARY_OP:
        case SYM_BINARY_OP:
        case SYM_COMPARE_OP:
        case SYM_LOGIC_OP:
        case SYM_NOT:
            return ReferenceKind::OPERATOR;
        case SYM_SIZE:
            return ReferenceKind::SIZE;
        case SYM_MODIFIER:
            return ReferenceKind::MODIFIER;
        case SYM_FORMATTER:
            return ReferenceKind::FORMATTER;
        case SYM_ASC:
        case SYM_STR:
        case SYM_REP:
        case SYM_SKIP:
        case SYM_WAITSTR:
        case SYM_WAIT:
        case SYM_NUM:
            return ReferenceKind::ITEM_WORD;
        default:
            return ReferenceKind::PUNCTUATION;
    }
}

TEST(LanguageReference, EveryPredefinedWordHasItsRowOfItsKind) {
    std::vector<Symbol> symbols = predefined_symbols();
    // Checks the walk before its results are used: a wrong entry size would give another number of
    // symbols.
    ASSERT_EQ(symbols.size(), PREDEFINED_SYMBOL_COUNT);
    for (const Symbol& s : symbols) {
        const ReferenceEntry* entry = find_reference(s.name);
        // Fatal, because the next line dereferences the entry.
        ASSERT_NE(entry, nullptr) << s.name << " has no row";
        EXPECT_EQ(entry->kind, kind_of(s.type)) << s.name;
    }
}

// The opposite direction of the test above: names in the rows must exist in the symbol table, with
// a type that maps to the row's kind.
TEST(LanguageReference, EveryNameOfTheTableIsAWordOfTheCompilerOnce) {
    init_symbols();
    std::set<std::string> seen;
    for (const ReferenceEntry& entry : reference_entries()) {
        for_each_reference_name(entry, [&](std::string_view name) {
            SymbolLookup found = lookup_symbol(name);
            EXPECT_TRUE(found.found) << name << " is not a word of the compiler";
            EXPECT_EQ(kind_of(found.type), entry.kind) << name;
            // The set lives across all rows, so a name repeated within one row is caught as well
            // as one that stands in two.
            EXPECT_TRUE(seen.insert(std::string(name)).second) << name << " has two rows";
        });
        // Tests the first character, so the texts must be non-null and not empty.
        EXPECT_NE(*entry.form, 0) << entry.names;
        EXPECT_NE(*entry.summary, 0) << entry.names;
    }
}

// A row can cover several names, and any of them leads to it: w12 finds the row titled W0, and
// "=>" the one titled ">=".
TEST(LanguageReference, NamesAreFoundWithoutRegardToCase) {
    const struct {
        const char* name;
        const char* title;
    } cases[] = {
        {"pulsout", "PULSOUT"}, {"Dec3", "DEC"}, {"=>", ">="},    {"highbyte", "LOWBYTE"},
        {"w12", "W0"},          {")", "("},      {"snum", "NUM"},
    };
    for (const auto& c : cases) {
        const ReferenceEntry* entry = find_reference(c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(reference_title(*entry), c.title) << c.name;
    }
    // A miss gives null. The empty name must not match, nor a word that merely begins with a known
    // one.
    EXPECT_EQ(find_reference("PRINT"), nullptr);
    EXPECT_EQ(find_reference(""), nullptr);
    EXPECT_EQ(find_reference("PULSOUTX"), nullptr);
}

// Each instruction's row starts its form with the instruction and has an example that shows
// what it does: what it prints or what it does to the pins.
TEST(LanguageReference, EveryInstructionHasAFormAndAnExample) {
    for (const ReferenceEntry& entry : reference_entries()) {
        if (entry.kind != ReferenceKind::INSTRUCTION) continue;
        EXPECT_EQ(std::string_view(entry.form).substr(0, reference_title(entry).size()),
                  reference_title(entry));
        EXPECT_NE(*entry.example, 0) << entry.names;
        // An example has to show printed output or at least one pin change; NO_PIN in the first
        // slot means that the list of changes is empty.
        EXPECT_TRUE(*entry.output || entry.pins[0].pin != NO_PIN) << entry.names;
        // Only the two that stop the program take no time of their own.
        const std::string_view name = entry.names;
        // Compares two truth values, so it fails both for a missing time and for a time given to
        // STOP or END.
        EXPECT_EQ(*entry.time != 0, name != "STOP" && name != "END") << name;
    }
}

TEST(LanguageReference, EveryExampleCompiles) {
    // These tests have no fixture, so the code page is set here rather than left to whichever test
    // ran before.
    front::use_code_page(437);
    for (const ReferenceEntry& entry : reference_entries()) {
        // Rows of other kinds may go without an example; for instructions the test above demands
        // one.
        if (!*entry.example) continue;
        front::Outcome outcome = front::compile_text(entry.example);
        EXPECT_TRUE(outcome.ok) << entry.names << ": " << outcome.message << " at '"
                                << outcome.span_text << "'\n"
                                << entry.example;
    }
}

TEST(LanguageReference, PinChangesAreTold) {
    // The argument is in microseconds and the text in milliseconds, without trailing zeros: 500500
    // gives 500.5 and 14 gives 0.014.
    EXPECT_EQ(format_milliseconds(0), "0");
    EXPECT_EQ(format_milliseconds(500500), "500.5");
    EXPECT_EQ(format_milliseconds(14), "0.014");
    EXPECT_EQ(format_milliseconds(2000), "2");
    EXPECT_EQ(describe_pin_changes(*find_reference("REVERSE")),
              "Pin 6: high at 0 ms, input at 0.25 ms, high at 0.5 ms.\n");
    EXPECT_EQ(describe_pin_changes(*find_reference("XOUT")),
              "Pin 0: low at 0 ms.\nPin 1: low at 0 ms.\n");
    // A row without pin changes gives an empty text, not a heading with nothing under it.
    EXPECT_EQ(describe_pin_changes(*find_reference("DEBUG")), "");
}

// ---------------------------------------------------------------- compile errors

std::string file_text(const std::filesystem::path& path) {
    // Read in binary so that the text is the file's bytes unchanged. A file that cannot be opened
    // gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The string literals in text from `from` up to the end of the statement.
std::vector<std::string> literals_of_call(const std::string& text, std::size_t from) {
    std::vector<std::string> found;
    // The call is taken to end at the first semicolon, so when a call chooses between two messages
    // both are collected.
    std::size_t end = text.find(';', from);
    for (std::size_t i = from; i < end; ++i) {
        if (text[i] != '"') continue;
        std::string literal;
        for (++i; i < end && text[i] != '"'; ++i) {
            // The character after a backslash is taken as it is. An escaped quote therefore does
            // not end the literal, and the doubled backslash in "Expected '\\'" becomes the single
            // one of the real message.
            if (text[i] == '\\') ++i;
            literal += text[i];
        }
        found.push_back(literal);
    }
    return found;
}

// Every message given to the compiler's error calls in its sources.
std::set<std::string> messages_in_compiler_sources() {
    std::set<std::string> messages;
    for (const auto& file :
         std::filesystem::directory_iterator(std::string(FT2_SOURCE_DIR) + "/compiler")) {
        // The reference itself is left out, so its own text cannot count as a message that the
        // compiler raises. The iterator does not enter subdirectories.
        if (file.path().extension() != ".cpp" || file.path().filename() == "language_reference.cpp")
            continue;
        std::string text = file_text(file.path());
        // Messages are found only through these call names. A new helper that raises errors must
        // be added here, or its listed messages will seem to be raised nowhere.
        for (const char* call : {"raise_compile_error(", "fail_at(", "expect_kind("}) {
            for (std::size_t at = text.find(call); at != std::string::npos;
                 at = text.find(call, at + 1)) {
                // A literal can be met more than once, for example when one of these calls stands
                // inside another; the set keeps it once.
                for (const std::string& m : literals_of_call(text, at))
                    messages.insert(m);
            }
        }
    }
    return messages;
}

TEST(LanguageReference, ListsEveryCompileErrorMessage) {
    std::set<std::string> raised = messages_in_compiler_sources();
    // Without this bound an empty scan could agree with an empty list and the comparison would
    // prove nothing.
    ASSERT_GT(raised.size(), 40u);  // the scan found the calls
    std::set<std::string> listed;
    for (const CompileErrorEntry& e : compile_error_entries())
        EXPECT_TRUE(listed.insert(e.message).second) << e.message << " is listed twice";
    // Equal sets fail both ways: on a message raised but not listed, and on a listed one that no
    // source raises any more.
    EXPECT_EQ(listed, raised);
}

TEST(LanguageReference, EachCompileErrorExampleRaisesItsMessage) {
    front::use_code_page(437);
    for (const CompileErrorEntry& e : compile_error_entries()) {
        // An entry may leave its example empty; it is still checked by the list comparison above.
        if (!*e.example) continue;
        front::Outcome outcome = front::compile_text(e.example);
        EXPECT_FALSE(outcome.ok) << e.example;
        EXPECT_EQ(outcome.message, e.message) << e.example;
    }
}

}  // namespace
