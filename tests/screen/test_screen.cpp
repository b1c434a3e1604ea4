/*
 * Exercises text output, colours, saved screens and framed windows by reading character and
 * attribute cells back from a headless video page. Tests that draw call start_direct_screen first
 * and rely on untouched cells being zero. Output goes through one shared screen state: the
 * position, the attribute and the window origin persist between calls, so several tests check what
 * a call leaves behind as well as what it draws.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/screen.h"
#include "tests/screen/video_cells.h"

using namespace test_screen;
namespace headless = vpc::headless;

namespace {

// n must not be negative, as it would convert to a huge size.
std::string repeat(char ch, int n) {
    return std::string(size_t(n), ch);
}

TEST(PutChar, WrapsAtTheRowEndAndAfterTheLastCell) {
    start_direct_screen();
    screen.attribute = 0x1E;
    position(79, 3);
    put_char('A');
    // The position moves on right after the write, so the wrap is visible before the next
    // character is printed.
    EXPECT_EQ(screen.output_column, 0);
    EXPECT_EQ(screen.output_row, 4);
    put_char('B');
    EXPECT_EQ(cell(79, 3).ch, 'A');
    EXPECT_EQ(cell(79, 3).attr, 0x1E);
    EXPECT_EQ(cell(0, 4).ch, 'B');

    // After the last cell, output returns to the top left corner. Nothing scrolls: Z stays in row
    // 24.
    position(79, 24);
    put_char('Z');
    EXPECT_EQ(screen.output_column, 0);
    EXPECT_EQ(screen.output_row, 0);
    EXPECT_EQ(cell(79, 24).ch, 'Z');
}

TEST(PutChar, ControlCodesAreGlyphsOnTheDirectRoute) {
    start_direct_screen();
    position(0, 0);
    // On this route CR and LF each fill a cell and advance one column instead of moving the
    // cursor. The tilde ends the text and is not printed.
    print_text("\r\n\x04~");
    EXPECT_EQ(chars_at(0, 0, 3), "\r\n\x04");
    EXPECT_EQ(screen.output_column, 3);
    EXPECT_EQ(screen.output_row, 0);
}

TEST(PutChar, DosRouteGoesToStandardOutputOnly) {
    start_direct_screen();
    set_route(OutputRoute::Dos);
    screen.attribute = 0x4F;
    position(5, 5);
    print_text("Hi`there\xE1~");
    // The backquote becomes CR LF, and the attribute select E1h is dropped because standard output
    // has no colours. The video cells and the output position stay as they were.
    EXPECT_EQ(headless::standard_output(), "Hi\r\nthere");
    EXPECT_EQ(cell(5, 5).ch, 0);
    EXPECT_EQ(screen.output_column, 5);
    EXPECT_EQ(screen.output_row, 5);
}

TEST(DisplayString, AttributeSelectsStayInForceAfterTheText) {
    start_direct_screen();
    position(0, 2);
    // A byte from E0h selects the table entry at its distance from E0h, so E0h to E3h give entries
    // 0 to 3. The literals are split because a to f are hex digits and would be absorbed into the
    // escape before them.
    print_text(
        "\xE0"
        "a"
        "\xE1"
        "b"
        "\xE2"
        "c"
        "\xE3"
        "d~");
    EXPECT_EQ(chars_at(0, 2, 4), "abcd");
    EXPECT_EQ(attrs_at(0, 2, 4), "\x78\x7F\x7E\x79");
    EXPECT_EQ(screen.attribute, 0x79);

    // Every byte from E0h on selects an entry, up to 1Fh, the memory map's first ones.
    print_text(
        "\xEB"
        "e"
        "\xFF"
        "f~");
    // Printing went on at column 4. EBh selects entry 0Bh, whose value is 13h, and FFh selects
    // entry 1Fh, whose value is 47h.
    EXPECT_EQ(attrs_at(4, 2, 2), "\x13\x47");
}

TEST(DisplayString, PositionedPiecesAreRelativeToTheWindowOrigin) {
    start_direct_screen();
    screen.window_column = 10;
    screen.window_row = 4;
    // Each piece is a column, a row and a text ended by a tilde; a tilde where a column is
    // expected ends the list. Zero bytes are ordinary coordinates here, not string ends. With the
    // origin at 10,4 the first piece lands at 12,5 and the last one at 15,10.
    print_at(
        "\x02\x01"
        "\xE1"
        "ab~"
        "\x00\x03"
        "cd~"
        "\x05\x06~"
        "~");
    EXPECT_EQ(chars_at(12, 5, 2), "ab");
    EXPECT_EQ(chars_at(10, 7, 2), "cd");
    EXPECT_EQ(cell(10, 7).attr, 0x7F);  // the second piece goes on in the first one's colour
    // The last piece has no text: it only moves the position.
    EXPECT_EQ(screen.output_column, 15);
    EXPECT_EQ(screen.output_row, 10);
    EXPECT_EQ(cell(15, 10).ch, 0);
}

TEST(DisplayString, EmptyListLeavesThePositionAlone) {
    start_direct_screen();
    position(7, 9);
    // The list ends at its first byte, so the position is not even reset to the window origin.
    print_at("~");
    EXPECT_EQ(screen.output_column, 7);
    EXPECT_EQ(screen.output_row, 9);
    EXPECT_EQ(cell(0, 0).ch, 0);
}

TEST(DisplayString, PieceRunningPastTheRightEdgeContinuesOnTheNextRow) {
    start_direct_screen();
    // 4Eh is column 78, which leaves room for two characters before the row wraps.
    print_at("\x4E\x00xyz~~");
    EXPECT_EQ(chars_at(78, 0, 2), "xy");
    EXPECT_EQ(cell(0, 1).ch, 'z');
}

TEST(PrintError, PrefixAndMessageInTheErrorColourWhichStays) {
    start_direct_screen();
    position(0, 0);
    print_error("Oops~");
    // Twelve cells: ERROR, a blank, the 04h glyph, a blank and the four letters of the message.
    EXPECT_EQ(chars_at(0, 0, 12), "ERROR \x04 Oops");
    EXPECT_EQ(attrs_at(0, 0, 12), repeat('\x7E', 12));
    EXPECT_EQ(screen.attribute, 0x7E);
}

TEST(PrintSpaces, BlanksInDialogTextAndNothingForZero) {
    start_direct_screen();
    screen.attribute = 0x55;
    position(0, 0);
    print_spaces(0);
    // A count of zero must return before the dialog text colour is selected.
    EXPECT_EQ(screen.attribute, 0x55);
    EXPECT_EQ(screen.output_column, 0);
    print_spaces(3);
    // The fourth cell is still 00h, which proves that no more than three blanks were written. The
    // explicit length keeps that 00h in the expected string.
    EXPECT_EQ(chars_at(0, 0, 4), std::string("   \0", 4));
    EXPECT_EQ(attrs_at(0, 0, 3), "\x78\x78\x78");
    EXPECT_EQ(screen.attribute, 0x78);
    repeat_char('q', 0);
    EXPECT_EQ(screen.output_column, 3);
}

TEST(PrintHex, DigitsOfBytesAndTwelveBitWords) {
    struct Case {
        bool three;
        uint16_t value;
        const char* shown;
    };
    // The three-digit form drops the top four bits, so F7FFh prints as 7FF.
    const Case cases[] = {
        {false, 0x0F, "0F"},   {false, 0xA5, "A5"},  {false, 0x00, "00"},   {true, 0x7FF, "7FF"},
        {true, 0xF7FF, "7FF"}, {true, 0x0AC, "0AC"}, {true, 0xFFFF, "FFF"},
    };
    for (const Case& c : cases) {
        start_direct_screen();
        position(0, 0);
        if (c.three) {
            print_hex3(c.value);
        } else {
            print_hex2(uint8_t(c.value));
        }
        std::string shown = c.shown;
        // One extra cell is read and must be 00h, so a surplus digit would fail the test.
        EXPECT_EQ(chars_at(0, 0, int(shown.size()) + 1), shown + '\0') << std::hex << c.value;
    }
}

TEST(HitAnyKey, ShowsTheHintAndThrowsAwayKeysTypedEarlier) {
    start_direct_screen();
    position(3, 3);
    headless::push_keycode(KEY_ENTER);
    headless::push_keycode(KEY_ESC);
    headless::deliver_keys();  // typed before the hint appeared
    // Pushed after the delivery, so it survives the flush and becomes the key returned.
    headless::push_keycode('k');
    EXPECT_EQ(hit_any_key(), 'k');
    EXPECT_EQ(headless::keys_left(), 0u);
    EXPECT_EQ(chars_at(3, 3, 11), "Hit any key");
    EXPECT_EQ(attrs_at(3, 3, 11), repeat('\x7F', 11));
}

TEST(ScreenSave, RestoreGivesBackTheCellsSavedEarlier) {
    start_direct_screen(screen_options(40, 10));
    uint8_t* video = vpc::video_segment(screen.video_segment);
    // Two bytes per cell make 800 bytes. Multiplying by 7 gives neighbouring bytes different
    // values, and the pattern repeats only every 256 bytes, so a shifted copy would usually be
    // noticed.
    for (int i = 0; i < 40 * 10 * 2; ++i)
        video[i] = uint8_t(i * 7);
    video[40 * 10 * 2] = 0xAA;  // beyond the screen: neither saved nor restored
    save_screen();
    // Runs one byte further than the screen, to clear the AAh marker as well. Its return after the
    // restore would show that too much was copied.
    for (int i = 0; i <= 40 * 10 * 2; ++i)
        video[i] = 0;
    restore_screen();
    for (int i = 0; i < 40 * 10 * 2; ++i)
        ASSERT_EQ(video[i], uint8_t(i * 7)) << i;
    EXPECT_EQ(video[40 * 10 * 2], 0);
}

TEST(RowOffsets, SixteenBitOffsetsThatWrap) {
    start_direct_screen(screen_options(255, 128));
    EXPECT_EQ(screen.row_offsets[1], 510);
    EXPECT_EQ(screen.row_offsets[127], 127 * 510);
    // A row of 255 columns takes 510 bytes. Row 127 starts at 64770, which still fits, but 255 *
    // 510 is 130050 and wraps to 64514. Entries beyond the 128 rows are filled too.
    EXPECT_EQ(screen.row_offsets[255], uint16_t(255 * 510));
}

// ------------------------------------------------------------------ draw_window

// The frame of a window as rows of (characters, attributes) for the given table.
struct Frame {
    // One string per screen row from the top. chars[r] and attrs[r] have the same length, one byte
    // per cell.
    std::vector<std::string> chars;
    std::vector<std::string> attrs;
};

// Builds height + 2 rows of width + 4 cells: the top line, height - 2 text rows, a separator, the
// key line and the bottom line. A height of 3 thus gives five rows. In colour most frame glyphs
// are blanks, and the frame shows through its attribute instead.
Frame expected_frame(bool mono, int width, int height) {
    const char* tl = mono ? "\xDA" : " ";
    const char* tr = mono ? "\xBF" : " ";
    const char* hz = mono ? "\xC4" : "\xDC";
    const char* vt = mono ? "\xB3" : " ";
    const char* tee_l = mono ? "\xC3" : " ";
    const char* tee_r = mono ? "\xB4" : " ";
    const char* bl = mono ? "\xC0" : " ";
    const char* br = mono ? "\xD9" : " ";
    char frame = mono ? '\x0F' : '\x17';
    char fill = mono ? '\x0F' : '\x78';
    char bottom = mono ? '\x0F' : '\x71';
    // The text width plus one padding cell on each side; the two frame cells are added by row().
    int inner = width + 2;
    auto row = [&](const char* l, std::string middle, const char* r) {
        return std::string(l) + middle + r;
    };
    std::string hline;
    for (int i = 0; i < inner; ++i)
        hline += hz;
    std::string frame_attrs = std::string(1, frame) + repeat(fill, inner) + frame;
    Frame f;
    f.chars.push_back(row(tl, hline, tr));
    // The top line has the frame attribute over its full width, unlike the bottom line, whose
    // inner cells use an attribute of their own.
    f.attrs.push_back(repeat(frame, inner + 2));
    for (int i = 0; i < height - 2; ++i) {
        f.chars.push_back(row(vt, repeat(' ', inner), vt));
        f.attrs.push_back(frame_attrs);
    }
    f.chars.push_back(row(tee_l, repeat('\xC4', inner), tee_r));
    f.attrs.push_back(frame_attrs);
    f.chars.push_back(row(vt, repeat(' ', inner), vt));
    f.attrs.push_back(frame_attrs);
    f.chars.push_back(row(bl, hline, br));
    f.attrs.push_back(std::string(1, frame) + repeat(bottom, inner) + frame);
    return f;
}

TEST(DrawWindow, GeometryIsCentredWithIntegerDivisions) {
    struct Case {
        int columns, rows, width, height;
        int origin_column, top;
    };
    // The origin column is (columns - width) / 2 and the top is (rows - height) / 2. For 81 by 26
    // and a window of 20 by 4, 61 / 2 gives 30 and 22 / 2 gives 11.
    const Case cases[] = {
        {80, 25, 19, 3, 30, 11},  // the "Buffer full" window
        {80, 25, 34, 17, 23, 4},  // help
        {81, 26, 20, 4, 30, 11},  // odd remainders dropped
        {40, 10, 36, 7, 2, 1},    // as wide as allowed
    };
    for (bool mono : {false, true}) {
        for (const Case& c : cases) {
            start_direct_screen(screen_options(c.columns, c.rows, mono));
            // Cleared first, so a true value afterwards must come from draw_window.
            force_redraw = false;
            draw_window(uint8_t(c.width), uint8_t(c.height), "~");
            SCOPED_TRACE(testing::Message() << "mono " << mono << " " << c.columns << "x" << c.rows
                                            << " window " << c.width << "x" << c.height);
            EXPECT_TRUE(force_redraw);
            EXPECT_EQ(screen.window_column, c.origin_column);
            // Window row 0 lies just below the top line, and window column 0 lies two cells inside
            // the left edge, past the frame and the padding.
            EXPECT_EQ(screen.window_row, c.top + 1);
            Frame f = expected_frame(mono, c.width, c.height);
            // Fatal, because the loop below indexes the expected rows up to this count.
            ASSERT_EQ(int(f.chars.size()), c.height + 2);
            int left = c.origin_column - 2;
            for (int r = 0; r < c.height + 2; ++r) {
                EXPECT_EQ(chars_at(left, c.top + r, c.width + 4), f.chars[size_t(r)]) << r;
                EXPECT_EQ(attrs_at(left, c.top + r, c.width + 4), f.attrs[size_t(r)]) << r;
            }
            // Nothing outside the frame is touched.
            if (left > 0) {
                EXPECT_EQ(cell(left - 1, c.top).attr, 0);
            }
            // The 40 by 10 case has no cell to check here: its frame starts at column 0 and is 40
            // wide. It also ends on the last row, 1 + 7 + 2 = 10, so the check below the frame is
            // skipped as well.
            if (left + c.width + 4 < c.columns) {
                EXPECT_EQ(cell(left + c.width + 4, c.top).attr, 0);
            }
            if (c.top > 0) {
                EXPECT_EQ(cell(left, c.top - 1).attr, 0);
            }
            if (c.top + c.height + 2 < c.rows) {
                EXPECT_EQ(cell(left, c.top + c.height + 2).attr, 0);
            }
        }
    }
}

TEST(DrawWindow, ListIsPrintedInWindowCoordinates) {
    start_direct_screen();
    draw_window(19, 3,
                "\x0F\x02\xE3"
                "Edit~"
                "\x00\x00~"
                "~");
    // Window row 2 (the key line) is screen row 14; column 15 is screen column 45.
    EXPECT_EQ(chars_at(45, 14, 4), "Edit");
    EXPECT_EQ(attrs_at(45, 14, 4), "\x79\x79\x79\x79");
    // The second piece has no text and coordinates 0,0, so it leaves the output position at the
    // window origin, column 30 and row 12.
    EXPECT_EQ(screen.output_column, 30);
    EXPECT_EQ(screen.output_row, 12);
}

TEST(AttributeTable, MonochromeVariantReplacesTheColourOne) {
    reset_screen();
    EXPECT_EQ(attribute_of(ATTR_DIALOG_TEXT), 0x78);
    // Frame and map glyphs share one table with the colours, so attribute_of returns character
    // codes for them and one switch replaces both.
    EXPECT_EQ(attribute_of(GLYPH_HORIZONTAL), 0xDC);
    EXPECT_EQ(attribute_of(ATTR_MAP_RAM_SAMPLE), 0x77);
    EXPECT_EQ(attribute_of(GLYPH_MAP_EEPROM_SAMPLE + 3), 0x20);
    use_mono_attributes();
    EXPECT_EQ(attribute_of(ATTR_DIALOG_TEXT), 0x07);
    EXPECT_EQ(attribute_of(ATTR_EDIT_CURSOR), 0x70);
    EXPECT_EQ(attribute_of(GLYPH_TOP_LEFT), 0xDA);
    EXPECT_EQ(attribute_of(GLYPH_MAP_RAM_CELL), 0x06);
    EXPECT_EQ(attribute_of(GLYPH_MAP_EEPROM_SAMPLE + 1), 0xFE);
    EXPECT_EQ(attribute_of(0x38), 0x03);
    // A reset must bring the colour values back, or the monochrome choice would leak into whatever
    // runs next.
    reset_screen();
    EXPECT_EQ(attribute_of(ATTR_DIALOG_TEXT), 0x78);
}

}  // namespace
