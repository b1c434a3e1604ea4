// The terminal machine around a display host: the take-over at the first mode query, keys from
// the host into the BIOS buffer, and the exit that gives the terminal back before the reports:
// a missing serial device said again after the exit, the hint when no port is mapped at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/process.h"
#include "machine/com_ports.h"
#include "machine/devices.h"
#include "machine/machine_core.h"
#include "machine/vpc.h"
#include "module/virtual_module.h"

namespace {

struct FakeDisplay : vpc::DisplayHost {
    int take_overs = 0;
    int presents = 0;
    int last_columns = 0;
    int last_rows = 0;
    int columns = 100;
    int rows = 40;
    std::vector<vpc::BiosKey> keys;
    std::vector<bool> looks;  // what each look for keys was told of the descriptor
    void size(int& c, int& r) override {
        c = columns;
        r = rows;
    }
    bool has_colours() override { return true; }
    void take_over() override { ++take_overs; }
    void give_back() override {
        const char text[] = "given back\n";
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
    }
    void present(const uint8_t*, int columns, int rows) override {
        ++presents;
        last_columns = columns;
        last_rows = rows;
    }
    // Always readable, so that a wait of the machine ends at once.
    int input_fd() override {
        static const int fd = [] {
            int ends[2] = {-1, -1};
            if (::pipe(ends) != 0 || ::write(ends[1], "k", 1) != 1) return -1;
            return ends[0];
        }();
        return fd;
    }
    void look_for_keys(bool readable) override { looks.push_back(readable); }
    bool next_key(vpc::BiosKey& key) override {
        if (keys.empty()) return false;
        key = keys.front();
        keys.erase(keys.begin());
        return true;
    }
    vpc::PastedText take_paste() override { return {}; }
    void resized() override {}
};

FakeDisplay display;

void start_terminal(int columns, int rows) {
    vpc::core::reset_machine(
        {vpc::core::MachineKind::TERMINAL, columns, rows, false, 0x1E03, 437, ""});
    vpc::core::machine.display = &display;
    display = FakeDisplay{};
}

// The user types a key and the program, having answered it, waits for the next: its second
// empty keyboard poll in a row. The terminal is painted at once after a key.
void answer_a_key() {
    display.keys = {{'a', 0x1E, 0}};
    vpc::bios_read_key();
    vpc::bios_key_waiting();
    vpc::bios_key_waiting();
}

// The screen is painted once the program has drawn on it, never blank before.
TEST(TerminalMachine, FirstModeQueryTakesOverAndTheScreenIsPaintedOnceDrawn) {
    start_terminal(300, 200);
    EXPECT_EQ(display.take_overs, 0);
    EXPECT_EQ(vpc::bios_get_video_mode(), 3);
    EXPECT_EQ(display.take_overs, 1);
    vpc::in8(0x300);
    EXPECT_EQ(display.presents, 0);
    answer_a_key();
    EXPECT_EQ(display.presents, 1);
    EXPECT_EQ(display.last_columns, 255);
    EXPECT_EQ(display.last_rows, 128);
    vpc::bios_get_video_mode();
    EXPECT_EQ(display.take_overs, 1);
}

TEST(TerminalMachine, HostKeysReachTheBiosBufferOnlyAfterTheTakeOver) {
    start_terminal(80, 25);
    display.keys = {{'a', 0x1E, 0}, {0, 0x4B, 0x02}};
    EXPECT_FALSE(vpc::bios_key_waiting());
    vpc::bios_get_video_mode();
    EXPECT_TRUE(vpc::bios_key_waiting());
    EXPECT_EQ(vpc::bios_read_key(), 0x1E61);
    EXPECT_EQ(vpc::bios_read_key(), 0x4B00);
    EXPECT_EQ(vpc::bios_shift_flags(), 0x02);
}

TEST(TerminalMachine, BufferHoldsThirtyTwoKeysAndTheHostKeepsTheRest) {
    start_terminal(80, 25);
    vpc::bios_get_video_mode();
    display.keys.assign(40, vpc::BiosKey{'k', 0x25, 0});
    vpc::in8(0x300);
    EXPECT_EQ(display.keys.size(), 8u);
}

// The host may read its descriptor unasked only after a wait that found input there: a full
// buffer says nothing of the terminal, and a read of a terminal with nothing to give blocks
// the program until the next key.
TEST(TerminalMachine, OnlyAWaitThatSawInputTellsTheHostItsTerminalIsReadable) {
    start_terminal(80, 25);
    vpc::bios_get_video_mode();
    display.keys.assign(40, vpc::BiosKey{'k', 0x25, 0});
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(vpc::bios_read_key(), 0x256B);
    ASSERT_FALSE(display.looks.empty());
    EXPECT_EQ(std::count(display.looks.begin(), display.looks.end(), true), 0)
        << "no wait has watched the terminal yet";
    vpc::bios_key_waiting();
    vpc::bios_key_waiting();  // idle: the machine waits, and finds the terminal readable
    EXPECT_TRUE(display.looks.back());
}

uint8_t bda(uint16_t offset) {
    return vpc::peek8(vpc::BIOS_DATA_SEGMENT, offset);
}

// The text mode changes to the new size, clamped, at the program's next mode query, each row
// kept where it was; the terminal is painted once, in the layout the program then draws.
TEST(TerminalMachine, NewSizeBecomesTheTextModeAtTheNextModeQuery) {
    start_terminal(80, 25);
    vpc::bios_get_video_mode();
    answer_a_key();
    const int presents = display.presents;
    uint8_t* video = vpc::video_segment(vpc::VIDEO_COLOUR_SEGMENT);
    video[2 * 80] = 'X';  // row 1, column 0
    video[2 * 79] = 'Y';  // row 0, column 79
    display.columns = 300;
    display.rows = 200;
    vpc::note_signal(SIGWINCH);
    vpc::in8(0x300);
    EXPECT_EQ(bda(vpc::BDA_SCREEN_COLUMNS), 80);
    EXPECT_EQ(display.presents, presents);  // not the old layout on the new terminal

    vpc::bios_get_video_mode();
    EXPECT_EQ(bda(vpc::BDA_SCREEN_COLUMNS), 255);
    EXPECT_EQ(bda(vpc::BDA_SCREEN_LAST_ROW), 127);
    EXPECT_EQ(display.presents, presents);  // nor the new one before the program drew it
    answer_a_key();
    EXPECT_GT(display.presents, presents);
    EXPECT_EQ(display.last_columns, 255);
    EXPECT_EQ(display.last_rows, 128);
    EXPECT_EQ(video[2 * 255], 'X');
    EXPECT_EQ(video[2 * 79], 'Y');
    EXPECT_EQ(video[2 * 80], ' ');
    EXPECT_EQ(video[2 * 80 + 1], 0x07);

    display.columns = 10;
    display.rows = 3;
    vpc::note_signal(SIGWINCH);
    vpc::bios_get_video_mode();
    EXPECT_EQ(bda(vpc::BDA_SCREEN_COLUMNS), 10);
    EXPECT_EQ(bda(vpc::BDA_SCREEN_LAST_ROW), 2);
    EXPECT_EQ(video[2 * 10], 'X');
}

TEST(TerminalMachineDeathTest, ExitGivesTheTerminalBackThenPrintsTheReports) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            start_terminal(80, 25);
            vpc::bios_get_video_mode();
            vpc::report_after_exit("COM3: /dev/ttyUSB2 went away");
            vpc::dos_exit(7);
        },
        ::testing::ExitedWithCode(7), "given back\nCOM3: /dev/ttyUSB2 went away\n");
}

