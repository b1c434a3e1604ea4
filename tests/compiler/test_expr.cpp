// Run-time expressions: the constant and variable elements, the coding order of plain and
// condition mode, the limits behind "Expression is too complex", and the expression errors.
#include <gtest/gtest.h>

#include <string>

#include "compiler/expressions.h"
#include "error_programs.h"
#include "test_codegen_support.h"

namespace {

using namespace back;

// PAUSE takes one value: flag 1, the elements, token 15h.
std::string pause_of(const std::string& expression) {
    // The result holds one character per bit and begins at the statement's own first bit: the
    // buffer test below counts 1 + 487 + 7 of them, with no start address in front.
    return code_of("PAUSE " + expression);
}

struct ConstantCase {
    uint16_t value;
    const char* element;  // the constant element as a first element
};

class ConstantElements : public BackTest, public ::testing::WithParamInterface<ConstantCase> {};

// Here n is the position of the value's highest set bit, held in the low four bits of the six-bit
// code. A power of two needs just a 0 after the code; other values follow whole in n + 1 bits. So
// 84, binary 1010100, has n = 6 and gives 100110 and seven bits. 0 and 1 share n = 0, and the
// operand bit tells them apart: 1 means the value 0.
TEST_P(ConstantElements, FollowTheHighestBitRule) {
    const ConstantCase& c = GetParam();
    EXPECT_EQ(pause_of(std::to_string(c.value)), "1" + bits(c.element) + tok(0x15));
}

INSTANTIATE_TEST_SUITE_P(Table, ConstantElements,
                         ::testing::Values(ConstantCase{0, "100000 1"}, ConstantCase{1, "100000 0"},
                                           ConstantCase{2, "100001 0"},
                                           ConstantCase{3, "100001 11"},
                                           ConstantCase{5, "100010 101"},
                                           ConstantCase{84, "100110 1010100"},
                                           ConstantCase{0x8000, "101111 0"},
                                           ConstantCase{0xFFFF, "101111 1111111111111111"},
                                           ConstantCase{0x4001, "101110 100000000000001"}));

// The counter is 32 bits wide because a uint16_t would wrap from FFFFh to 0 and the loop would not
// end.
TEST_F(BackTest, ConstantCodingCoversEveryValue) {
    // Decode each coding by the rule again: the code's n and the operand give back v.
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        ConstantCoding c = constant_coding(uint16_t(v));
        // A code below ELEM_CONSTANT wraps to a large number here, so the one bound of 16 catches
        // codes on both sides of the range.
        uint8_t n = uint8_t(c.code - ELEM_CONSTANT);
        ASSERT_LT(n, 16);
        // A single operand bit of 0 stands for 1 << n. A 1 decodes to zero, so with n above 0 it
        // fails against a nonzero v.
        uint32_t back = c.operand_width == 1
                            ? (n == 0 ? (c.operand ? 0u : 1u) : (c.operand ? 0u : 1u << n))
                            : c.operand;
        // A wider operand includes the leading bit, hence n + 1 bits and not n.
        if (c.operand_width > 1) {
            ASSERT_EQ(c.operand_width, n + 1);
        }
        ASSERT_EQ(back, v);
    }
}

struct OrderCase {
    const char* statement;  // a statement of the form PAUSE ..., IF ... THEN 0 label, x = ...
    const char* fields;     // what its code must be, in hand-assembly notation
};

class CodingOrder : public BackTest, public ::testing::WithParamInterface<OrderCase> {};

// B2 is byte 8, B3 byte 9, W0 word 3, W1 word 4, W2 word 5.
TEST_P(CodingOrder, IsPostfixLeftToRight) {
    const OrderCase& c = GetParam();
    // The label stands at the start address, so THEN top has a target and its field is the @14 of
    // the tables.
    EXPECT_EQ(code_of(std::string("top:\n") + c.statement), assemble_statement(c.fields))
        << c.statement;
}

