// The machine around the program: start-up state, the port bus, memory, the keyboard buffer, the
// idle wait of the headless host, its clock, the exit and the hang-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/devices.h"
#include "machine/headless.h"
#include "machine/machine_core.h"
#include "machine/vpc.h"

namespace {

using vpc::headless::Options;

// The tail is a count byte, the text, then a carriage return that the count leaves out. In 128
// bytes that leaves room for 126 characters of text: 1 + 126 + 1.
TEST(CommandTail, ArgumentsJoinedBehindALeadingBlankAndEndedByCr) {
    struct Case {
        std::vector<std::string> arguments;
        std::string text;
    };
    // The last case overflows on purpose: the leading blank and 125 of the 200 letters fill the
    // 126 characters, so the carriage return lands in the last byte, index 127. The program name
    // is dropped, and with no arguments there is no blank either.
    const Case cases[] = {
        {{"ft2edit"}, ""},
        {{"ft2edit", "prog"}, " prog"},
        {{"ft2edit", "prog", "/m"}, " prog /m"},
        {{"ft2edit", std::string(200, 'x')}, " " + std::string(125, 'x')},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv;
        // The pointers borrow the strings of the case, which outlive argv.
        for (const std::string& argument : c.arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        std::array<uint8_t, 128> tail = vpc::core::build_command_tail(
            vpc::core::command_tail_from_arguments(int(argv.size()), argv.data()));
        // The count must be right before the next two checks use it as an index, hence an
        // assertion that ends the test.
        ASSERT_EQ(tail[0], c.text.size());
        EXPECT_EQ(std::string(tail.begin() + 1, tail.begin() + 1 + tail[0]), c.text);
        EXPECT_EQ(tail[1 + tail[0]], 0x0D);
    }
}

TEST(CommandTail, HeadlessOptionReachesThePsp) {
    Options options;
    options.command_tail = " prog /2";
    vpc::headless::reset(options);
    const uint8_t* tail = vpc::dos_command_tail();
    EXPECT_EQ(std::string(tail + 1, tail + 1 + tail[0]), " prog /2");
    EXPECT_EQ(tail[1 + tail[0]], 0x0D);
}

// Each side is held to 1..255, because the BIOS data area stores it in a byte, and then the rows
// are cut until the cells number at most 32768. At two bytes a cell that is one 64 KB segment.
// With 200 columns 163 rows give 32600 cells and 164 would give 32800; with 255 columns the limit
// is 128 rows.
TEST(TextMode, SizeIsClampedAndReportedInTheBiosDataArea) {
    struct Case {
        int columns, rows, want_columns, want_rows;
    };
    const Case cases[] = {
        {80, 25, 80, 25},     {132, 60, 132, 60},   {300, 20, 255, 20}, {40, 400, 40, 255},
        {200, 200, 200, 163}, {255, 255, 255, 128}, {0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        Options options;
        options.columns = c.columns;
        options.rows = c.rows;
        vpc::headless::reset(options);
        EXPECT_EQ(vpc::peek8(vpc::BIOS_DATA_SEGMENT, vpc::BDA_SCREEN_COLUMNS), c.want_columns)
            << c.columns << "x" << c.rows;
        // The data area keeps the number of the last row, counted from zero, so 25 rows read back
        // as 24.
        EXPECT_EQ(vpc::peek8(vpc::BIOS_DATA_SEGMENT, vpc::BDA_SCREEN_LAST_ROW), c.want_rows - 1)
            << c.columns << "x" << c.rows;
        EXPECT_LE(c.want_columns * c.want_rows, 32768);
    }
}

TEST(TextMode, MonochromeAdapterIsMode7AndVideoSegmentsAreFixed) {
    vpc::headless::reset();
    EXPECT_EQ(vpc::bios_get_video_mode(), 3);
    Options options;
    options.mono_adapter = true;
    vpc::headless::reset(options);
    EXPECT_EQ(vpc::bios_get_video_mode(), 7);
    EXPECT_EQ(vpc::headless::cursor_shape(), 0x0B0C);
    // Both segments are there whichever adapter is chosen, and they are separate memory; a segment
    // that holds no text screen gives a null pointer.
    EXPECT_NE(vpc::video_segment(vpc::VIDEO_COLOUR_SEGMENT), nullptr);
    EXPECT_NE(vpc::video_segment(vpc::VIDEO_MONO_SEGMENT), nullptr);
    EXPECT_NE(vpc::video_segment(vpc::VIDEO_COLOUR_SEGMENT),
              vpc::video_segment(vpc::VIDEO_MONO_SEGMENT));
    EXPECT_EQ(vpc::video_segment(0xA000), nullptr);
}

TEST(BiosVideo, SettingsAreRecorded) {
    vpc::headless::reset();
    // Minus one means that no border was set, which keeps it distinct from colour 0, set below.
    EXPECT_EQ(vpc::headless::border_colour(), -1);
    EXPECT_TRUE(vpc::headless::blinking());
    vpc::bios_set_cursor_shape(0x2000);
    vpc::bios_set_border_colour(0);
    vpc::bios_set_blink(false);
    EXPECT_EQ(vpc::headless::cursor_shape(), 0x2000);
    EXPECT_EQ(vpc::headless::border_colour(), 0);
    EXPECT_FALSE(vpc::headless::blinking());
}

TEST(DosServices, VersionAndCodePageFromTheOptions) {
    vpc::headless::reset();
    // DOS returns the major version in the low byte and the minor in the high byte: 0x1E03 is
    // 3.30, and 0x0003 below is 3.00.
    EXPECT_EQ(vpc::dos_version(), 0x1E03);
    EXPECT_EQ(vpc::dos_get_global_code_page().ax, 437);
    Options options;
    options.dos_version = 0x0003;
    options.code_page = 850;
    vpc::headless::reset(options);
    EXPECT_EQ(vpc::dos_version(), 0x0003);
    EXPECT_EQ(vpc::dos_get_global_code_page().ax, 850);
}

TEST(DosServices, OutputIsCapturedAndExitIsThrown) {
    vpc::headless::reset();
    vpc::dos_put_char('A');
    vpc::console_print("b\r\n");
    EXPECT_EQ(vpc::headless::standard_output(), "Ab\r\n");
    // In the headless machine the exit is an exception, so the test process survives it and can
    // look at the code. Reaching the line after the call is a failure.
    try {
        vpc::dos_exit(3);
        FAIL() << "dos_exit returned";
    } catch (const vpc::headless::DosExit& exit) {
        EXPECT_EQ(exit.code, 3);
    }
    vpc::headless::reset();
    EXPECT_EQ(vpc::headless::standard_output(), "");
}

// A device whose answer reveals the offset it was asked for: offset 0 reads 0x40 and offset 7
// reads 0x47.
struct Recorder : vpc::PortDevice {
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    int pumps = 0;
    uint8_t read(uint16_t offset) override { return uint8_t(0x40 + offset); }
    void write(uint16_t offset, uint8_t value) override { writes.push_back({offset, value}); }
    void pump() override { ++pumps; }
};

TEST(PortBus, DevicesSeeOffsetsAndUnmappedPortsReadFF) {
    vpc::headless::reset();
    Recorder device;
    // Eight ports from 0x3F8 end at 0x3FF, so 0x400 and 0x3F7 are the nearest addresses outside on
    // either side.
    vpc::attach_port_device(0x3F8, 8, &device);
    EXPECT_EQ(vpc::in8(0x3F8), 0x40);
    EXPECT_EQ(vpc::in8(0x3FF), 0x47);
    EXPECT_EQ(vpc::in8(0x400), 0xFF);
    EXPECT_EQ(vpc::in8(0x3F7), 0xFF);
    vpc::out8(0x3FB, 0x83);
    vpc::out8(0x2F8, 0x01);  // nobody there
    // The device sees 0x3FB as offset 3. The write to 0x2F8 must not show up in its list.
    EXPECT_EQ(device.writes, (std::vector<std::pair<uint16_t, uint8_t>>{{3, 0x83}}));
    EXPECT_GT(device.pumps, 0);
    // The device is a local object attached by address, so the reset must detach it before the
    // test returns.
    vpc::headless::reset();
    EXPECT_EQ(vpc::in8(0x3F8), 0xFF);
}

// Serves only as a recognisable address for the vector table.
void dummy_vector() {}

TEST(Memory, InterruptTableAndBiosDataArea) {
    vpc::headless::reset();
    // The port addresses are 16-bit words, so two bytes on is the second port. Segment 0x40 starts
    // at linear address 0x400, which makes the same word 0000:0402. The first port's word stays
    // zero.
    vpc::poke_bios_data16(vpc::BDA_COM_PORTS + 2, 0x02F8);
    EXPECT_EQ(vpc::peek16(vpc::BIOS_DATA_SEGMENT, 2), 0x02F8);
    EXPECT_EQ(vpc::peek16(0x0000, 0x0402), 0x02F8);  // the same byte by linear address
    EXPECT_EQ(vpc::peek16(vpc::BIOS_DATA_SEGMENT, 0), 0);
    // A vector takes four bytes, offset and segment, so number 0x21 lies at 0x84. The two words
    // combined with OR are zero only if both are zero.
    EXPECT_EQ(vpc::peek16(0x0000, 0x21 * 4) | vpc::peek16(0x0000, 0x21 * 4 + 2), 0);
    vpc::dos_set_vector(0x21, dummy_vector);
    EXPECT_NE(vpc::peek16(0x0000, 0x21 * 4) | vpc::peek16(0x0000, 0x21 * 4 + 2), 0);
    EXPECT_EQ(vpc::read_vector(0x21), dummy_vector);
    EXPECT_EQ(vpc::peek8(0x1234, 0), 0);
}

class Keyboard : public ::testing::Test {
  protected:
    void SetUp() override { vpc::headless::reset(); }
};

TEST_F(Keyboard, KeyCodesBecomeBiosKeys) {
    struct Case {
        uint16_t key_code;
        uint16_t bios_key;
        uint8_t shift;
    };
    // A high byte of 0 is a plain character and passes unchanged. With 1 or 2 the low byte is a
    // scan code, moved to the high half with character 0: 0x013B becomes 0x3B00. A 2 also sets
    // shift flag 2. Backspace is the exception: it keeps its character 08 and gains scan code 0E.
    const Case cases[] = {
        {0x0041, 0x0041, 0}, {0x007F, 0x007F, 0}, {0x0108, 0x0E08, 0},
        {0x0208, 0x0E08, 2}, {0x013B, 0x3B00, 0}, {0x024B, 0x4B00, 2},
    };
    for (const Case& c : cases)
        vpc::headless::push_keycode(c.key_code);
    // The flags must be read right after each key, since the next read replaces them.
    for (const Case& c : cases) {
        EXPECT_EQ(vpc::bios_read_key(), c.bios_key) << std::hex << c.key_code;
        EXPECT_EQ(vpc::bios_shift_flags(), c.shift) << std::hex << c.key_code;
    }
}

TEST_F(Keyboard, ShiftFlagsAreThoseOfTheLastKeyTaken) {
    EXPECT_EQ(vpc::bios_shift_flags(), 0);
    vpc::headless::push_key(0, 0x48, 0x01);
    vpc::headless::push_key('a', 0x1E, 0x00);
    vpc::bios_read_key();
    EXPECT_EQ(vpc::bios_shift_flags(), 0x01);
    vpc::headless::deliver_keys();
    EXPECT_EQ(vpc::bios_shift_flags(), 0x01);  // waiting in the buffer, not taken yet
    vpc::bios_read_key();
    EXPECT_EQ(vpc::bios_shift_flags(), 0x00);
}

// One empty poll returns at once, as a program may poll between other work. A second in a row
// counts as idle: the host types one key during it, yet that poll still answers false, and the key
// shows at the poll after it.
TEST_F(Keyboard, SecondEmptyPollWaitsAndTheKeyTypedMeanwhileIsSeenNext) {
    vpc::headless::push_keycode('x');
    vpc::headless::push_keycode('y');
    EXPECT_FALSE(vpc::bios_key_waiting());
    EXPECT_EQ(vpc::headless::keys_left(), 2u);
    EXPECT_FALSE(vpc::bios_key_waiting());  // waited: x was typed
    EXPECT_TRUE(vpc::bios_key_waiting());
    // Polling only looks; the key stays in the buffer until it is read.
    EXPECT_TRUE(vpc::bios_key_waiting());
    EXPECT_EQ(vpc::bios_read_key(), 'x');
    // Reading x ended the run of empty polls, so this one is again a first and types nothing.
    EXPECT_FALSE(vpc::bios_key_waiting());  // the program redraws here
    EXPECT_FALSE(vpc::bios_key_waiting());
    EXPECT_EQ(vpc::bios_read_key(), 'y');
    EXPECT_FALSE(vpc::bios_key_waiting());
    // With no key left to type and no event due, an idle wait could never end, so it throws
    // instead of hanging the test.
    EXPECT_THROW(vpc::bios_key_waiting(), vpc::headless::KeyboardExhausted);
    EXPECT_THROW(vpc::bios_read_key(), vpc::headless::KeyboardExhausted);
}

// The flush of a message window, then the wait for its key: the key typed while the program
// waited in the flush's poll is the one the wait returns.
TEST_F(Keyboard, FlushAfterAnEmptyPollKeepsTheKeyTypedDuringIt) {
    vpc::headless::push_keycode('k');
    EXPECT_FALSE(vpc::bios_key_waiting());
    // The first poll of this loop is the second empty one in a row. It types k but answers false,
    // so the body does not run and k is not thrown away.
    while (vpc::bios_key_waiting())
        vpc::bios_read_key();
    EXPECT_EQ(vpc::bios_read_key(), 'k');
}

TEST_F(Keyboard, KeysTypedAheadWaitInTheBufferOf32) {
    for (int i = 0; i < 40; ++i)
        vpc::headless::push_keycode(uint16_t('A' + i % 26));
    vpc::headless::deliver_keys();
    // Delivery alone does not lower this count; the 32 reads below bring it from 40 to 8.
    EXPECT_EQ(vpc::headless::keys_left(), 40u);
    int waiting = 0;
    // The poll that ends the loop is the first empty one, so it types no further key. The limit of
    // 40 stops the loop should the buffer be refilled while it is drained.
    while (vpc::bios_key_waiting() && waiting < 40) {
        vpc::bios_read_key();
        ++waiting;
    }
    EXPECT_EQ(waiting, 32);
    EXPECT_EQ(vpc::headless::keys_left(), 8u);
}

TEST_F(Keyboard, ConsoleGivesExtendedKeysAsTwoBytes) {
    vpc::headless::push_keycode(0x013B);
    vpc::headless::push_keycode(0x000D);
    EXPECT_EQ(vpc::console_read_key(), 0x00);
    // The scan code still owed counts as a waiting key, though the BIOS key has already been
    // taken.
    EXPECT_TRUE(vpc::console_key_waiting());
    EXPECT_EQ(vpc::console_read_key(), 0x3B);
    EXPECT_EQ(vpc::console_read_key(), 0x0D);
    EXPECT_THROW(vpc::console_read_key(), vpc::headless::KeyboardExhausted);
}

TEST(TestClock, AdvancesOnReadsAndByHand) {
    vpc::headless::reset();
    EXPECT_EQ(vpc::headless::now_ns(), 0u);
    uint64_t first = vpc::clock_ns();
    uint64_t second = vpc::clock_ns();
    // Every read of the clock moves it on by a microsecond, so a loop that waits for time to pass
    // ends. Asking with now_ns moves nothing, which allows the exact comparison below.
    EXPECT_EQ(second - first, 1000u);
    vpc::headless::advance_ns(5'000'000);
    EXPECT_EQ(vpc::headless::now_ns(), second + 5'000'000);
}

TEST(TestClock, WaitingProgramJumpsToTheNextEventBeforeTheNextKey) {
    vpc::headless::reset();
    vpc::headless::push_keycode('k');
    // Scheduled out of order on purpose: the waits must stop at 10 ms first, then at 30 ms.
    vpc::schedule_event(vpc::headless::now_ns() + 30'000'000);
    vpc::schedule_event(vpc::headless::now_ns() + 10'000'000);
    vpc::schedule_event(vpc::headless::now_ns() + 3'000'000'000);  // beyond the typing delay
    EXPECT_FALSE(vpc::bios_key_waiting());
    EXPECT_FALSE(vpc::bios_key_waiting());
    EXPECT_EQ(vpc::headless::now_ns(), 10'000'000u);
    EXPECT_FALSE(vpc::bios_key_waiting());
    EXPECT_EQ(vpc::headless::now_ns(), 30'000'000u);
    EXPECT_FALSE(vpc::bios_key_waiting());  // typed now
    EXPECT_TRUE(vpc::bios_key_waiting());
    EXPECT_EQ(vpc::headless::now_ns(), 30'000'000u);
    EXPECT_EQ(vpc::bios_read_key(), 'k');
}

TEST(TestClock, EventsAloneKeepAWaitingProgramGoingForASecond) {
    vpc::headless::reset();
    vpc::schedule_event(500'000'000);
    vpc::schedule_event(2'000'000'000);
    EXPECT_FALSE(vpc::bios_key_waiting());
    EXPECT_FALSE(vpc::bios_key_waiting());
    EXPECT_EQ(vpc::headless::now_ns(), 500'000'000u);
    // From 0.5 s the next event is 1.5 s away, too far to keep a program waiting that has no keys
    // left.
    EXPECT_THROW(vpc::bios_read_key(), vpc::headless::KeyboardExhausted);
}

// The event wait: its flag is posted at its time, which ends the idle keyboard wait then (the
// test clock jumps to it); a wait replaced or cancelled posts nothing.
TEST(EventWait, PostsItsFlagAtItsTimeAndEndsAnIdleKeyboardWait) {
    vpc::headless::reset();
    uint8_t flag = 0;
    // The delay is in microseconds, the test clock in nanoseconds: 20'000 here is 20'000'000
    // below.
    vpc::bios_event_wait(20'000, &flag);
    uint64_t asked = vpc::headless::now_ns();
    EXPECT_FALSE(vpc::bios_key_waiting());
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(vpc::bios_key_waiting());  // idle: waits until the event
    EXPECT_EQ(flag, vpc::BIOS_EVENT_POSTED);
    EXPECT_GE(vpc::headless::now_ns(), asked + 20'000'000);
    EXPECT_LT(vpc::headless::now_ns(), asked + 21'000'000);
    // After the event the next empty poll does not wait: something happened in between.
    uint64_t after = vpc::headless::now_ns();
    EXPECT_FALSE(vpc::bios_key_waiting());
    EXPECT_LT(vpc::headless::now_ns(), after + 1'000'000);

    uint8_t replaced = 0, cancelled = 0;
    vpc::bios_event_wait(5'000, &replaced);
    // The second request replaces the first, and the cancel then removes the second, so neither
    // flag may change.
    vpc::bios_event_wait(10'000, &cancelled);
    vpc::bios_cancel_event_wait();
    vpc::headless::advance_ns(50'000'000);
    // The clock is now past both times; the port access gives the machine its chance to post
    // whatever is still due.
    vpc::in8(0x3F8);
    EXPECT_EQ(replaced, 0);
    EXPECT_EQ(cancelled, 0);
}

int hangups = 0;
// The port write is itself a point where the machine looks for pending work, so a count of one
// also shows that the handler is not entered again from inside itself.
void on_hangup() {
    ++hangups;
    vpc::out8(0x3FC, 0x00);  // a handler may still touch the hardware
}

TEST(Hangup, HandlerRunsOnceAtTheNextBoundaryThenTheMachineEnds) {
    vpc::headless::reset();
    hangups = 0;
    vpc::set_hangup_handler(on_hangup);
    // The signal is only noted here; the handler runs inside the port read below.
    vpc::headless::signal_hangup();
    try {
        vpc::in8(0x3F8);
        FAIL() << "no exit after the hang-up";
    } catch (const vpc::headless::DosExit& exit) {
        // 129 is 128 plus 1, the number of SIGHUP, as a shell reports a program ended by it.
        EXPECT_EQ(exit.code, 129);
    }
    EXPECT_EQ(hangups, 1);
    // The hang-up is used up: this access must neither throw nor call the handler.
    vpc::in8(0x3F8);
    EXPECT_EQ(hangups, 1);
}

TEST(Reports, KeptForAfterTheExit) {
    vpc::headless::reset();
    vpc::report_after_exit("COM2: cannot open /dev/ttyUSB1");
    EXPECT_EQ(vpc::headless::reports(), std::vector<std::string>{"COM2: cannot open /dev/ttyUSB1"});
    vpc::headless::reset();
    EXPECT_TRUE(vpc::headless::reports().empty());
}

}  // namespace

namespace {

TEST(HeadlessDeathTest, ForkedChildLeavesTheRunDirectoryOfItsParent) {
    vpc::headless::reset();
    std::string directory = vpc::headless::directory();
    // The fast style forks without starting the program anew, so the child inherits the parent's
    // machine and its directory.
    GTEST_FLAG_SET(death_test_style, "fast");
    // std::exit runs the exit handlers and static destructors in the child, where a clean-up of
    // the inherited directory would take it from the parent.
    EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::is_directory(directory));
}

}  // namespace
