/*
 * Feeds DOS command tails to the start-up parser and checks the file name, options and forced
 * ports it leaves behind. The tests go through parse(), which resets the state, parses one tail
 * and returns the result with a copy of the name. The other results stay in the globals
 * command_line and serial_link, so they must be checked before the next parse().
 */
#include <gtest/gtest.h>

#include <string>

#include "screen/case_tables.h"
#include "serial/serial_link.h"
#include "startup/startup.h"

namespace {

struct Parsed {
    bool ok;
    std::string file_name;
};

Parsed parse(const std::string& tail, uint16_t code_page = 437) {
    reset_frame();
    reset_serial_link();
    // The case tables come before the parsing, which upper-cases the file name for this code page.
    build_case_tables_for(case_pairs_for_code_page(code_page));
    // A carriage return ends the tail, so an empty tail is still one byte long.
    std::string dos_tail = tail + "\r";
    bool ok = parse_command_line(reinterpret_cast<const uint8_t*>(dos_tail.c_str()));
    const char* name = reinterpret_cast<const char*>(command_line.file_name);
    // The length is bounded by the field, so a name without a terminator is not read past its end.
    return {ok, std::string(name, strnlen(name, sizeof command_line.file_name))};
}

std::string forced_ports() {
    std::string s;  // in the driver's order /4, /3, /2, /1
    for (bool flag : serial_link.forced_port)
        s += flag ? '1' : '0';
    return s;
}

TEST(CommandLine, ValidTails) {
    struct Case {
        const char* tail;
        const char* file_name;
        bool mono;
        const char* ports;
    };
    const Case cases[] = {
        {"", "", false, "0000"},
        {"prog", "PROG.FT2", false, "0000"},
        {"prog.bas", "PROG.BAS", false, "0000"},
        {"   prog   /m   ", "PROG.FT2", true, "0000"},
        {"prog/m", "PROG.FT2", true, "0000"},
        {"/M/2", "", true, "0010"},
        {"/1 /3", "", false, "0101"},
        {"/4/4 x", "X.FT2", false, "1000"},
        {"/2 prog.", "PROG.", false, "0010"},
        {".x", ".X.FT2", false, "0000"},  // a dot only in first place is no extension
        {"abcdefghijklmnopqrstuvwxyzAB", "ABCDEFGHIJKLMNOPQRSTUVWXYZAB.FT2", false, "0000"},
        {"abcdefghijklmnopqrstuvwx.BAS/m", "ABCDEFGHIJKLMNOPQRSTUVWX.BAS", true, "0000"},
        {"prog\x01 more", "PROG.FT2", false, "0000"},  // a control character ends the tail
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.tail);
        ASSERT_TRUE(p.ok) << c.tail;
        EXPECT_EQ(p.file_name, c.file_name) << c.tail;
        EXPECT_EQ(command_line.load_without_prompt, *c.file_name != 0) << c.tail;
        EXPECT_EQ(command_line.mono_option, c.mono) << c.tail;
        EXPECT_EQ(forced_ports(), c.ports) << c.tail;
        // The longest name accepted here has 28 letters; with ".FT2" it fills bytes 0 to 31,
        // leaving byte 32 for the terminator.
        EXPECT_EQ(command_line.file_name[32], 0) << c.tail;
    }
}

TEST(CommandLine, UsageErrors) {
    const char* tails[] = {
        "a b",            // a second file name
        "prog /m other",  //
        "/h",
        "/H",
        "/?",
        "/x",
        "/5",
        "/0",
        "/",                              // "/" at the end of the line
        "prog /",                         //
        "abcdefghijklmnopqrstuvwxyzABC",  // 29 characters
    };
    for (const char* tail : tails)
        EXPECT_FALSE(parse(tail).ok) << tail;
}

TEST(CommandLine, NationalLettersAreUpperCasedForTheActiveCodePage) {
    // In code page 850, 0x82 is e acute and 0x90 its capital.
    Parsed p = parse("\x82t\x82", 850);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.file_name, "\x90T\x90.FT2");
}

}  // namespace