// Binary operators have no precedence: W0 + W1 * W2 adds first, and parentheses are needed to
// multiply first. Unary operators follow their operand, the nearest one first, and bind before a
// binary operator. Modifiers fold into one absolute index: W1.HIGHBYTE.BIT7 is byte 9, bit 9 * 8 +
// 7 = 79, and B3.NIB1(B2) starts from nibble 9 * 2 + 1 = 19 and leaves the index to run time.
INSTANTIATE_TEST_SUITE_P(
    Plain, CodingOrder,
    ::testing::Values(
        OrderCase{"PAUSE W0 + W1 * W2", "1 W3 W4 + W5 * t15"},
        OrderCase{"PAUSE - ABS W0", "1 W3 ABS NEG t15"},
        OrderCase{"PAUSE W0 + (W1 * W2)", "1 W3 W4 W5 * + t15"},
        OrderCase{"PAUSE SQR ~ 4 MIN 3 MAX 9", "1 #4 ~ SQR #3 MIN #9 MAX t15"},
        OrderCase{"PAUSE 1 HYP 2 ATN 3 & 4 | 5 ^ 6 */ 7 ** 8 // 9 / 10 DIG 11 << 12 >> 13 REV 14",
                  "1 #1 #2 HYP #3 ATN #4 & #5 | #6 ^ #7 */ #8 ** #9 // #10 / #11 DIG #12 << #13 "
                  ">> #14 REV t15"},
        OrderCase{"PAUSE DCD NCD COS SIN 1 - 2", "1 #1 SIN COS NCD DCD #2 - t15"},
        OrderCase{"B2 = B2 + 3 * 2", "1 B8 #3 + #2 * =B8 t1A"},
        OrderCase{"B2 = B3(W0 + 1) - 1", "1 W3 #1 + B9() #1 - =B8 t1A"},
        OrderCase{"B3(2) = 7", "1 #7 #2 =B9() t1A"}, OrderCase{"PAUSE W0.HIGHBYTE", "1 B7 t15"},
        OrderCase{"PAUSE W0.HIGHBIT + W1.LOWNIB", "1 b63 n16 + t15"},
        OrderCase{"PAUSE W1.HIGHBYTE.BIT7", "1 b79 t15"},
        OrderCase{"PAUSE B3.NIB1(B2)", "1 B8 n19() t15"}));

// A comparison is coded once the arithmetic on both its sides is, and AND, OR, XOR and NOT come
// after the comparisons they join. An arithmetic operator in front of a parenthesis does not wait
// for the comparison inside: B2 + (W1 > 1) codes the addition right after W1 and then compares the
// sum with 1.
INSTANTIATE_TEST_SUITE_P(
    Condition, CodingOrder,
    ::testing::Values(
        OrderCase{"IF B2 > 3 AND B3 < 2 OR NOT W0 = 1 THEN top",
                  "1 B8 #3 > B9 #2 < AND W3 #1 = NOT OR t0D @14"},
        OrderCase{"IF B2 + 1 * 2 = W1 - 1 THEN top", "1 B8 #1 + #2 * W4 #1 - = t0D @14"},
        OrderCase{"IF B2 > 1 AND (W1 < 2 OR W0 = 1) THEN top",
                  "1 B8 #1 > W4 #2 < W3 #1 = OR AND t0D @14"},
        OrderCase{"IF NOT (B2 > 1) THEN top", "1 B8 #1 > NOT t0D @14"},
        OrderCase{"IF B2 > 1 > 2 THEN top", "1 B8 #1 > #2 > t0D @14"},
        OrderCase{"IF B2 AND W1 THEN top", "1 B8 W4 AND t0D @14"},
        OrderCase{"IF B2 + (W1 > 1) THEN top", "1 B8 W4 + #1 > t0D @14"},
        OrderCase{"IF -(B2 > 1) THEN top", "1 B8 NEG #1 > t0D @14"},
        OrderCase{"IF B2 XOR B3 <> 4 THEN top", "1 B8 B9 #4 <> XOR t0D @14"},
        OrderCase{"IF B3(1) >= 2 THEN top", "1 #1 B9() #2 >= t0D @14"},
        OrderCase{"IF ((B2 = 1)) OR B3 <= 0 THEN top", "1 B8 #1 = B9 #0 <= OR t0D @14"}));

