// The output items of SEROUT and DEBUG and the input items of SERIN, with the name text of
// the "?" forms.
#include <gtest/gtest.h>

#include <string>

#include "error_programs.h"
#include "test_codegen_support.h"

namespace {

using namespace back;

// One row of the item tables, in the same notation as the statement tables: # is a constant, B or
// W a variable read, = a store, and the bare bits end items and lists.
struct ItemCase {
    const char* statement;
    const char* fields;  // after "top:", in hand-assembly notation
};

// Lets GoogleTest name a failing case by its statement instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const ItemCase& c) {
    return out << c.statement;
}

class Items : public BackTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(Items, WriteTheirItemCodes) {
    const ItemCase& c = GetParam();
    // The rows give the whole statement, head included, because the item codes follow the token
    // directly and the first one has no 1 bit before it.
    EXPECT_EQ(code_of(std::string("top:\n") + c.statement), assemble_statement(c.fields));
}

// The DEBUG head K(84) K(16) tok 20h; B2 is byte 8, W1 word 4.
#define DEBUG_HEAD "1 #84 1 #16 t20 "
// The name items of "B2" followed by " = ".
#define NAME_B2 "#66 0 1 #50 0 1 #32 0 1 #61 0 1 #32 0 1 "

// The head and name macros are string literals, so they join with the text beside them. NAME_B2
// ends in "0 1", which leaves the list open for the value. A "?" item is the name, the value and a
// 13; without a formatter it takes the code of DEC, 1B6h. STR writes the address of B2 as the
// constant 8, not its contents, and without a count it uses 208h with 32 instead.
INSTANTIATE_TEST_SUITE_P(
    Output, Items,
    ::testing::Values(
        ItemCase{"DEBUG \"AB\"", DEBUG_HEAD "#65 0 1 #66 0 0"},
        ItemCase{"DEBUG B2, W1 + 1", DEBUG_HEAD "B8 0 1 W4 #1 + 0 0"},
        ItemCase{"DEBUG ? B2", DEBUG_HEAD NAME_B2 "#0x1B6 1 B8 0 1 #13 0 0"},
        ItemCase{"DEBUG HEX ? B2", DEBUG_HEAD NAME_B2 "#0x9C0 1 B8 0 1 #13 0 0"},
        ItemCase{"DEBUG DEC ? B2", DEBUG_HEAD NAME_B2 "#0x1B6 1 B8 0 1 #13 0 0"},
        ItemCase{"DEBUG SDEC3 ? B2", DEBUG_HEAD NAME_B2 "#0x7D6 1 B8 0 1 #13 0 0"},
        ItemCase{"DEBUG BIN ? B2", DEBUG_HEAD NAME_B2 "#0x90E 1 B8 0 1 #13 0 0"},
        ItemCase{"DEBUG HEX2 B2", DEBUG_HEAD "#0x3E0 1 B8 0 0"},
        ItemCase{"DEBUG STR ? B2\\2", DEBUG_HEAD NAME_B2 "#34 0 1 #8 1 #2 0 1 #34 0 1 #13 0 0"},
        ItemCase{"DEBUG STR B2", DEBUG_HEAD "#0x208 1 #32 0 0"},
        ItemCase{"DEBUG ASC ? B2", DEBUG_HEAD NAME_B2 "#34 0 1 B8 0 1 #34 0 1 #13 0 0"},
        ItemCase{"DEBUG REP \"-\"\\10", DEBUG_HEAD "#45 1 #0x400 1 #10 0 0"},
        ItemCase{"DEBUG CLS, ? 7", DEBUG_HEAD "#0 0 1 #55 0 1 #32 0 1 #61 0 1 #32 0 1 "
                                              "#0x1B6 1 #7 0 1 #13 0 0"},
        ItemCase{"SEROUT 1, 84, [STR B2\\3, \"!\"]", "1 #84 1 #1 t20 #8 1 #3 0 1 #33 0 0"}));

#define SERIN_HEAD "1 #1 1 #84 1 #3 t22 "

// A plain variable is a 0 bit and a store, while a formatter puts its code and a 0 value ahead of
// them. WAIT writes its characters last one first, then C44h and their number, so "AB", 13 becomes
// 13, 66, 65 and a count of 3. The end character of STR B2\4\13 also goes first. An array index
// precedes the store: B3(1) is the value 1, then the store at byte 9.
INSTANTIATE_TEST_SUITE_P(
    Input, Items,
    ::testing::Values(ItemCase{"SERIN 3, 84, [B2]", SERIN_HEAD "0 =B8 0 0"},
                      ItemCase{"SERIN 3, 84, [B2, W1]", SERIN_HEAD "0 =B8 0 1 0 =W4 0 0"},
                      ItemCase{"SERIN 3, 84, [WAIT(\"AB\", 13)]",
                               SERIN_HEAD "1 #13 1 #66 1 #65 1 #0xC44 1 #3 0 0"},
                      ItemCase{"SERIN 3, 84, [WAIT(1, 2, 3, 4, 5, 6)]",
                               SERIN_HEAD "1 #6 1 #5 1 #4 1 #3 1 #2 1 #1 1 #0xC44 1 #6 0 0"},
                      ItemCase{"SERIN 3, 84, [SNUM W1]", SERIN_HEAD "1 #0x1506 1 #0 0 =W4 0 0"},
                      ItemCase{"SERIN 3, 84, [NUM W1]", SERIN_HEAD "1 #0x1106 1 #0 0 =W4 0 0"},
                      ItemCase{"SERIN 3, 84, [HEX4 W1]", SERIN_HEAD "1 #0x3C0 1 #0 0 =W4 0 0"},
                      ItemCase{"SERIN 3, 84, [STR B2\\4]", SERIN_HEAD "1 #8 1 #4 0 0"},
                      ItemCase{"SERIN 3, 84, [STR B2\\4\\13]",
                               SERIN_HEAD "1 #13 1 #0x208 1 #4 0 0"},
                      ItemCase{"SERIN 3, 84, [SKIP 3]", SERIN_HEAD "1 #0x400 1 #3 0 0"},
                      ItemCase{"SERIN 3, 84, [WAITSTR B2]", SERIN_HEAD "1 #0x808 1 #32 0 0"},
                      ItemCase{"SERIN 3, 84, [WAITSTR B2\\5]", SERIN_HEAD "1 #0xA08 1 #5 0 0"},
                      ItemCase{"SERIN 3, 84, [B3(1)]", SERIN_HEAD "0 #1 =B9() 0 0"}));

TEST_F(BackTest, NameTextIsTheSourceAsTyped) {
    // Blanks and case are kept; the name is what the expression spans.
    std::string code = code_of("x VAR BYTE\nDEBUG ? x  +  1");
    // The ten characters of the expression and " = " each become one item: the constant, a 0 for
    // its end and a 1 because more follows. The first declared byte, x, lies at byte 6, hence B6
    // in the value.
    std::string name;
    for (char c : std::string("x  +  1 = "))
        name += constant_bits(uint8_t(c)) + "0" + "1";
    EXPECT_EQ(code, K(84) + K(16) + tok(0x20) + name + assemble("#0x1B6 1 B6 #1 + 0 1 #13 0 0"));
}

TEST_P(ErrorTable, SelectsTheOffendingElement) {
    // The rows come from ITEM_ERRORS, so a new item error needs only a new row there.
    expect_error(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Items, ErrorTable, ::testing::ValuesIn(error_programs::ITEM_ERRORS));

}  // namespace
