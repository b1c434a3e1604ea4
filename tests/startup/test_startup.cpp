/*
 * Runs the editor's start and exit on a headless machine and checks the DOS output, the video
 * memory, the interrupt vectors and the interrupt mask. A test first calls boot, which resets the
 * machine and the program's global state and fills video memory with a known pattern. Snapshots of
 * the vectors and the mask are taken after boot, because it resets what they record, and before
 * start_ft2edit, so that later comparisons show what the program changed or gave back. The end of
 * the process arrives as a thrown DosExit, which exit_code_of turns into a number.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "machine/devices.h"
#include "machine/headless.h"
#include "machine/vpc.h"
#include "screen/screen.h"
#include "serial/serial_link.h"
#include "startup/startup.h"

namespace headless = vpc::headless;

namespace {

// Compared byte for byte with the DOS output, so the CR LF pairs and the blank lines at both ends
// count.
const std::string BANNER =
    "\r\n"
    "===== Ferrotinker II  [/h for help]\r\n"
    "===== Software Version 1.1 - Hardware Version 1.x\r\n"
    "===== Ferrotinker tools for Linux\r\n"
    "===== Editor, compiler, downloader and DEBUG terminal\r\n"
    "===== Free to use, copy and change\r\n"
    "\r\n";

const std::string USAGE =
    "\r\n"
    "Command options: {filename{.???}} {/M} {/n}\r\n"
    "\r\n"
    "       filename = load filename.FT2\r\n"
    "   filename.??? = load filename.???\r\n"
    "             /M = monochrome mode\r\n"
    "             /n = force use of serial port n, n=1..4\r\n"
    "                  (required if RTS and DSR not shorted)\r\n"
    "\r\n";

using Vectors = std::array<vpc::InterruptVector, 6>;

Vectors irq_vectors() {
    Vectors v;
    for (int i = 0; i < 6; ++i)
        v[size_t(i)] = vpc::read_vector(uint8_t(0x0A + i));
    return v;
}

headless::Options options(const char* tail, int columns = 80, int rows = 25, bool mono = false) {
    headless::Options o;
    o.command_tail = tail;
    o.columns = columns;
    o.rows = rows;
    o.mono_adapter = mono;
    return o;
}

// A fresh machine whose video memory holds a recognisable picture of the DOS screen.
void boot(headless::Options options) {
    // The machine is reset first, then the program's own globals, which would otherwise carry over
    // from the previous case in this process.
    headless::reset(options);
    reset_screen();
    reset_frame();
    reset_serial_link();
    // Both segments get the pattern, so either can be checked whichever adapter the options
    // choose.
    for (uint16_t segment : {vpc::VIDEO_COLOUR_SEGMENT, vpc::VIDEO_MONO_SEGMENT}) {
        uint8_t* video = vpc::video_segment(segment);
        // 13 is odd, so the byte takes 256 different values before it repeats; cell bytes 0, 1 and
        // 20 hold 1, 14 and 5 (261 mod 256).
        for (int i = 0; i < 65536; ++i)
            video[i] = uint8_t(i * 13 + 1);
    }
}

bool video_as_booted(uint16_t segment) {
    const uint8_t* video = vpc::video_segment(segment);
    // Looks at the whole 64 KB segment, so a write outside the visible page is noticed too.
    for (int i = 0; i < 65536; ++i) {
        if (video[i] != uint8_t(i * 13 + 1)) return false;
    }
    return true;
}

// Only DosExit is caught. A run that returns normally adds a failure and gives -1, which matches
// none of the expected codes.
int exit_code_of(void (*run)()) {
    try {
        run();
    } catch (const headless::DosExit& exit) {
        return exit.code;
    }
    ADD_FAILURE() << "the process did not end";
    return -1;
}

TEST(StartUp, UsageErrorsPrintTheHelpAndLeaveTheScreenAlone) {
    for (const char* tail : {"/h", "/?", "/x", "prog /", "a b"}) {
        SCOPED_TRACE(tail);
        boot(options(tail));
        Vectors before = irq_vectors();
        // Port 21h is the mask register of the first interrupt controller.
        uint8_t mask_before = vpc::in8(0x21);
        EXPECT_EQ(exit_code_of(start_ft2edit), 0);
        EXPECT_EQ(headless::standard_output(), BANNER + USAGE);
        EXPECT_EQ(screen.route, OutputRoute::Dos);
        EXPECT_TRUE(video_as_booted(vpc::VIDEO_COLOUR_SEGMENT));
        EXPECT_EQ(irq_vectors(), before);
        EXPECT_EQ(vpc::in8(0x21), mask_before);
    }
}

TEST(StartUp, ColourDisplayTakenOverAfterTheBanner) {
    boot(options("prog", 132, 50));
    Vectors before = irq_vectors();
    start_ft2edit();
    EXPECT_EQ(headless::standard_output(), BANNER);
    // The arrays are compared as a whole, so one changed vector is enough here.
    EXPECT_NE(irq_vectors(), before);
    EXPECT_EQ(screen.route, OutputRoute::Direct);
    EXPECT_EQ(screen.video_segment, vpc::VIDEO_COLOUR_SEGMENT);
    EXPECT_FALSE(screen.mono_adapter);
    EXPECT_EQ(attribute_of(ATTR_DIALOG_TEXT), 0x78);
    EXPECT_EQ(screen.columns, 132);
    EXPECT_EQ(screen.rows, 50);
    // A cell takes two bytes, character and attribute, so a row of 132 columns is 264 bytes and
    // row 49 starts at 12936.
    EXPECT_EQ(screen.row_offsets[1], 264);
    EXPECT_EQ(screen.row_offsets[49], 49 * 264);
    EXPECT_STREQ(reinterpret_cast<const char*>(command_line.file_name), "PROG.FT2");
    EXPECT_TRUE(command_line.load_without_prompt);
    EXPECT_TRUE(video_as_booted(vpc::VIDEO_COLOUR_SEGMENT));  // nothing drawn yet
}

TEST(StartUp, MonochromeAttributesForModeSevenOrTheOption) {
    struct Case {
        bool mono_adapter;
        const char* tail;
        uint16_t segment;
        bool mono_table;
    };
    // The segment follows the adapter alone, while the monochrome table is chosen by either the
    // adapter or the option. The third case separates the two: colour memory with monochrome
    // attributes.
    const Case cases[] = {
        {true, "", vpc::VIDEO_MONO_SEGMENT, true},
        {true, "/m", vpc::VIDEO_MONO_SEGMENT, true},
        {false, "/m", vpc::VIDEO_COLOUR_SEGMENT, true},
        {false, "", vpc::VIDEO_COLOUR_SEGMENT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mono_adapter << " " << c.tail);
        boot(options(c.tail, 80, 25, c.mono_adapter));
        start_ft2edit();
        EXPECT_EQ(screen.mono_adapter, c.mono_adapter);
        EXPECT_EQ(screen.video_segment, c.segment);
        // The same lookup serves frame characters and attributes, so one value of each kind shows
        // which table is in use.
        EXPECT_EQ(attribute_of(GLYPH_TOP_LEFT), c.mono_table ? 0xDA : 0x20);
        EXPECT_EQ(attribute_of(ATTR_EDIT_TEXT), c.mono_table ? 0x07 : 0x13);
        EXPECT_EQ(headless::cursor_shape(), 0x2000);  // hidden for the whole run
        // Border and blinking are only set on a colour display.
        EXPECT_EQ(headless::border_colour(), c.mono_adapter ? -1 : 0);
        EXPECT_EQ(headless::blinking(), c.mono_adapter);
    }
}

TEST(StartUp, ZeroRowsByteMeansTwentyFiveRows) {
    boot(options("", 80, 43));
    // Must follow boot, which would reset it. The BIOS keeps the number of the last row, so 24
    // would mean 25 rows; the 43 rows asked for make a result of 25 distinguishable from the
    // booted size.
    vpc::poke_bios_data16(vpc::BDA_SCREEN_LAST_ROW, 0);
    start_ft2edit();
    EXPECT_EQ(screen.rows, 25);
    EXPECT_EQ(screen.columns, 80);
}

TEST(Exit, GivesBackTheScreenAndTheInterruptLines) {
    struct Case {
        bool mono_adapter;
        const char* tail;
        uint16_t cursor_shape;
    };
    // The cursor shape follows the adapter, not the /M option.
    const Case cases[] = {
        {false, "", 0x0607},
        {false, "/m", 0x0607},
        {true, "", 0x0B0C},
    };
    for (const Case& c : cases) {
        bool mono = c.mono_adapter;
        SCOPED_TRACE(testing::Message() << mono << " " << c.tail);
        boot(options(c.tail, 80, 25, mono));
        Vectors before = irq_vectors();
        uint8_t mask_before = vpc::in8(0x21);
        start_ft2edit();
        // Puts the output position at the top left corner, so the text lands in the visible page.
        screen.output_column = 0;
        screen.output_row = 0;
        print_text("scribble~");
        uint16_t segment = screen.video_segment;
        // Proves that the picture was really disturbed; without this the check after the exit
        // would pass even if nothing were restored.
        EXPECT_FALSE(video_as_booted(segment));
        EXPECT_EQ(exit_code_of(exit_program), 0);
        EXPECT_EQ(screen.route, OutputRoute::Dos);
        EXPECT_TRUE(video_as_booted(segment));
        EXPECT_EQ(irq_vectors(), before);
        EXPECT_EQ(vpc::in8(0x21), mask_before);
        EXPECT_EQ(headless::cursor_shape(), c.cursor_shape);
    }
}

}  // namespace
