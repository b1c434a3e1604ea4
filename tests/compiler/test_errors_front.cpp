// Every error of the lexer, symbol table, declarations and constant expressions, through a
// whole compile: the message and the exact span that the editor selects.
#include <string>

#include "error_programs.h"
#include "front_fixture.h"

namespace {

using front::FrontTest;

using front::ErrorCase;

// Compiles faulty sources and compares the reported message and selected text with a table that
// also gives the offset where the selection starts. The separate tests cover what the table cannot
// show well: running out of elements or symbol space, which needs generated sources, and the
// promise that a failed compile does not alter the text.
class FrontErrors : public FrontTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(FrontErrors, SelectTheOffendingText) {
    front::expect_error(front::compile_text(GetParam().source), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, FrontErrors, ::testing::ValuesIn(error_programs::FRONT_ERRORS));

// n constants separated by commas: 2n - 1 elements.
std::string constants(unsigned n) {
    std::string text;
    for (unsigned i = 0; i < n; ++i)
        text += i ? ",1" : "1";
    return text;
}

TEST_F(FrontTest, TooManyElementsSelectsNothingAtTheTop) {
    // The 5461 constants make 10921 elements with their commas, and DATA itself adds one more.
    front::Outcome r = front::compile_text("DATA " + constants(5461));
    EXPECT_EQ(r.message, "Too many elements");
    // Start and end are both 0, so the error points at no element, not even at DATA.
    EXPECT_EQ(r.span.start, 0);
    EXPECT_EQ(r.span.end, 0);
}

TEST_F(FrontTest, SymbolTableFullAfterTheLastNameThatStillFits) {
    // 106 names of 32 characters and one of 16 take the store to 7642 bytes.
    std::string source;
    // The letter N, four digits and 27 letters make 32 characters, the longest name allowed.
    // Numbering from 1000 to 1105 keeps the digits at four and the names distinct, so no duplicate
    // error can come first.
    for (int i = 0; i < 106; ++i)
        source += "N" + std::to_string(1000 + i) + std::string(27, 'X') + " CON 0\n";
    source += "LAST_OF_SIXTEEN_ CON 0\n";
    // This compile proves that STILL fits. The same source with one more name then fails on that
    // name alone, which pins the limit between the two.
    front::compile_ok(source + "STILL CON 1");
    front::Outcome r = front::compile_text(source + "STILL CON 1\nNOROOM CON 2");
    EXPECT_EQ(r.message, "Symbol table full");
    EXPECT_EQ(r.span_text, "NOROOM");
}

TEST_F(FrontTest, ACompileErrorLeavesTheTextAsItWas) {
    // The size 0 makes the compile fail in its second declaration, after the first was accepted.
    // The tab and the final line feed would reveal any rewriting of blanks or line ends.
    const char* source = "X CON 1\nY VAR\tBYTE (0)\n";
    front::Outcome r = front::compile_text(source);
    ASSERT_FALSE(r.ok);
    // Comparing up to the buffer's own length also catches characters that were added or lost.
    EXPECT_EQ(front::text_between(0, text_buffer.length), source);
}

}  // namespace
