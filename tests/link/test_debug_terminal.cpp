// The DEBUG terminal fed by the virtual module's output after a download: the window for the
// screen height, the control bytes, lazy scrolling, pause and resume, the ways it ends.
#include <string>
#include <vector>

#include "link/download.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "tests/link/link_fixture.h"

using namespace link_test;
using test_screen::chars_at;

namespace {

// Tests call start(), then run() or debug_terminal(). The download in start() leaves the link
// open, and the terminal carries on with it. row() is static so that the port devices below can
// read the window while the terminal is running.
struct DebugTerminal : testing::Test {
    vpc::VirtualModule* module = nullptr;

    // A download of no records to a module whose program sends `output`, then the terminal
    // with the given keys typed whenever it waits.
    void start(const std::string& output, int rows = 25) {
        // Has to come first: start_link() builds a fresh machine without COM ports and clears
        // program_uses_debug, so the module and the flag would be lost if they were set before it.
        start_link(80, rows);
        module = &vpc::attach_virtual_module(1, false);
        module->debug_output.assign(output.begin(), output.end());
        program_uses_debug = true;
        make_records(0);
        download_image();
    }
    // The keys are queued before the call because debug_terminal() returns only when it is done;
    // the last one must therefore be a key that leaves the terminal, not SPACE.
    void run(std::vector<KeyCode> keys = {KEY_ESC}) {
        for (KeyCode key : keys)
            vpc::headless::push_keycode(key);
        debug_terminal();
    }
    // Row 0 is the first line of the view. With 15 visible lines the view is rows 0 to 14 and the
    // key line is row 16, one row further down than the line after the view.
    static std::string row(int r) {
        return chars_at(screen.window_column, screen.window_row + r, 32);
    }
    // The text may have at most 32 characters: a longer one makes the unsigned subtraction wrap
    // round to a huge count.
    static std::string padded(const std::string& text) {
        return text + std::string(32 - text.size(), ' ');
    }
};

// The ESC that is still queued afterwards shows that no key was read, and the unchanged window row
// that no window was opened.
TEST_F(DebugTerminal, ProgramWithoutDebugClosesTheLinkAndShowsNothing) {
    start("ignored");
    program_uses_debug = false;
    uint8_t window_row = screen.window_row;
    vpc::headless::push_keycode(KEY_ESC);
    debug_terminal();
    EXPECT_EQ(vpc::headless::keys_left(), 1u);
    EXPECT_EQ(screen.window_row, window_row);
    expect_link_closed(1);
}

// The expected heights are the screen rows less 10, with a limit of 32: 43 rows would give 33 and
// get 32. The window takes two rows more than the view and is centred, so for 25 rows it starts at
// (25 - 17) / 2 + 1 = 5.
TEST_F(DebugTerminal, WindowHeightFollowsTheScreen) {
    struct Case {
        int rows;
        int visible;
    };
    for (Case c : {Case{25, 15}, Case{50, 32}, Case{30, 20}, Case{43, 32}}) {
        start("", c.rows);
        run();
        EXPECT_EQ(debug_screen.visible_rows, c.visible) << c.rows;
        EXPECT_EQ(screen.window_row, (c.rows - (c.visible + 2)) / 2 + 1) << c.rows;
        EXPECT_EQ(row(c.visible + 1), "SPACE Pause   Other Exit   DEBUG") << c.rows;
        expect_link_closed(1);
    }
}

TEST_F(DebugTerminal, KeyLineColours) {
    start("");
    run();
    auto attr = [](int column) {
        return test_screen::cell(screen.window_column + column, screen.window_row + 16).attr;
    };
    EXPECT_EQ(attr(0), attribute_of(ATTR_DIALOG_KEY));     // SPACE
    EXPECT_EQ(attr(5), attribute_of(ATTR_DIALOG_TEXT));    // blank, Pause
    EXPECT_EQ(attr(14), attribute_of(ATTR_DIALOG_KEY));    // Other
    EXPECT_EQ(attr(19), attribute_of(ATTR_DIALOG_TEXT));   // Exit
    EXPECT_EQ(attr(27), attribute_of(ATTR_DIALOG_TITLE));  // DEBUG
}

// The cursor is a cell index that counts 32 to a line, so 33 is the second column of the second
// line. For TAB, A is at 0, B at 8 and C at 24 after two tabs, which leaves the cursor at 25.
TEST_F(DebugTerminal, ReceivedBytesOnAClearedScreen) {
    struct Case {
        const char* name;
        std::string output;
        std::vector<std::string> rows;  // the first rows of the view
        uint16_t cursor;
    };
    const std::string line33 = "0123456789abcdefghijklmnopqrstuvW";
    // The CLS case passes its length because the string contains a zero byte, at which a plain
    // literal would be cut off. Where a hex escape is followed by a B the literal is split, since
    // B would otherwise be read as another hex digit.
    const Case cases[] = {
        {"CR starts a line", "AB\rZ", {"AB", "Z"}, 33},
        {"33rd character wraps", line33, {line33.substr(0, 32), "W"}, 33},
        {"LF alone does nothing", "\n", {"", ""}, 0},
        {"CR alone starts a new line", "\r", {"", ""}, 32},
        {"TAB to the next multiple of 8", "A\tB\t\tC", {"A       B               C"}, 25},
        {"HOME overwrites the top line", "ABCDEF\rGH\x01XY", {"XYCDEF", "GH"}, 2},
        {"CLS clears everything", std::string("ABC\rDEF\0Z", 9), {"Z", ""}, 1},
        {"BKSP moves back without erasing", "ABC\x08\x08X", {"AXC"}, 2},
        {"other control bytes are ignored",
         "A\x02\x03\x04\x05\x06\x0B\x0C\x0E\x1F\x1B"
         "B",
         {"AB"},
         2},
        {"bytes from 80h show as glyphs", "\xB0\xDB\xFF", {"\xB0\xDB\xFF"}, 3},
    };
    for (const Case& c : cases) {
        start(c.output);
        run();
        for (size_t r = 0; r < c.rows.size(); ++r)
            EXPECT_EQ(row(int(r)), padded(c.rows[r])) << c.name;
        EXPECT_EQ(debug_screen.cursor, c.cursor) << c.name;
    }
}

// Fifteen lines fill the view, and the last CR puts the cursor on a sixteenth without scrolling.
// The X then needs that line, so view_top, also a cell index, moves on by one line of 32.
TEST_F(DebugTerminal, CrLeavesItsLineAtTheBottomUntilTheNextCharacter) {
    std::string fifteen;
    for (int i = 1; i <= 15; ++i)
        fifteen += "L" + std::to_string(i) + "\r";
    start(fifteen);
    run();
    EXPECT_EQ(debug_screen.view_top, 0);
    EXPECT_EQ(row(0), padded("L1"));
    EXPECT_EQ(row(14), padded("L15"));
    start(fifteen + "X");
    run();
    EXPECT_EQ(debug_screen.view_top, 32);
    EXPECT_EQ(row(0), padded("L2"));
    EXPECT_EQ(row(13), padded("L15"));
    EXPECT_EQ(row(14), padded("X"));
}

// The output makes 41 lines for 32 rows, so nine have scrolled away and the tenth is on top.
TEST_F(DebugTerminal, ThirtyTwoRowsScrollLikeFewer) {
    std::string forty;
    for (int i = 1; i <= 40; ++i)
        forty += "L" + std::to_string(i) + "\r";
    start(forty + "end", 50);
    run();
    EXPECT_EQ(row(0), padded("L10"));
    EXPECT_EQ(row(30), padded("L40"));
    EXPECT_EQ(row(31), padded("end"));
}

// Sixteen full lines scroll the view by one, so it starts at cell 32. HOME goes to that cell and
// BKSP to 31, the end of the line above, which brings view_top back to 0; Z overwrites the last
// 'a' there.
TEST_F(DebugTerminal, BackspaceAtTheViewTopShowsThePreviousLine) {
    std::string lines;
    for (int i = 0; i < 16; ++i)
        lines += std::string(32, char('a' + i));
    start(lines +
          "\x01\x08"
          "Z");
    run();
    EXPECT_EQ(debug_screen.view_top, 0);
    EXPECT_EQ(row(0), std::string(31, 'a') + "Z");
    EXPECT_EQ(row(1), std::string(32, 'b'));
    EXPECT_EQ(debug_screen.cursor, 32);
}

TEST_F(DebugTerminal, BellSoundsThroughDosOutput) {
    start(
        "A\x07"
        "B");
    run();
    EXPECT_EQ(vpc::headless::standard_output(), "\x07");
    EXPECT_EQ(row(0), padded("AB"));
}

// Sends a block of output once the terminal is paused, like a program that keeps printing.
struct OutputWhenPaused : vpc::PortDevice {
    vpc::VirtualModule* module = nullptr;
    std::string output;
    bool sent = false;
    std::string view_when_sent;
    // The port carries no data; the device is attached so that its pump() is called while the
    // terminal is running.
    uint8_t read(uint16_t) override { return 0xFF; }
    void write(uint16_t, uint8_t) override {}
    void pump() override {
        if (sent || !debug_screen.paused) return;
        sent = true;
        // Taken before the output is sent, so it shows what the view held at the moment of the
        // pause.
        view_when_sent = DebugTerminal::row(0);
        module->send_output(vpc::virtual_module_line(1), {output.begin(), output.end()});
    }
};

TEST_F(DebugTerminal, PauseAbsorbsOutputAndResumeShowsTheLastLines) {
    start("first\r");
    OutputWhenPaused feeder;
    feeder.module = module;
    for (int i = 0; i < 2000; ++i)
        feeder.output += char('A' + i % 26);
    // Attached after start(), whose fresh machine would drop a device attached earlier.
    vpc::attach_port_device(0x300, 1, &feeder);
    // SPACE pauses, the output arrives; SPACE resumes; Enter leaves.
    vpc::headless::push_keycode(KEY_SPACE);
    vpc::headless::push_keycode(KEY_SPACE);
    vpc::headless::push_keycode(KEY_ENTER);
    debug_terminal();
    ASSERT_TRUE(feeder.sent);
    EXPECT_EQ(feeder.view_when_sent, padded("first"));
    EXPECT_EQ(row(16), "SPACE Pause   Other Exit   DEBUG");
    // 2000 characters after "first": lines of 32, the last one 2000 % 32 = 16 long.
    int last_line = 1 + 2000 / 32;
    for (int r = 0; r < 15; ++r) {
        int line = last_line - 14 + r;
        std::string expected;
        for (int c = 0; c < 32; ++c) {
            int i = (line - 1) * 32 + c;
            expected += i < 2000 ? char('A' + i % 26) : ' ';
        }
        EXPECT_EQ(row(r), expected) << r;
    }
    // No receive error was recorded, although the whole block came in during the pause.
    EXPECT_EQ(serial_link.error_flags, 0);
    expect_link_closed(1);
}

TEST_F(DebugTerminal, BellIsSilentWhilePaused) {
    start("");
    OutputWhenPaused feeder;
    feeder.module = module;
    feeder.output =
        "A\x07"
        "B";
    vpc::attach_port_device(0x300, 1, &feeder);
    vpc::headless::push_keycode(KEY_SPACE);
    vpc::headless::push_keycode(KEY_SPACE);
    vpc::headless::push_keycode(KEY_ENTER);
    debug_terminal();
    ASSERT_TRUE(feeder.sent);
    // The BEL taken in during the pause is not sounded later on resume either, and it occupies no
    // cell between A and B.
    EXPECT_EQ(vpc::headless::standard_output(), "");
    EXPECT_EQ(row(0), padded("AB"));
}

TEST_F(DebugTerminal, SpaceShowsResumeWhilePaused) {
    start("");
    struct KeyLineWatcher : vpc::PortDevice {
        std::string seen;
        uint8_t read(uint16_t) override { return 0xFF; }
        void write(uint16_t, uint8_t) override {}
        void pump() override {
            if (debug_screen.paused) seen = DebugTerminal::row(16);
        }
    } watcher;
    vpc::attach_port_device(0x300, 1, &watcher);
    run({KEY_SPACE, KEY_ESC});
    // Resume is one letter longer than Pause and has one blank fewer after it, so Other stays in
    // column 14.
    EXPECT_EQ(watcher.seen, "SPACE Resume  Other Exit   DEBUG");
}

TEST_F(DebugTerminal, LineErrorEndsWithCommunicationFailed) {
    start("ok");
    vpc::InProcessLine& line = vpc::virtual_module_line(1);
    // Sent after the download has finished, so the framing error meets the terminal and not the
    // record transfer. The queued ESC lets the terminal return if it misses the error; the test
    // then fails on an empty message instead of waiting.
    line.send_to_uart('x', vpc::clock_ns(), vpc::SERIAL_FRAMING);
    vpc::headless::push_keycode(KEY_ESC);
    EXPECT_EQ(link_error_of([] { debug_terminal(); }), "Hardware communication failed");
    EXPECT_EQ(serial_link.error_flags, LINK_FRAMING);
    expect_link_closed(1);
}

}  // namespace
