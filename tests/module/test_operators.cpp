// The 32 operators at their edge values, each compiled into W0 = expression and run.
#include "tests/module/module_fixture.h"

using namespace module_test;

namespace {

struct OperatorCase {
    const char* expression;
    uint16_t expected;
};

// Worked by hand from the operator rules (x the left operand, y the right).
constexpr OperatorCase OPERATOR_CASES[] = {
    {"SQR 0", 0},
    {"SQR 99", 9},
    {"SQR 100", 10},
    {"SQR $FFFF", 255},
    {"ABS 5", 5},
    {"ABS $FFFF", 1},
    {"ABS $8000", 0x8000},
    {"~0", 0xFFFF},
    {"~$1234", 0xEDCB},
    {"-1", 0xFFFF},
    {"-$8000", 0x8000},
    {"DCD 0", 1},
    {"DCD 15", 0x8000},
    {"DCD $FFFF", 0x8000},  // only the low four bits count
    {"NCD 0", 0},
    {"NCD 1", 1},
    {"NCD $FFFF", 16},
    {"NCD $0100", 9},
    {"SIN 0", 0},
    {"SIN 64", 127},
    {"SIN 128", 0},
    {"SIN 192", 0xFF81},  // -127
    {"SIN 32", 90},       // 127 x 0.7071 = 89.8
    {"SIN 320", 127},     // the low byte is 64
    {"COS 0", 127},
    {"COS 64", 0},
    {"COS 128", 0xFF81},
    {"COS 192", 0},
    {"3 HYP 4", 5},
    {"-3 HYP -4", 5},      // negative bytes
    {"$FF HYP $FF", 1},    // (-1, -1): 1.414
    {"$80 HYP $80", 181},  // (-128, -128): 181.02
    {"$0180 HYP 0", 128},  // the low byte 80h is -128
    {"2 HYP 3", 4},        // 3.606 rounds up
    {"0 ATN 0", 0},
    {"1 ATN 0", 0},
    {"0 ATN 1", 64},
    {"-1 ATN 0", 128},
    {"0 ATN -1", 192},
    {"-1 ATN -1", 160},  // -135 degrees
    {"3 ATN -4", 218},   // -53.13 degrees = -37.78, rounded to -38
    {"$80 ATN 0", 128},
    {"$F0F0 & $FF00", 0xF000},
    {"$F0F0 | $0F00", 0xFFF0},
    {"$F0F0 ^ $FF00", 0x0FF0},
    {"5 MIN 9", 9},
    {"9 MIN 5", 9},
    {"5 MAX 9", 5},
    {"9 MAX 5", 5},
    {"$FFFF + 2", 1},
    {"1 - 2", 0xFFFF},
    {"$1234 */ $0200", 0x2468},
    {"$FFFF */ $FFFF", 0xFE00},  // FFFE0001h: bits 8 to 23
    {"$FFFF * $FFFF", 0x0001},
    {"$FFFF ** $FFFF", 0xFFFE},
    {"1000 ** 1000", 15},  // 1000000 = F4240h
    {"100 / 7", 14},
    {"100 // 7", 2},
    {"7 / 0", 0xFFFF},
    {"7 // 0", 7},
    {"12345 DIG 0", 5},
    {"12345 DIG 2", 3},
    {"12345 DIG 4", 1},
    {"12345 DIG 5", 0},
    {"1 << 15", 0x8000},
    {"1 << 16", 0},
    {"$8000 >> 15", 1},
    {"$8000 >> 16", 0},
    {"%1011 REV 4", 0b1101},
    {"1 REV 16", 0x8000},
    {"$1234 REV 0", 0},
    {"2 REV 17", 0x8000},      // bit 1 of the zero-extended x lands at bit 15
    {"1 REV 17", 0},           // bit 0 lands at bit 16, which is not kept
    {"$FFFF REV 20", 0xFFF0},  // bits 16 to 19 of x are 0
    {"2 + 3 * 4", 20},         // strictly left to right
};

class OperatorTest : public ::testing::TestWithParam<OperatorCase> {};

TEST_P(OperatorTest, GivesItsResult) {
    Module m;
    std::string source = std::string("W0 = ") + GetParam().expression + "\nEND\n";
    m.load(source);
    m.run();
    ASSERT_EQ(m.cpu.state, vpc::RunState::Stopped) << source;
    EXPECT_EQ(m.w(0), GetParam().expected) << GetParam().expression;
}

INSTANTIATE_TEST_SUITE_P(Operators, OperatorTest, ::testing::ValuesIn(OPERATOR_CASES));

struct ConditionCase {
    const char* condition;
    bool taken;
};

// Comparisons are unsigned and give FFFFh for true, so "AND 4" keeps a true comparison true.
constexpr ConditionCase CONDITION_CASES[] = {
    {"$FFFF > 1", true}, {"$8000 < 1", false}, {"5 >= 5", true},      {"5 <= 4", false},
    {"3 = 3", true},     {"3 <> 3", false},    {"1 < 2 AND 4", true}, {"2 < 1 OR 0", false},
    {"NOT 1 > 2", true}, {"1 + 1 = 2", true},  {"0", false},          {"$8000", true},
};

class ConditionTest : public ::testing::TestWithParam<ConditionCase> {};

TEST_P(ConditionTest, ChoosesTheBranch) {
    Module m;
    m.load(std::string("IF ") + GetParam().condition +
           " THEN yes\nDEBUG \"n\"\nEND\nyes: DEBUG \"y\"\n");
    m.run();
    EXPECT_EQ(m.debug(), GetParam().taken ? "y" : "n") << GetParam().condition;
}

INSTANTIATE_TEST_SUITE_P(Conditions, ConditionTest, ::testing::ValuesIn(CONDITION_CASES));

}  // namespace
