// Constant expressions: left-to-right arithmetic in 16 bits, the lenient form, the span.
#include <string>

#include "compiler/const_expr.h"
#include "compiler/lexer.h"
#include "compiler/symbols.h"
#include "front_fixture.h"

namespace {

using front::FrontTest;
using front::load_text;
using front::text_between;

// Checks constant expressions in two ways: through a whole compile of a CON declaration, whose
// value is then looked up, and by calling the strict and lenient evaluators directly on lexed
// text. The direct tests share the global text, symbol table, element list and source span, so
// they load, initialise, lex and rewind before each evaluation. Failures arrive as a CompileError
// that carries the message and the span of the offending element.
struct ValueCase {
    const char* expression;
    uint16_t value;
};

class ConstantValues : public FrontTest, public ::testing::WithParamInterface<ValueCase> {};

// Through a CON declaration, as programs use them.
TEST_P(ConstantValues, EvaluateLeftToRight) {
    const ValueCase& c = GetParam();
    front::compile_ok(std::string("X CON ") + c.expression);
    SymbolLookup x = lookup_symbol("X");
    EXPECT_EQ(x.type, SYM_CONSTANT);
    EXPECT_EQ(x.value, c.value) << c.expression;
}

// Operators have no precedence: 2 + 3 * 4 is 5 * 4 = 20. Values are unsigned, so -1 / 2 is FFFFh /
// 2 = 7FFFh, and a shift count of 16 or more, which includes -1 as FFFFh, gives 0. The last case
// runs 3, 9, 5, 1, 4, 2.
INSTANTIATE_TEST_SUITE_P(
    Table, ConstantValues,
    ::testing::Values(ValueCase{"2 + 3 * 4", 20}, ValueCase{"10 - 2 * 3", 24},
                      ValueCase{"7 / 2", 3}, ValueCase{"-1", 0xFFFF}, ValueCase{"-1 / 2", 0x7FFF},
                      ValueCase{"$FFFF + 1", 0}, ValueCase{"1 - 2", 0xFFFF},
                      ValueCase{"5 * -2", 0xFFF6}, ValueCase{"5 - -2", 7}, ValueCase{"1 << 16", 0},
                      ValueCase{"1 << -1", 0}, ValueCase{"1 << 15", 0x8000},
                      ValueCase{"$8000 >> 15", 1}, ValueCase{"$8000 >> 16", 0},
                      ValueCase{"\"A\" + 1", 0x42}, ValueCase{"$F0F0 & $FF00 | 3 ^ 1", 0xF002},
                      ValueCase{"300 * 300", uint16_t(90000)}, ValueCase{"-0", 0},
                      ValueCase{"CR + TAB", 0x16}, ValueCase{"1+2*3-4/5<<2>>1", 2}));

// T is at DATA address 0, so B is 5 * 2 + 0 = 10. C can use U although U is declared below it.
TEST_F(FrontTest, AConstantMayUseConstantsAboveAndDataNames) {
    front::compile_ok("A CON 5\nT DATA 1, 2\nB CON A * 2 + T\nC CON B + U\nU DATA 9");
    EXPECT_EQ(lookup_symbol("B").value, 10);
    EXPECT_EQ(lookup_symbol("C").value, 12);  // U is at DATA address 2
}

struct LenientResult {
    uint16_t value;
    bool used_undefined;
    std::string span;
    std::string left;  // the element at which the expression stopped
};

LenientResult lenient(const char* source) {
    load_text(source);
    init_symbols();
    lex_source();
    rewind_elements();
    LenientConstant c = eval_constant_lenient();
    // The span is copied right after the evaluation, before another element is looked at.
    std::string span = text_between(source_span.start, source_span.end);
    ElementRead next = peek_element();
    // Peeking does not consume the element, so the read position still points at the one where the
    // evaluation stopped.
    const Element& e = element_list.entries[element_list.read_position];
    std::string left = next.at_end ? "" : text_between(e.start, uint16_t(e.start + e.length));
    return {c.value, c.used_undefined, span, left};
}

TEST_F(FrontTest, LenientFormCountsAnUndefinedNameAsOne) {
    // The name counts as 1, giving 1 * 0 + 5. The flag stays set even though the multiplication
    // removes the name's influence on the value.
    LenientResult r = lenient("Undef * 0 + 5");
    EXPECT_EQ(r.value, 5);
    EXPECT_TRUE(r.used_undefined);
    EXPECT_EQ(r.span, "Undef * 0 + 5");

    r = lenient("Undef + 1");
    EXPECT_EQ(r.value, 2);
    r = lenient("3 + 4");
    EXPECT_FALSE(r.used_undefined);
}

TEST_F(FrontTest, ExpressionEndsBeforeAnOperatorOutsideTheNine) {
    for (const char* op : {"MIN", "//", "=", "AND", "*/", ","}) {
        std::string source = std::string("-3 + 1 ") + op + " 2";
        LenientResult r = lenient(source.c_str());
        EXPECT_EQ(r.value, uint16_t(-2)) << op;
        EXPECT_EQ(r.span, "-3 + 1") << op;
        EXPECT_EQ(r.left, op) << op;
    }
}

enum Forms { BOTH_FORMS, STRICT_ONLY, LENIENT_ONLY };

struct ConstErrorCase {
    const char* expression;
    const char* message;
    const char* span_text;
    // Table entries that leave this out are tried with both evaluators.
    Forms forms = BOTH_FORMS;
};

class ConstantErrors : public FrontTest, public ::testing::WithParamInterface<ConstErrorCase> {};

TEST_P(ConstantErrors, FailOnTheOffendingElement) {
    const ConstErrorCase& c = GetParam();
    for (bool is_lenient : {false, true}) {
        // Skips the evaluator that the case excludes: a strict-only case in the lenient pass and
        // the reverse.
        if (c.forms == (is_lenient ? STRICT_ONLY : LENIENT_ONLY)) continue;
        load_text(c.expression);
        init_symbols();
        lex_source();
        rewind_elements();
        // Loading and lexing stay outside the try block, so an error from the lexer cannot pass
        // for the expected one.
        try {
            if (is_lenient) {
                eval_constant_lenient();
            } else {
                eval_constant();
            }
            FAIL() << c.expression;
        } catch (const CompileError& error) {
            EXPECT_STREQ(error.message, c.message) << c.expression;
            EXPECT_EQ(text_between(error.span.start, error.span.end), c.span_text) << c.expression;
        }
    }
}

// A single minus may precede an operand, so - -2 fails on the second minus, and 8 / -0 selects
// only the digit. Undef / 0 is lenient-only because the strict form already fails on the name; 2 *
// Nowhere is strict-only because the lenient form counts the name as 1.
INSTANTIATE_TEST_SUITE_P(
    Table, ConstantErrors,
    ::testing::Values(ConstErrorCase{"8 / 0", "Cannot divide by 0", "0"},
                      ConstErrorCase{"8 / -0", "Cannot divide by 0", "0"},
                      ConstErrorCase{"Undef / 0", "Cannot divide by 0", "0", LENIENT_ONLY},
                      ConstErrorCase{"8 / (2)", "Expected a constant", "("},
                      ConstErrorCase{"- -2", "Expected a constant", "-"},
                      ConstErrorCase{"~1", "Expected a constant", "~"},
                      ConstErrorCase{"+1", "Expected a constant", "+"},
                      ConstErrorCase{"1 + W0", "Expected a constant", "W0"},
                      ConstErrorCase{"1 + ", "Expected a constant", ""},
                      ConstErrorCase{"2 * Nowhere", "Undefined symbol", "Nowhere", STRICT_ONLY}));

}  // namespace
