// The instruction compilers: each statement's values in stream order, its token and its
// trailing fields, and the errors of the statement syntax.
#include <gtest/gtest.h>

#include <string>

#include "compiler/compile_driver.h"
#include "compiler/instructions.h"
#include "error_programs.h"
#include "test_codegen_support.h"

namespace {

using namespace back;
using front::compile_ok;

// One row of the statement tables. In the fields a bare 0 or 1 is a single bit, # a constant, t a
// token in hex, B or W a variable that is read and a leading = a store, so "1 #100 t15" is a 1
// bit, the constant 100 and token 15h.
struct StatementCase {
    const char* statement;
    const char* fields;  // hand-assembly notation; "top" is the label at bit 14
};

// GoogleTest prints the parameter of a failing case through this operator; without it the report
// would show raw bytes. It must stay in the namespace of the struct to be found.
std::ostream& operator<<(std::ostream& out, const StatementCase& c) {
    return out << c.statement;
}

// The parameter interface is mixed in because BackTest also serves the plain TEST_F cases below
// and carries no parameter itself.
class Statements : public BackTest, public ::testing::WithParamInterface<StatementCase> {};

// B2 is byte 8, W1 word 4; MSBFIRST is 1, MSBPRE 0, UNITON 18.
TEST_P(Statements, WriteTheirValuesTokenAndFields) {
    const StatementCase& c = GetParam();
    // Every statement gets the label line in front, so a row may use top without declaring it. The
    // label adds no bits: the END row expects nothing but its token.
    EXPECT_EQ(code_of(std::string("top:\n") + c.statement), assemble_statement(c.fields));
}

// Values do not keep the source order. In most rows with a pin and further operands the pin comes
// last, as in PWM 3, 128, 10, which gives 128, 10, 3; FREQOUT keeps the order as written. Results
// are stored after the token. BUTTON reads B2 before its token and stores it after, then gives the
// target. In BRANCH the bit behind each address is 1 while another follows and 0 at the end. W1 is
// bytes 8 and 9, so W1.HIGHBYTE is stored to byte 9.
INSTANTIATE_TEST_SUITE_P(
    Simple, Statements,
    ::testing::Values(
        StatementCase{"END", "t00"}, StatementCase{"STOP", "t03"}, StatementCase{"RETURN", "t0B"},
        StatementCase{"PAUSE 100", "1 #100 t15"}, StatementCase{"INPUT 1", "1 #1 t0C"},
        StatementCase{"OUTPUT 1", "1 #1 t04"}, StatementCase{"LOW 1", "1 #1 t07"},
        StatementCase{"HIGH 1", "1 #1 t05"}, StatementCase{"TOGGLE B2", "1 B8 t06"},
        StatementCase{"REVERSE 15", "1 #15 t08"}, StatementCase{"NAP 3", "1 #3 t02 N"},
        StatementCase{"SLEEP 10", "1 #10 t01 N"}, StatementCase{"GOTO top", "t09 @top"},
        StatementCase{"BRANCH B2, [top, top]", "1 B8 t0F @top 1 @top 0"},
        StatementCase{"RANDOM W1", "1 W4 t12 =W4 0"},
        StatementCase{"READ 5, B2", "1 #5 t13 N =B8 0"},
        StatementCase{"WRITE 5, B2", "1 B8 1 #5 t14 N"},
        StatementCase{"PULSOUT 3, 100", "1 #100 1 #3 t24"},
        StatementCase{"PULSIN 3, 1, W1", "1 #1 1 #3 t25 =W4 0"},
        StatementCase{"COUNT 3, 100, W1", "1 #100 1 #3 t26 =W4 0"},
        StatementCase{"RCTIME 3, 0, W1", "1 #0 1 #3 t29 =W4 0"},
        StatementCase{"PWM 3, 128, 10", "1 #128 1 #10 1 #3 t2B"},
        StatementCase{"FREQOUT 3, 100, 2000", "1 #3 1 #100 1 #2000 t16"},
        StatementCase{"FREQOUT 3, 100, 2000, 3000", "1 #3 1 #100 1 #2000 1 #3000 t17"},
        StatementCase{"B2 = 5", "1 #5 =B8 t1A"}, StatementCase{"W1.HIGHBYTE = B2", "1 B8 =B9 t1A"},
        StatementCase{"BUTTON 5, 0, 255, 10, B2, 1, top",
                      "1 #0 1 #255 1 #10 1 #1 1 B8 1 #5 t2A =B8 0 @top"}));

// Each list entry ends with 0, then 1 announces another entry and 0 closes the list. The c number
// is the low three bits of the comparison operator's value: <= is 1Bh and gives 3, and a LOOKDOWN
// without an operator takes that of "=", 1Ch, giving 4. Omitted parts are filled in: DTMFOUT times
// 200 and 50, 2 for the XOUT count and 8 bits for a shift, even into the word W1. XOUT combines
// value and mode as 5 // 16 + 18 * 16 = 293.
INSTANTIATE_TEST_SUITE_P(
    Lists, Statements,
    ::testing::Values(
        StatementCase{"LOOKUP B2, [1, 2], W1", "1 B8 t10 #1 0 1 #2 0 0 =W4 0"},
        StatementCase{"LOOKDOWN B2, [10, 20], W1", "1 B8 t11 c4 #10 0 1 #20 0 0 =W4 0"},
        StatementCase{"LOOKDOWN B2, <= [10, 20], W1", "1 B8 t11 c3 #10 0 1 #20 0 0 =W4 0"},
        StatementCase{"LOOKDOWN B2, >= [1], W1", "1 B8 t11 c2 #1 0 0 =W4 0"},
        StatementCase{"LOOKDOWN B2, <> [1], W1", "1 B8 t11 c5 #1 0 0 =W4 0"},
        StatementCase{"LOOKDOWN B2, > [1], W1", "1 B8 t11 c6 #1 0 0 =W4 0"},
        StatementCase{"LOOKDOWN B2, < [1], W1", "1 B8 t11 c7 #1 0 0 =W4 0"},
        StatementCase{"DTMFOUT 1, [1, 2]", "1 #1 1 #50 1 #200 t18 #1 0 1 #2 0 0"},
        StatementCase{"DTMFOUT 1, 100, 20, [3]", "1 #1 1 #20 1 #100 t18 #3 0 0"},
        StatementCase{"XOUT 1, 2, [5\\UNITON]",
                      "1 #1 1 #2 t19 #5 1 #16 // 1 #18 1 #16 * + 1 #2 ~ 0 0"},
        StatementCase{"XOUT 1, 2, [5\\UNITON\\3, 1\\2]",
                      "1 #1 1 #2 t19 #5 1 #16 // 1 #18 1 #16 * + 1 #3 ~ 0 1 "
                      "#1 1 #16 // 1 #2 1 #16 * + 1 #2 ~ 0 0"},
        StatementCase{"SHIFTOUT 1, 2, MSBFIRST, [B2\\4, 7]",
                      "1 #1 1 #1 1 #2 t28 #4 1 B8 0 1 #8 1 #7 0 0"},
        StatementCase{"SHIFTIN 1, 2, MSBPRE, [B2\\4, W1]",
                      "1 #0 1 #1 1 #2 t27 #4 1 #0 0 =B8 0 1 #8 1 #0 0 =W4 0 0"}));

// Optional operands go in front of the ones that are present in every form, and a second pin after
// a backslash raises the token by one, 20h to 21h and 22h to 23h. SERIN without a timeout still
// writes a 1 there, and with a label but no timeout a 0 ahead of that 1. DEBUG gives what SEROUT
// 16, 84 would.
INSTANTIATE_TEST_SUITE_P(
    Serial, Statements,
    ::testing::Values(
        StatementCase{"SEROUT 1, 84, [B2]", "1 #84 1 #1 t20 B8 0 0"},
        StatementCase{"SEROUT 1, 84, 10, [B2]", "1 #10 1 #84 1 #1 t20 B8 0 0"},
        StatementCase{"SEROUT 1\\2, 84, [B2]", "1 #84 1 #1 1 #2 t21 B8 0 0"},
        StatementCase{"SEROUT 1\\2, 84, 100, top, [B2]", "P:top 1 #100 1 #84 1 #1 1 #2 t21 B8 0 0"},
        StatementCase{"SERIN 3, 84, [B2]", "1 #1 1 #84 1 #3 t22 0 =B8 0 0"},
        StatementCase{"SERIN 3, 84, top, [B2]", "P:top 1 #0 1 #1 1 #84 1 #3 t22 0 =B8 0 0"},
        StatementCase{"SERIN 3, 84, 1000, top, [B2]", "P:top 1 #1000 1 #84 1 #3 t22 0 =B8 0 0"},
        StatementCase{"SERIN 3\\4, 84, top, 1000, top, [DEC B2]",
                      "P:top P:top 1 #1000 1 #84 1 #3 1 #4 t23 1 #0x1B6 1 #0 0 =B8 0 0"},
        StatementCase{"DEBUG B2", "1 #84 1 #16 t20 B8 0 0"}));

TEST_F(BackTest, DebugOfAByteIsTheItemAndTheListEnd) {
    std::string code = code_of("DEBUG B2");
    // The item is spelled out in bits so that this test does not lean on the notation for
    // variables: the five bits 01000 are byte 8, the next 0 ends the item and the last 0 the list.
    EXPECT_EQ(code, K(84) + K(16) + tok(0x20) + bits("110010 01000 0 0"));
    EXPECT_TRUE(program_uses_debug);
    // Compiled only for its effect on the flag, which must not survive from the DEBUG program
    // before it.
    code_of("HIGH 1");
    EXPECT_FALSE(program_uses_debug);
}

TEST_F(BackTest, ALabelAsAValueGivesTheModule4000hPlusItsField) {
    // With lab at the start address 14, P(lab) is the constant 7001h.
    std::string code = code_of("lab: SEROUT 1\\2, 84, 100, lab, [B2]");
    // Bit address 14 is bit 6 of byte 1. The field holds the bit number above eleven bits of byte
    // number, 6 * 800h + 1 = 3001h, and 4000h on top makes 7001h.
    EXPECT_EQ(code.substr(0, 22), "1" + constant_bits(0x7001));
}

TEST_F(BackTest, ForWritesTheAssignmentAndNextTheLoop) {
    // The loop label lies behind the assignment, so a jump back does not set B2 to 1 again. NEXT
    // writes limit, start, token, the variable, the step and the store; without STEP the step is
    // 1.
    compile_ok("FOR B2 = 1 TO 10\nNEXT");
    EXPECT_EQ(whole_stream(),
              assemble("@14 1 #1 =B8 t1A L:loop 1 #10 1 #1 t0E B8 1 #1 0 =B8 0 @loop t00"));

    // The start value is an expression, not a saved number: B2 is written once for the assignment
    // and again at NEXT, so it is read anew there.
    compile_ok("FOR W1 = B2 TO 100 STEP 2\nHIGH 1\nNEXT");
    EXPECT_EQ(whole_stream(), assemble("@14 1 B8 =W4 t1A L:loop 1 #1 t05 "
                                       "1 #100 1 B8 t0E W4 1 #2 0 =W4 0 @loop t00"));
}

TEST_F(BackTest, NestedLoopsCloseInnermostFirst) {
    // Different variables, limits and start values make a mix-up of the two loops visible in the
    // stream.
    compile_ok("FOR B2 = 1 TO 3\nFOR B3 = 4 TO 5\nNEXT\nNEXT");
    EXPECT_EQ(whole_stream(), assemble("@14 1 #1 =B8 t1A L:outer 1 #4 =B9 t1A L:inner "
                                       "1 #5 1 #4 t0E B9 1 #1 0 =B9 0 @inner "
                                       "1 #3 1 #1 t0E B8 1 #1 0 =B8 0 @outer t00"));
}

TEST_F(BackTest, SixteenNestedForsCompileAndSeventeenFail) {
    std::string sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen += "FOR B2 = 1 TO 2\n";
    // Loops left open are no error at the end of the program, so sixteen FORs without a NEXT show
    // the depth limit alone.
    compile_ok(sixteen);
    front::Outcome outcome = front::compile_text(sixteen + "FOR B3 = 1 TO 2");
    EXPECT_EQ(outcome.message, "Limit of 16 nested FOR-NEXT loops exceeded");
    // Each FOR line is 16 characters with its line end, so the seventeenth FOR starts at 256.
    EXPECT_EQ(outcome.span.start, 16 * 16);
    EXPECT_EQ(outcome.span_text, "FOR");
}

TEST_F(BackTest, GosubsAreNumberedAndFillTheirReturnSlots) {
    compile_ok("GOSUB sub\nGOSUB sub\nsub: RETURN");
    // The start address and one return slot for each of the two GOSUBs take 3 * 14 = 42 bits, so
    // the code begins at 42. Each slot holds the address just behind its GOSUB.
    EXPECT_EQ(whole_stream(), assemble("@42 @r1 @r2 t0A g1 @sub L:r1 t0A g2 @sub L:r2 "
                                       "L:sub t0B t00"));
    EXPECT_EQ(codegen.statements[0].bit_address, 42);
    // A GOSUB is 7 bits of token, 8 of number and 14 of address, so r1 is 42 + 29 = 71.
    EXPECT_EQ(assemble("@42 @r1 @r2 t0A g1 @sub L:r1").size(), 42u + 7 + 8 + 14);
}

TEST_P(ErrorTable, SelectsTheOffendingElement) {
    expect_error(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Instructions, ErrorTable,
                         ::testing::ValuesIn(error_programs::INSTRUCTION_ERRORS));

}  // namespace