// Nested values that each leave one more value on the module's stack.
std::string nested_ones(int depth) {
    // A depth of 3 gives 1+(1+(1)): no addition can be coded before the innermost 1, so the stack
    // must hold as many values as the depth.
    std::string text = "1";
    for (int i = 1; i < depth; ++i)
        text = "1+(" + text + ")";
    return text;
}

// Here the additions are coded as they come and at most two values are stacked, so the length of
// the code is what reaches a limit.
std::string sum_of_ones(int additions) {
    std::string text = "1";
    for (int i = 0; i < additions; ++i)
        text += "+1";
    return text;
}

// Parentheses add neither values nor code bits, which leaves their own count as the quantity under
// test.
std::string parenthesised(const std::string& inner, int count) {
    return std::string(size_t(count), '(') + inner + std::string(size_t(count), ')');
}

// The statement is a std::string, unlike in the other tables, because it is put together at run
// time.
struct LimitCase {
    std::string statement;
    bool compiles;
};

TEST_F(BackTest, ExpressionLimitsFallExactlyAtTheirBounds) {
    // Neighbouring cases lie on the two sides of a bound: eight stacked values, 32 additions, 255
    // parentheses in plain mode and 253 in a condition. The SQR line stacks seven ones and its
    // operand, eight values in all, so the extra place SQR needs is the ninth. PWM has two places
    // taken, which leaves six for the nesting.
    const LimitCase cases[] = {
        {"PAUSE " + nested_ones(8), true},
        {"PAUSE " + nested_ones(9), false},
        {"PAUSE " + sum_of_ones(32), true},
        {"PAUSE " + sum_of_ones(33), false},
        {"PAUSE " + parenthesised("1", 255), true},
        {"PAUSE " + parenthesised("1", 256), false},
        {"IF " + parenthesised("B2", 253) + " THEN top", true},
        {"IF " + parenthesised("B2", 254) + " THEN top", false},
        // SQR and ATN need room for one more value; ABS and HYP do not.
        {"PAUSE 1+(1+(1+(1+(1+(1+(1+(SQR 1)))))))", false},
        {"PAUSE 1+(1+(1+(1+(1+(1+(1+(ABS 1)))))))", true},
        {"PAUSE 1+(1+(1+(1+(1+(1+(1 ATN 1))))))", false},
        {"PAUSE 1+(1+(1+(1+(1+(1+(1 HYP 1))))))", true},
        // The pin of PWM is compiled with two values already on the stack.
        {"PWM " + nested_ones(6) + ", 1, 1", true},
        {"PWM " + nested_ones(7) + ", 1, 1", false},
    };
    for (const LimitCase& c : cases) {
        front::Outcome outcome = front::compile_text("top:\n" + c.statement);
        // The longest statements run to more than 500 characters, so the failure text shows just
        // their start.
        EXPECT_EQ(outcome.ok, c.compiles) << c.statement.substr(0, 60) << ": " << outcome.message;
        // Checking the message keeps a case from passing because of an unrelated syntax error.
        if (!c.compiles) {
            EXPECT_EQ(outcome.message, "Expression is too complex");
        }
    }
}

// A further "+1" costs 15 bits, so the 33rd addition, refused in the test above, would bring the
// elements from 487 to 502.
TEST_F(BackTest, ThirtyTwoAdditionsFillTheBufferTo487Bits) {
    // 7 bits for the first 1, 8 for each further 1, 7 for each "+", then the token.
    EXPECT_EQ(pause_of(sum_of_ones(32)).size(), 1u + 487u + 7u);
}

TEST_P(ErrorTable, SelectsTheOffendingElement) {
    expect_error(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Expressions, ErrorTable,
                         ::testing::ValuesIn(error_programs::EXPRESSION_ERRORS));

}  // namespace