TEST(TerminalMachineDeathTest, ReportIsPrintedAtOnceBeforeTheTakeOver) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            start_terminal(80, 25);
            vpc::report_after_exit("COM1: no such device");
            const char text[] = "then\n";
            [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
            vpc::dos_exit(0);
        },
        ::testing::ExitedWithCode(0), "COM1: no such device\nthen\n");
}

// The whole of standard error, as a regular expression that matches only it.
std::string exactly(const std::string& text) {
    std::string pattern = "^";
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return pattern + "$";
}

TEST(TerminalMachineDeathTest, SerialPortReportsReachTheUserAfterTheExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string missing =
        "COM1 (/nonexistent/ttyUSB7): No such file or directory - the "
        "port is absent\n";
    const std::string hint =
        "No port mapped: set FT2_COM1=/dev/ttyUSB0, or FT2_COM1=module (virtual module)\n";
    struct Case {
        const char* name;
        const char* com1;
        bool taken;   // the screen was taken over
        int lookups;  // the program looked for its ports (Alt-I, Alt-R)
        std::string expected;
    };
    const Case cases[] = {
        {"missing device", "/nonexistent/ttyUSB7", true, 1, missing + "given back\n" + missing},
        {"missing device, usage text only", "/nonexistent/ttyUSB7", false, 0, missing},
        {"nothing mapped", "", true, 2, "given back\n" + hint},
        {"nothing mapped, never looked", "", true, 0, "given back\n"},
        {"the virtual module", "module", true, 1, "given back\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                setenv("FT2_COM1", c.com1, 1);
                for (const char* name : {"FT2_COM2", "FT2_COM3", "FT2_COM4"})
                    setenv(name, "", 1);
                start_terminal(80, 25);
                vpc::offer_virtual_module(vpc::attach_module_setting);
                vpc::setup_com_ports();
                if (c.taken) vpc::bios_get_video_mode();
                for (int i = 0; i < c.lookups; ++i)
                    vpc::peek16(vpc::BIOS_DATA_SEGMENT, vpc::BDA_COM_PORTS);
                vpc::dos_exit(0);
            },
            ::testing::ExitedWithCode(0), exactly(c.expected))
            << c.name;
    }
}

}  // namespace
