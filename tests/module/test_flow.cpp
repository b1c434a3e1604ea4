// Control flow: GOTO, IF, GOSUB and RETURN with the four-deep stack, FOR/NEXT in both
// directions, BRANCH, LOOKUP and LOOKDOWN, END and STOP.
#include "tests/module/module_fixture.h"

using namespace module_test;

namespace {

// Five levels of GOSUB, each printing its letter on the way in and in upper case on the way out.
std::string nested_gosubs(bool fifth) {
    return std::string("GOSUB a\nDEBUG \"Z\"\nEND\n") +
           "a: DEBUG \"a\"\nGOSUB b\nDEBUG \"A\"\nRETURN\n" +
           "b: DEBUG \"b\"\nGOSUB c\nDEBUG \"B\"\nRETURN\n" +
           "c: DEBUG \"c\"\nGOSUB d\nDEBUG \"C\"\nRETURN\n" + "d: DEBUG \"d\"\n" +
           (fifth ? "GOSUB e\n" : "") + "DEBUG \"D\"\nRETURN\n" + "e: DEBUG \"e\"\nRETURN\n";
}

TEST(ModuleGosub, FourNestedReturnAll) {
    Module m;
    m.load(nested_gosubs(false));
    m.run();
    EXPECT_EQ(m.debug(), "abcdDCBAZ");
    EXPECT_EQ(m.cpu.state, vpc::RunState::Stopped);
}

TEST(ModuleGosub, FifthDropsTheOldest) {
    Module m;
    m.load(nested_gosubs(true));
    m.run();
    // The return of the first GOSUB was dropped: a's RETURN finds the stack empty.
    EXPECT_EQ(m.debug(), "abcdeDCBA");
    ASSERT_EQ(m.cpu.state, vpc::RunState::Failed);
    EXPECT_STREQ(vpc::run_error(m.cpu), "RETURN without GOSUB");
}

TEST(ModuleGosub, ReturnWithoutGosubNamesItsAddress) {
    Module m;
    m.load("W0 = 1\nRETURN\n");
    m.run();
    ASSERT_EQ(m.cpu.state, vpc::RunState::Failed);
    EXPECT_STREQ(vpc::run_error(m.cpu), "RETURN without GOSUB");
    // Start address 14; W0 = 1 is 1 100000 0, 1 111011 0011, 0011010: 26 bits.
    EXPECT_EQ(vpc::run_error_address(m.cpu), 14 + 26);
    EXPECT_STREQ(vpc::run_error_text(m.cpu), "RETURN without GOSUB at bit address 0028h");
}

struct ForCase {
    const char* loop;  // the FOR statement
    const char* output;
    const char* after;  // the variable after the loop, in DEC
};

constexpr ForCase FOR_CASES[] = {
    {"FOR W1 = 1 TO 10 STEP 3", "1 4 7 10 ", "13"},
    {"FOR W1 = 5 TO 5", "5 ", "6"},
    {"FOR W1 = 10 TO 1 STEP 4", "10 6 2 ", "65534"},          // 2 - 4 borrows
    {"FOR B2 = 3 TO 0", "3 2 1 0 ", "255"},                   // 0 - 1 borrows, stored in a byte
    {"FOR W1 = $FFF0 TO $FFFF STEP 8", "65520 65528 ", "0"},  // the sum carries
    {"FOR W1 = 0 TO 0 STEP 0", "0 0 0 0 0 0 ", "0"},          // never ends; the counter stops it
    // 260 fits in 16 bits and is <= the end, so the loop goes on with 260 stored as 4.
    {"FOR B2 = 250 TO 260 STEP 5", "250 255 4 9 14 19 ", "19"},
};

class ForNextTest : public ::testing::TestWithParam<ForCase> {};

TEST_P(ForNextTest, CountsAndStores) {
    const ForCase& c = GetParam();
    std::string var = std::string(c.loop).substr(4, 2);
    Module m;
    m.load(std::string(c.loop) + "\nDEBUG DEC " + var +
           ", \" \"\nW5 = W5 + 1\nIF W5 = 6 THEN out\nNEXT\nout: DEBUG \"|\", DEC " + var + "\n");
    m.run();
    EXPECT_EQ(m.debug(), std::string(c.output) + "|" + c.after) << c.loop;
}

INSTANTIATE_TEST_SUITE_P(Loops, ForNextTest, ::testing::ValuesIn(FOR_CASES));

struct ListCase {
    const char* statement;
    uint16_t expected;  // W1, set to 99 before
};

constexpr ListCase LIST_CASES[] = {
    {"LOOKUP 0, [10, 20, 30], W1", 10},      {"LOOKUP 2, [10, 20, 30], W1", 30},
    {"LOOKUP 3, [10, 20, 30], W1", 99},  // a miss leaves the target alone
    {"LOOKUP W0 - 1, [10, 20, 30], W1", 99}, {"LOOKDOWN 20, [10, 20, 30], W1", 1},
    {"LOOKDOWN 25, [10, 20, 30], W1", 99},   {"LOOKDOWN 25, < [10, 20, 30], W1", 2},
    {"LOOKDOWN 25, >= [30, 20, 10], W1", 1}, {"LOOKDOWN 25, <> [25, 25, 7], W1", 2},
    {"LOOKDOWN 5, > [5, 6], W1", 99},
};

class ListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListTest, HitsAndMisses) {
    Module m;
    m.load(std::string("W1 = 99\n") + GetParam().statement + "\nEND\n");
    m.run();
    ASSERT_EQ(m.cpu.state, vpc::RunState::Stopped);
    EXPECT_EQ(m.w(1), GetParam().expected) << GetParam().statement;
}

INSTANTIATE_TEST_SUITE_P(Lists, ListTest, ::testing::ValuesIn(LIST_CASES));

TEST(ModuleBranch, HitsAndMisses) {
    for (int i = 0; i < 4; ++i) {
        Module m;
        m.load("W0 = " + std::to_string(i) +
               "\nBRANCH W0, [l0, l1, l2]\nDEBUG \"-\"\nEND\nl0: DEBUG \"0\"\nEND\n"
               "l1: DEBUG \"1\"\nEND\nl2: DEBUG \"2\"\nEND\n");
        m.run();
        EXPECT_EQ(m.debug(), i < 3 ? std::to_string(i) : "-") << i;
    }
}

TEST(ModuleStop, EndAndStopStopWithPinsKept) {
    for (const char* stop : {"END", "STOP"}) {
        Module m;
        m.load(std::string("HIGH 3\n") + stop + "\nLOW 3\n");
        EXPECT_EQ(m.run(), vpc::MODULE_NEVER);
        EXPECT_EQ(m.cpu.state, vpc::RunState::Stopped) << stop;
        EXPECT_EQ(m.cpu.ram[1], 1 << 3) << stop;
        EXPECT_EQ(m.cpu.ram[2], 1 << 3) << stop;
    }
}

TEST(ModuleRun, StartsAgainAfterADownload) {
    Module m;
    m.load("W0 = W0 + 1\nDEBUG DEC W0\n");
    m.run();
    vpc::start_program(m.cpu, 50000);
    m.run();
    EXPECT_EQ(m.debug(), "11");  // RAM is 0 at each start
}

}  // namespace
