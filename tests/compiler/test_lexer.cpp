// The lexer's elements and spans, the element reader and re-resolution of names.
#include <string>
#include <vector>

#include "compiler/lexer.h"
#include "compiler/symbols.h"
#include "error_programs.h"
#include "front_fixture.h"

namespace {

using front::FrontTest;
using front::load_text;
using front::text_between;

// An element as a test states it, with its source text in place of start and length, so that the
// rows need no counted positions.
struct Expected {
    uint8_t kind;
    uint16_t value;
    std::string text;  // the element's source text
};

// Runs the lexer alone on a text. The symbol table must be set up before lexing, since words get
// their kind from it. The list stays filled afterwards, and the reader tests below rely on that.
std::vector<Expected> lex(std::string_view source) {
    load_text(source);
    init_symbols();
    lex_source();
    std::vector<Expected> found;
    for (uint16_t i = 0; i < element_list.end; ++i) {
        const Element& e = element_list.entries[i];
        // The end is computed from the stored length, which is a single byte; for spans over 255
        // characters the text comes out short.
        found.push_back({e.kind, e.value, text_between(e.start, uint16_t(e.start + e.length))});
    }
    return found;
}

// Turns a list into one line of kind:value:'text', so that a mismatch shows both lists in full and
// the struct needs neither comparison nor printing of its own.
std::string describe(const std::vector<Expected>& elements) {
    std::string text;
    for (const Expected& e : elements)
        text += std::to_string(e.kind) + ":" + std::to_string(e.value) + ":'" + e.text + "' ";
    return text;
}

struct LexCase {
    const char* source;
    std::vector<Expected> elements;
};

// The element added when the source ends inside a statement. It has no text; a statement closed by
// a line end, colon or comment has that character as its text instead.
const Expected END_MARK{SYM_END_OF_STATEMENT, 0, ""};

class LexerElements : public FrontTest, public ::testing::WithParamInterface<LexCase> {};

TEST_P(LexerElements, GivesTheElementsWithTheirSpans) {
    const LexCase& c = GetParam();
    // The source is added to the message because the lists alone do not show the blanks and
    // comments between elements.
    EXPECT_EQ(describe(lex(c.source)), describe(c.elements)) << "source: " << c.source;
}

// A number ends at the first character that is no digit of its base, so %102 is %10 and then 2,
// and 123ABC is a number and a name. A string becomes constants with commas between them: each
// quote belongs to the span of the character beside it, and the comma carries the text of the
// character that follows. Empty statements and comments leave no elements, and a colon before a
// comment gives just one end. The character 01h is passed over like a blank. The last row is a
// name of 32 characters, which is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, LexerElements,
    ::testing::Values(
        LexCase{"A=B+1",
                {{SYM_UNDEFINED, 0, "A"},
                 {SYM_COMPARE_OP, 0x1C, "="},
                 {SYM_UNDEFINED, 0, "B"},
                 {SYM_BINARY_OP, 0x0F, "+"},
                 {SYM_CONSTANT, 1, "1"},
                 END_MARK}},
        LexCase{"X < > Y",
                {{SYM_UNDEFINED, 0, "X"},
                 {SYM_COMPARE_OP, 0x1D, "< >"},
                 {SYM_UNDEFINED, 0, "Y"},
                 END_MARK}},
        LexCase{"X<>Y",
                {{SYM_UNDEFINED, 0, "X"},
                 {SYM_COMPARE_OP, 0x1D, "<>"},
                 {SYM_UNDEFINED, 0, "Y"},
                 END_MARK}},
        // Only a pair in the table makes a two-character operator; "<" then "5" stays two.
        LexCase{"<5 * /\t2 **",
                {{SYM_COMPARE_OP, 0x1F, "<"},
                 {SYM_CONSTANT, 5, "5"},
                 {SYM_BINARY_OP, 0x11, "* /"},
                 {SYM_CONSTANT, 2, "2"},
                 {SYM_BINARY_OP, 0x13, "**"},
                 END_MARK}},
        // The pair stops at a line end: "<" ends its line and "=" starts the next statement.
        LexCase{"<\n=",
                {{SYM_COMPARE_OP, 0x1F, "<"},
                 {SYM_END_OF_STATEMENT, 0, "\n"},
                 {SYM_COMPARE_OP, 0x1C, "="},
                 END_MARK}},
        LexCase{"$ff $FF %102 123ABC",
                {{SYM_CONSTANT, 255, "$ff"},
                 {SYM_CONSTANT, 255, "$FF"},
                 {SYM_CONSTANT, 2, "%10"},
                 {SYM_CONSTANT, 2, "2"},
                 {SYM_CONSTANT, 123, "123"},
                 {SYM_UNDEFINED, 0, "ABC"},
                 END_MARK}},
        LexCase{"65535 %1111111111111111 0000000000000001 $0000FFFF",
                {{SYM_CONSTANT, 0xFFFF, "65535"},
                 {SYM_CONSTANT, 0xFFFF, "%1111111111111111"},
                 {SYM_CONSTANT, 1, "0000000000000001"},
                 {SYM_CONSTANT, 0xFFFF, "$0000FFFF"},
                 END_MARK}},
        LexCase{"\"AB\" \"a\"",
                {{SYM_CONSTANT, 0x41, "\"A"},
                 {SYM_COMMA, 0, "B"},
                 {SYM_CONSTANT, 0x42, "B\""},
                 {SYM_CONSTANT, 0x61, "\"a\""},
                 END_MARK}},
        // Blanks inside a string are characters; a string is the same as numbers and commas.
        LexCase{"\" :'\"",
                {{SYM_CONSTANT, 0x20, "\" "},
                 {SYM_COMMA, 0, ":"},
                 {SYM_CONSTANT, 0x3A, ":"},
                 {SYM_COMMA, 0, "'"},
                 {SYM_CONSTANT, 0x27, "'\""},
                 END_MARK}},
        LexCase{"GOTO Loop : ' wait",
                {{SYM_INSTRUCTION, 2, "GOTO"},
                 {SYM_UNDEFINED, 0, "Loop"},
                 {SYM_END_OF_STATEMENT, 0, ":"}}},
        LexCase{"' only a comment\n   \t\n:\n\n::", {}},
        LexCase{"goto\nHIGH 1\n",
                {{SYM_INSTRUCTION, 2, "goto"},
                 {SYM_END_OF_STATEMENT, 0, "\n"},
                 {SYM_INSTRUCTION, 0x10, "HIGH"},
                 {SYM_CONSTANT, 1, "1"},
                 {SYM_END_OF_STATEMENT, 0, "\n"}}},
        LexCase{"HIGH 1 ' comment\nLOW 2",
                {{SYM_INSTRUCTION, 0x10, "HIGH"},
                 {SYM_CONSTANT, 1, "1"},
                 {SYM_END_OF_STATEMENT, 0, "'"},
                 {SYM_INSTRUCTION, 0x0F, "LOW"},
                 {SYM_CONSTANT, 2, "2"},
                 END_MARK}},
        LexCase{"W1.HIGHBYTE, IN3\x01.BIT0 ?\\@()[]",
                {{SYM_VARIABLE, 0x0304, "W1"},
                 {SYM_PERIOD, 0, "."},
                 {SYM_MODIFIER, 0x0280, "HIGHBYTE"},
                 {SYM_COMMA, 0, ","},
                 {SYM_VARIABLE, 0x0003, "IN3"},
                 {SYM_PERIOD, 0, "."},
                 {SYM_MODIFIER, 0x0000, "BIT0"},
                 {SYM_QUESTION, 0, "?"},
                 {SYM_BACKSLASH, 0, "\\"},
                 {SYM_AT, 0, "@"},
                 {SYM_OPEN_PAREN, 0, "("},
                 {SYM_CLOSE_PAREN, 0, ")"},
                 {SYM_OPEN_BRACKET, 0, "["},
                 {SYM_CLOSE_BRACKET, 0, "]"},
                 END_MARK}},
        LexCase{"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",
                {{SYM_UNDEFINED, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"}, END_MARK}}));

using front::ErrorCase;

// Shares the FrontTest setup with the table above, but its parameter is an error case instead of a
// list of elements.
class LexerErrors : public FrontTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(LexerErrors, StopWithTheMessageAndSpan) {
    load_text(GetParam().source);
    // The source is loaded outside the callable, so the outcome covers just the symbol setup and
    // the lexer.
    front::expect_error(front::outcome_of([] {
                            init_symbols();
                            lex_source();
                        }),
                        GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, LexerErrors, ::testing::ValuesIn(error_programs::LEXER_ERRORS));

class LexerLimits : public FrontTest {};

// n constants separated by commas (2n - 1 elements), and the end of statement.
std::string constants(unsigned n) {
    // For n = 3 this is "1,1,1", five elements; the first number is written without a comma.
    std::string text;
    for (unsigned i = 0; i < n; ++i)
        text += i ? ",1" : "1";
    return text;
}

TEST_F(LexerLimits, TheListHolds10922ElementsAndRefusesTheNext) {
    // 2 * 5461 - 1 = 10921 elements, and the end of statement fills the last free entry.
    load_text(constants(5461));  // 10921 elements and the end of statement
    init_symbols();
    lex_source();
    EXPECT_EQ(element_list.end, ELEMENT_CAPACITY);

    // The trailing comma makes 10922 elements before the end of statement. The two blanks move the
    // first element to position 2, so the span 0 to 0 checked below cannot be mistaken for that of
    // an element.
    load_text("  " + constants(5461) + ",");  // the end of statement is the 10923rd
    try {
        lex_source();
        // FAIL returns from the test and throws nothing, so the handler below sees only what the
        // lexer threw.
        FAIL() << "no error";
    } catch (const CompileError& error) {
        EXPECT_STREQ(error.message, "Too many elements");
        EXPECT_EQ(error.span.start, 0);
        EXPECT_EQ(error.span.end, 0);
    }
}

TEST_F(LexerLimits, ElementLengthIsKeptModulo256) {
    // The pair may have any number of blanks between its characters, and its span covers them: 1 +
    // 300 + 1 = 302 characters, stored as 302 - 256 = 46.
    std::string source = "<" + std::string(300, ' ') + "=";
    std::vector<Expected> elements = lex(source);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].kind, SYM_COMPARE_OP);
    // 1Bh is "<=", so the two characters were joined although the stored length no longer reaches
    // the second. The text is not compared for that reason.
    EXPECT_EQ(elements[0].value, 0x1B);
    EXPECT_EQ(element_list.entries[0].length, uint8_t(302));
}

TEST_F(FrontTest, CodePageLettersAreNameCharactersInUpperCase) {
    // 81h is the lower-case partner of 9Ah in code page 437; both spell the same name.
    std::vector<Expected> elements = lex("\x81X");
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].kind, SYM_UNDEFINED);
    EXPECT_EQ(element_name(0).view(), "\x9AX");
    // A0h has no partner in 437 and is no name character.
    load_text("\xA0");
    // The symbol table from the call of lex above is still in place, so only the new text is
    // needed.
    EXPECT_THROW(lex_source(), CompileError);
}

// ---------------------------------------------------------------- element reader

TEST_F(FrontTest, NextElementSkipsErasedEntriesAndStopsAtTheEnd) {
    lex("A B C");
    // Erases B by hand, without erase_elements, so that the test depends on the reader alone.
    element_list.entries[1].kind = SYM_ERASED;
    rewind_elements();
    ElementRead a = next_element();
    // Each read leaves the element's position in source_span, which is how an error finds the
    // place to select.
    EXPECT_EQ(text_between(source_span.start, source_span.end), "A");
    ElementRead c = next_element();
    EXPECT_EQ(a.kind, SYM_UNDEFINED);
    EXPECT_EQ(c.kind, SYM_UNDEFINED);
    EXPECT_EQ(text_between(source_span.start, source_span.end), "C");
    EXPECT_EQ(next_element().kind, SYM_END_OF_STATEMENT);  // the end mark's element
    // Kept to show that reads past the end leave the selection on the last real element.
    SourceSpan last = source_span;
    // Reading on at the end is allowed and changes nothing: every read reports an end of statement
    // with at_end set, so a loop that looks for the end of a statement stops here too.
    for (int i = 0; i < 3; ++i) {
        ElementRead end = next_element();
        EXPECT_TRUE(end.at_end);
        EXPECT_EQ(end.kind, SYM_END_OF_STATEMENT);
        EXPECT_EQ(source_span.start, last.start);
        EXPECT_EQ(source_span.end, last.end);
        EXPECT_EQ(element_list.read_position, element_list.end);
    }
}

TEST_F(FrontTest, PeekPutsPositionAndSpanBackAndSkipTakesTheElement) {
    lex("A + 1");
    rewind_elements();
    // Takes A, so that the peek has a position and a span to put back that differ from the start.
    next_element();
    SourceSpan span = source_span;
    ElementRead plus = peek_element();
    EXPECT_EQ(plus.kind, SYM_BINARY_OP);
    EXPECT_EQ(element_list.read_position, 1);
    EXPECT_EQ(source_span.start, span.start);
    EXPECT_EQ(source_span.end, span.end);
    // Takes the "+" that the peek left unread; the next read must therefore be the 1.
    skip_element();
    EXPECT_EQ(next_element().kind, SYM_CONSTANT);
    // Steps back over one element, so the same constant is read a second time.
    unread_element();
    EXPECT_EQ(next_element().value, 1);
}

TEST_F(FrontTest, MarkAndEraseTakeOutAWholeStatement) {
    lex("A 1 : B 2");
    rewind_elements();
    // Reads the first element of the statement and returns its kind along with the position where
    // the read began.
    StatementStart first = mark_statement();
    EXPECT_EQ(first.mark, 0);
    // The kind is passed on because the first element is already taken and could itself be the end
    // of the statement.
    skip_statement(first.kind);
    // Erases from the mark up to the read position: A, 1 and the colon, entries 0 to 2.
    erase_elements(first.mark);
    rewind_elements();
    StatementStart second = mark_statement();
    EXPECT_EQ(second.mark, 0);  // the mark is the read position, erased entries and all
    EXPECT_EQ(text_between(source_span.start, source_span.end), "B");
    for (uint16_t i = 0; i < 3; ++i)
        EXPECT_EQ(element_list.entries[i].kind, SYM_ERASED);
}

TEST_F(FrontTest, UndefinedNamesAreLookedUpAgainWhenRead) {
    lex("loop lOOp");
    // Inserted after lexing on purpose. With the symbol already in the table the lexer itself
    // would find it, and the second lookup on reading would go untested.
    insert_symbol("LOOP", SYM_LABEL, 42);
    rewind_elements();
    ElementRead first = next_element();
    EXPECT_EQ(first.kind, SYM_LABEL);
    EXPECT_EQ(first.value, 42);
    // The result is written into the entry: a later read needs no lookup.
    EXPECT_EQ(element_list.entries[0].kind, SYM_LABEL);
    // A peek resolves too, and what it found stays in the entry.
    EXPECT_EQ(peek_element().kind, SYM_LABEL);
    // Peeking puts the position back but not the entry's old kind.
    EXPECT_EQ(element_list.entries[1].kind, SYM_LABEL);
    EXPECT_EQ(element_list.entries[1].value, 42);
}

TEST_F(FrontTest, ANameThatIsStillUnknownStaysUndefined) {
    lex("Later");
    rewind_elements();
    // An unknown name is not an error in the reader; it is up to the caller to refuse it, as
    // expect_defined does in the table below.
    EXPECT_EQ(next_element().kind, SYM_UNDEFINED);
    EXPECT_EQ(element_list.entries[0].kind, SYM_UNDEFINED);
    // The name is rebuilt in upper case, although the source has "Later".
    EXPECT_EQ(last_element_name().view(), "LATER");
}

// ---------------------------------------------------------------- parser operations

struct ParserCase {
    // Becomes the last part of the test's name through the function at the end of the table, so it
    // must be unique and made of letters, digits and underscores.
    const char* name;
    // A plain function pointer: lambdas in the table may not capture anything.
    void (*operation)();
    const char* source;  // the operation reads from the first element
    const char* message;
    const char* span_text;
};

class ParserOperations : public FrontTest, public ::testing::WithParamInterface<ParserCase> {};

TEST_P(ParserOperations, FailWithTheirMessageOnTheElementRead) {
    const ParserCase& c = GetParam();
    // Lexing stays outside outcome_of, so an error in the source itself is not taken for that of
    // the operation.
    lex(c.source);
    rewind_elements();
    front::Outcome r = front::outcome_of(c.operation);
    // Fatal, because message and span mean nothing when the operation succeeded.
    ASSERT_FALSE(r.ok) << c.name << " accepted " << c.source;
    EXPECT_EQ(r.message, c.message) << c.name;
    EXPECT_EQ(r.span_text, c.span_text) << c.name;
}

// Operations that read one element after a first one already taken.
void after_first(void (*operation)()) {
    // The first element is taken unchecked; its only use is to put the reader, and the span, one
    // element into the source.
    next_element();
    operation();
}

// "=" shares its kind with the other comparisons, so expect_equals is tried with "<", which has
// the right kind but the wrong value, and with "+", which differs in kind. Likewise a byte
// variable is refused both for the word W1 and for a constant.
INSTANTIATE_TEST_SUITE_P(
    Table, ParserOperations,
    ::testing::Values(ParserCase{"statement_end", [] { after_first(expect_statement_end); },
                                 "HIGH 1", "Expected ':' or end-of-line", "1"},
                      ParserCase{"open_paren", expect_open_paren, "[", "Expected '('", "["},
                      ParserCase{"close_paren", expect_close_paren, "(", "Expected ')'", "("},
                      ParserCase{"open_bracket", expect_open_bracket, "(", "Expected '['", "("},
                      ParserCase{"close_bracket", expect_close_bracket, ")", "Expected ']'", ")"},
                      ParserCase{"equals", expect_equals, "<", "Expected '='", "<"},
                      ParserCase{"equals_not_compare", expect_equals, "+", "Expected '='", "+"},
                      ParserCase{"to", expect_to, "STEP", "Expected 'TO'", "STEP"},
                      ParserCase{"comma_at_colon", [] { after_first(expect_comma); },
                                 "A:", "Expected ','", ":"},
                      // A peek leaves the span on the element before the missing backslash.
                      ParserCase{"backslash", [] { after_first(expect_backslash); }, "PIN 5",
                                 "Expected '\\'", "PIN"},
                      ParserCase{"byte_variable_word", [] { (void)expect_byte_variable(); }, "W1",
                                 "Expected a byte variable", "W1"},
                      ParserCase{"byte_variable_constant", [] { (void)expect_byte_variable(); },
                                 "5", "Expected a byte variable", "5"},
                      ParserCase{"defined", [] { expect_defined(next_element().kind); }, "Nowhere",
                                 "Undefined symbol", "Nowhere"}),
    [](const ::testing::TestParamInfo<ParserCase>& info) { return std::string(info.param.name); });

TEST_F(FrontTest, ParserOperationsAcceptWhatTheyExpect) {
    // One element for each call below, in the same order. An operation that took too few or too
    // many would make the next one fail.
    lex("( ) [ ] = TO , ? \\ B3 : X");
    rewind_elements();
    expect_open_paren();
    expect_close_paren();
    expect_open_bracket();
    expect_close_bracket();
    expect_equals();
    expect_to();
    expect_comma();
    EXPECT_TRUE(optional_question());
    // The backslash is next, so the answer is false and nothing is taken; the following call still
    // finds it.
    EXPECT_FALSE(optional_question());
    EXPECT_TRUE(optional_backslash());
    EXPECT_EQ(expect_byte_variable(), 9);  // B3 is byte 6 + 3
    expect_statement_end();
    ElementRead x = next_element();
    // X is already read, so its kind is handed over and the skip goes on through the end mark,
    // after which the list is used up.
    skip_statement(x.kind);
    EXPECT_TRUE(next_element().at_end);
}

}  // namespace
