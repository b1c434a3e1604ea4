// Every error of the lexer, symbol table, declarations and constant expressions, through a
// whole compile: the message and the exact span that the editor selects.
#include <string>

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

// A missing operand selects the line end, or an empty span at the end of the source. DATA
// addresses run to 2047, so after @2047 the first byte fits and the error falls on the item that
// needs one more; for WORD 1 that is its second byte. Reserved locations count as occupied too.
// Variables share 208 bits: 27 bytes need 216, and so do 12 words plus 3 bytes. DATA counts and @
// addresses must be known in the first run, so a name still waiting for the second CON run is
// undefined there.
INSTANTIATE_TEST_SUITE_P(
    Table, FrontErrors,
    ::testing::Values(
        ErrorCase{"X CON \"\"", "Expected character(s)", "\"\"", 6},
        ErrorCase{"X CON \"A\nY CON 1", "Expected terminating '\"'", "\n", 8},
        ErrorCase{"X CON 1 # 2", "Unrecognized character", "#", 8},
        ErrorCase{"X CON $G", "Expected hex digit", "G", 7},
        ErrorCase{"X CON %2", "Expected binary digit", "2", 7},
        ErrorCase{"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA CON 1", "Symbol exceeds 32 characters",
                  "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 0},
        ErrorCase{"X CON 00000000000000001", "Constant exceeds 16 digits", "00000000000000001", 6},
        ErrorCase{"X CON 65536", "Constant exceeds 16 bits", "65536", 6},
        ErrorCase{"X CON Y", "Undefined symbol", "Y", 6},
        ErrorCase{"X VAR Y\nY VAR BYTE", "Undefined symbol", "Y", 6},
        ErrorCase{"DATA 1 (N)\nN CON M\nM CON 2", "Undefined symbol", "N", 8},
        ErrorCase{"DATA @Later\nLater CON Far\nFar CON 1", "Undefined symbol", "Later", 6},
        ErrorCase{"X CON\nY CON 1", "Expected a constant", "\n", 5},
        ErrorCase{"X CON", "Expected a constant", "", 5},
        ErrorCase{"X CON (1)", "Expected a constant", "(", 6},
        ErrorCase{"DATA BYTE 1", "Expected a constant", "BYTE", 5},
        ErrorCase{"X VAR BYTE (W0)", "Expected a constant", "W0", 12},
        ErrorCase{"X CON 8 / 0", "Cannot divide by 0", "0", 10},
        ErrorCase{"DATA @2048", "Location is out of range", "2048", 6},
        ErrorCase{"DATA @2047, 1, 2", "Location is out of range", "2", 15},
        ErrorCase{"DATA 1 (2049)", "Location is out of range", "2049", 8},
        ErrorCase{"DATA @2047, WORD 1", "Location is out of range", "1", 17},
        ErrorCase{"DATA @5, 1\nDATA @5, 2", "Location already contains data", "2", 20},
        ErrorCase{"DATA (3), @1, 9", "Location already contains data", "9", 14},
        ErrorCase{"DATA (3\nX CON 1", "Expected ')'", "\n", 7},
        ErrorCase{"X VAR BYTE (2 3)", "Expected ')'", "3", 14},
        ErrorCase{"X VAR BYTE\nX VAR BYTE", "Symbol is already defined", "X", 11},
        ErrorCase{"X CON 1\nX DATA 2", "Symbol is already defined", "X", 8},
        // CON runs first, so a DATA above a CON of the same name is the second declaration.
        ErrorCase{"Msg DATA 1\nMsg CON 2", "Symbol is already defined", "Msg", 0},
        ErrorCase{"W0 CON 1", "Symbol is already defined", "W0", 0},
        ErrorCase{"high VAR BIT", "Symbol is already defined", "high", 0},
        ErrorCase{"Buf VAR BYTE (0)", "Array size cannot be 0", "0", 14},
        ErrorCase{"Big VAR BYTE (27)", "Out of variable space", "27", 14},
        ErrorCase{"Big VAR BIT (256)", "Out of variable space", "256", 13},
        ErrorCase{"A VAR WORD (12)\nB VAR BYTE (3)", "Out of variable space", "3", 28},
        ErrorCase{"X VAR BYTE 5", "Expected ':' or end-of-line", "5", 11},
        ErrorCase{"X CON 3 MIN 2", "Expected ':' or end-of-line", "MIN", 8},
        ErrorCase{"X VAR W0.HIGHBYTE 1", "Expected ':' or end-of-line", "1", 18},
        ErrorCase{"X CON Y 1\nY CON 2", "Expected ':' or end-of-line", "1", 8},
        ErrorCase{"DATA 1 2", "Expected ',', end-of-line, or ':'", "2", 7},
        ErrorCase{"DATA 1 (2) 3", "Expected ',', end-of-line, or ':'", "3", 11},
        ErrorCase{"X VAR 5", "Expected a variable", "5", 6},
        ErrorCase{"X VAR HIGH", "Expected a variable", "HIGH", 6},
        ErrorCase{"X VAR W0.FOO", "Expected a variable modifier", "FOO", 9},
        ErrorCase{"X VAR W0.", "Expected a variable modifier", "", 9},
        ErrorCase{"X VAR IN3.BIT0", "Variable is already bit-size", "IN3", 6},
        ErrorCase{"X VAR W0.BIT3.BIT0", "Variable is already bit-size", "BIT3", 9},
        ErrorCase{"X VAR B0.BYTE1", "Expected a smaller-size variable modifier", "BYTE1", 9},
        ErrorCase{"X VAR INA.NIB0", "Expected a smaller-size variable modifier", "NIB0", 10},
        ErrorCase{"X VAR B0.NIB2", "Variable modifier is out-of-range", "NIB2", 9},
        ErrorCase{"X VAR B0.BIT8", "Variable modifier is out-of-range", "BIT8", 9},
        // The first run tests an unknown target's modifiers as if it were a word.
        ErrorCase{"X VAR Y.BYTE1.NIB2\nY VAR BYTE", "Variable modifier is out-of-range", "NIB2",
                  14}));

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
