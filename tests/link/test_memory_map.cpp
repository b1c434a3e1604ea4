/*
 * Drives the memory map window through a headless screen and keyboard, then compares the drawn
 * characters and attributes cell by cell with expected strings. A test first resets the screen,
 * the map state, the EEPROM image and the RAM counts, then writes its case into the shared globals
 * `ram_map`, `eeprom_image` and `memory_map`. The keys are queued next, and `show_memory_map`
 * consumes them until one closes the window, so the contents have to be in place before the run.
 * Afterwards the screen still holds the last page drawn, and `memory_map` tells which page and top
 * address were left.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "compiler/declarations.h"
#include "compiler/eeprom_image.h"
#include "compiler/symbols.h"
#include "editor/command_error.h"
#include "link/memory_map.h"
#include "startup/startup.h"
#include "tests/screen/video_cells.h"

using namespace test_screen;
namespace headless = vpc::headless;

namespace {

// The map window on 80 x 25: text area from column (80 - 70) / 2, window row 0 at screen row
// (25 - 19) / 2 + 1.
constexpr int MAP_LEFT = 5;
// With integer division this is (25 - 19) / 2 = 3, plus 1 for the frame's top edge. The helpers
// below rely on these two constants, so they fit an 80 x 25 screen but not other sizes.
constexpr int MAP_TOP = 4;

// Colour scheme values.
constexpr uint8_t TEXT = 0x78;  // ATTR_DIALOG_TEXT
// Highlights the key names in the key line; the words after them use TEXT.
constexpr uint8_t KEY = 0x7F;
constexpr uint8_t TITLE = 0x79;

// Monochrome is reached in two ways, by the command line option or by the adapter itself. They are
// separate values because the EEPROM map draws its cells differently for each.
enum class Scheme { Colour, MonoOption, MonoAdapter };

// Leaves an empty map on a fresh screen. Globals outlive a single test, so without the resets at
// the end the counts and image of an earlier case would show up in the next one. Whatever a test
// sets in them has to be set after this call.
void start_map(Scheme scheme = Scheme::Colour, int columns = 80) {
    headless::Options options;
    options.columns = columns;
    options.mono_adapter = scheme == Scheme::MonoAdapter;
    start_direct_screen(options);
    reset_frame();
    // The adapter is chosen before the screen starts, whereas the option is applied to a screen
    // that is already running, by switching the attributes.
    if (scheme == Scheme::MonoOption) {
        command_line.mono_option = true;
        use_mono_attributes();
    }
    reset_memory_map();
    clear_image();
    ram_map = RamMap{};
}

// Queues the whole key sequence up front, because `show_memory_map` returns only when a key closes
// the window. The last key must therefore be a closing one. The check for leftover keys catches a
// map that closed too early.
void run_map(const std::vector<KeyCode>& keys) {
    for (KeyCode key : keys)
        headless::push_keycode(key);
    show_memory_map();
    EXPECT_EQ(headless::keys_left(), 0u);
}

// Column and row count from the window's text area, so (0, 0) is screen cell (5, 4).
std::string map_chars(int column, int row, int n) {
    return chars_at(MAP_LEFT + column, MAP_TOP + row, n);
}
std::string map_attrs(int column, int row, int n) {
    return attrs_at(MAP_LEFT + column, MAP_TOP + row, n);
}
Cell map_cell(int column, int row) {
    return cell(MAP_LEFT + column, MAP_TOP + row);
}

// Gives an empty string for a count of zero, which `ram_row` needs for a one-bit element.
std::string times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}
std::string blanks(int n) {
    return std::string(size_t(n), ' ');
}
// Builds a run of equal attributes as a string, so that it can be joined and compared just like
// characters. The count must not be negative, since it is converted to `size_t`.
std::string attr(uint8_t a, int n) {
    return std::string(size_t(n), char(a));
}

// A RAM row as described for the page: the label and a blank, then per element of w bits a band
// of 4w - 1 cells with the cell character in every fourth cell from the second on, a gap, and
// one more blank at the row's end.
struct RamRow {
    // Both strings run in parallel: position n in `attrs` is the attribute of character n in
    // `chars`, so the two must stay equally long.
    std::string chars;
    std::string attrs;
};
struct Element {
    char ch;
    uint8_t attribute;
    int bits;
};

// Builds the expected 70 columns when the label has four characters and the elements add up to 16
// bits: 5 for label and blank, 16 * 4 = 64 for bands and gaps, 1 at the end. Bit b then has its
// character at column 6 + 4b. A byte gives a band of 3 + 7 * 4 = 31 cells and a gap, so the next
// element starts 32 columns further on.
RamRow ram_row(const std::string& label, const std::vector<Element>& elements) {
    RamRow row{label + " ", attr(TEXT, 5)};
    for (const Element& e : elements) {
        std::string band =
            " " + std::string(1, e.ch) + " " + times("  " + std::string(1, e.ch) + " ", e.bits - 1);
        row.chars += band + " ";
        row.attrs += attr(e.attribute, int(band.size())) + attr(TEXT, 1);
    }
    row.chars += " ";
    row.attrs += attr(TEXT, 1);
    return row;
}

// Each label is padded to four characters, as `ram_row` expects. Three pin rows come first, then
// 13 word rows, which hold the 13 * 16 = 208 bits for variables.
const char* const ROW_LABELS[16] = {" INS", "OUTS", "DIRS", "  W0", "  W1", "  W2", "  W3", "  W4",
                                    "  W5", "  W6", "  W7", "  W8", "  W9", " W10", " W11", " W12"};

// Colour cell characters and attributes of the RAM classes.
const Element PINS = {'\x09', 0x47, 16};
// Unused space is drawn bit by bit, so a full unused row takes 16 of these elements instead of one
// wide band.
const Element UNUSED = {'\x07', 0x78, 1};
// The high digit of the attribute is the background, which colours the whole band; the low digit
// colours the character.
Element word() {
    return {'\x07', 0x37, 16};
}
Element byte() {
    return {'\x07', 0x27, 8};
}
Element bit() {
    return {'\x07', 0x57, 1};
}

// Compares the full width of the text area, so a band that is too long or a missing end blank
// fails as well as a wrong colour.
void expect_ram_row(int r, const RamRow& expected) {
    EXPECT_EQ(map_chars(0, r, 70), expected.chars) << "row " << r;
    EXPECT_EQ(map_attrs(0, r, 70), expected.attrs) << "row " << r;
}

// Stops at row 15, the last RAM row; row 16 holds the legend.
void expect_unused_rows(int from) {
    for (int r = from; r < 16; ++r) {
        expect_ram_row(r, ram_row(ROW_LABELS[r], std::vector<Element>(16, UNUSED)));
    }
}

// ------------------------------------------------------------------ RAM map

TEST(RamMap, NoVariablesShowsThePinsRowsAnd208UnusedBits) {
    start_map();
    run_map({KEY_ESC});
    for (int r = 0; r < 3; ++r)
        expect_ram_row(r, ram_row(ROW_LABELS[r], {PINS}));
    expect_unused_rows(3);
}

TEST(RamMap, TwoBytesAndABit) {
    start_map();
    ram_map.count[SIZE_BYTE] = 2;
    ram_map.count[SIZE_BIT] = 1;
    // Set by hand to match the counts: 2 * 8 + 1 = 17. That leaves 208 - 17 = 191 unused bits, 15
    // in row W1 and 176 in the 11 rows below it.
    ram_map.used_bits = 17;
    run_map({KEY_ESC});
    expect_ram_row(3, ram_row("  W0", {byte(), byte()}));
    // Variables are laid out from the widest to the narrowest, so the single bit follows the two
    // bytes and takes the first place in the next word.
    std::vector<Element> w1(16, UNUSED);
    w1[0] = bit();
    expect_ram_row(4, ram_row("  W1", w1));
    expect_unused_rows(5);
}

TEST(RamMap, All208BitsUsedLeavesNoUnusedElement) {
    start_map();
    // 12 words, one byte, one nib and four bits: exactly 208 bits.
    ram_map.count[SIZE_WORD] = 12;
    ram_map.count[SIZE_BYTE] = 1;
    ram_map.count[SIZE_NIB] = 1;
    ram_map.count[SIZE_BIT] = 4;
    // 12 * 16 + 8 + 4 + 4 = 208, so the unused count is exactly zero and row W12 has to end with
    // the fourth bit.
    ram_map.used_bits = 208;
    run_map({KEY_ESC});
    for (int r = 3; r < 15; ++r)
        expect_ram_row(r, ram_row(ROW_LABELS[r], {word()}));
    const Element nib = {'\x07', 0x67, 4};
    expect_ram_row(15, ram_row(" W12", {byte(), nib, bit(), bit(), bit(), bit()}));
    // Nothing ran past row 15 into the legend row.
    EXPECT_EQ(map_chars(0, 16, 7), blanks(7));
}

TEST(RamMap, MonochromeSchemeUsesTheSuitCharacters) {
    for (Scheme scheme : {Scheme::MonoOption, Scheme::MonoAdapter}) {
        start_map(scheme);
        ram_map.count[SIZE_WORD] = 1;
        ram_map.count[SIZE_BYTE] = 1;
        ram_map.count[SIZE_NIB] = 1;
        ram_map.count[SIZE_BIT] = 1;
        run_map({KEY_ESC});
        const uint8_t text = 0x07;
        EXPECT_EQ(map_chars(0, 0, 7), " INS  \x09");
        EXPECT_EQ(map_attrs(0, 0, 7), attr(text, 5) + attr(0x70, 2));
        EXPECT_EQ(map_cell(6, 3).ch, 0x03);   // word: heart
        EXPECT_EQ(map_cell(6, 4).ch, 0x04);   // byte: diamond
        // Row 4 starts with the byte in bits 0 to 7. The nib begins at bit 8, column 6 + 4 * 8 =
        // 38, the bit is bit 12 at column 54, and bit 13 at column 58 is the first unused one.
        EXPECT_EQ(map_cell(38, 4).ch, 0x05);  // nib after the byte: club
        EXPECT_EQ(map_cell(54, 4).ch, 0x06);  // bit after the nib: spade
        EXPECT_EQ(map_cell(58, 4).ch, 0x07);  // unused
        EXPECT_EQ(map_cell(58, 4).attr, 0x07);
        // Variables are shown in reverse video and unused bits in plain text, so the bands stay
        // visible without colour.
        EXPECT_EQ(map_cell(54, 4).attr, 0x70);
    }
}

TEST(RamMap, Legend) {
    struct Case {
        Scheme scheme;
        // Blanks before the first entry, which differ by one between colour and monochrome.
        int lead;
        uint8_t text, sample;
        std::vector<uint8_t> name_attrs;
        std::string cells;
    };
    // In colour, each name carries its band's attribute with the two digits swapped: a word band
    // is 0x37 and its name 0x73, a byte band 0x27 and its name 0x72. In monochrome the names share
    // one attribute and the sample characters tell the classes apart.
    const Case cases[] = {
        {Scheme::Colour,
         1,
         0x78,
         0x77,
         {0x74, 0x73, 0x72, 0x76, 0x75, 0x78},
         "\x09\x07\x07\x07\x07\x07"},
        {Scheme::MonoOption, 2, 0x07, 0x07, {7, 7, 7, 7, 7, 7}, "\x09\x03\x04\x05\x06\x07"},
        {Scheme::MonoAdapter, 2, 0x07, 0x07, {7, 7, 7, 7, 7, 7}, "\x09\x03\x04\x05\x06\x07"},
    };
    const char* const names[] = {"Pins", "Word", "Byte", "Nib", "Bit", "Unused"};
    for (const Case& c : cases) {
        start_map(c.scheme);
        run_map({KEY_ESC});
        std::string chars = blanks(c.lead);
        std::string attrs = attr(c.text, c.lead);
        // An entry is three blanks, the sample character, one blank and the name. Characters and
        // attributes grow together, so an entry shifted by one column fails both comparisons.
        for (int i = 0; i < 6; ++i) {
            const std::string name = names[i];
            chars += "   " + std::string(1, c.cells[size_t(i)]) + " " + name;
            attrs += attr(c.text, 3) + attr(c.sample, 1) + attr(c.text, 1) +
                     attr(c.name_attrs[size_t(i)], int(name.size()));
        }
        EXPECT_EQ(map_chars(6, 16, int(chars.size())), chars);
        EXPECT_EQ(map_attrs(6, 16, int(attrs.size())), attrs);
    }
}

// ------------------------------------------------------------------ key line, titles, pages

TEST(MemoryMap, KeyLineAndTitleOfEachPage) {
    struct Case {
        uint8_t page;
        std::string keys_chars;
        std::string keys_attrs;
        std::string title;
    };
    const std::string next = "SPACE Next   ";
    const std::string next_attrs = attr(KEY, 5) + attr(TEXT, 8);
    // The 12 trailing blanks are as long as the scroll hint of the detailed page. When the RAM
    // page follows that page, 13 + 10 + 12 = 35 columns are rewritten, which just covers the
    // longer text 13 + 12 + 10.
    const std::string exit = "Other Exit" + blanks(12);
    const std::string exit_attrs = attr(KEY, 5) + attr(TEXT, 17);
    const Case cases[] = {
        {MAP_PAGE_RAM, next + exit, next_attrs + exit_attrs, "            RAM"},
        {MAP_PAGE_EEPROM, next + exit, next_attrs + exit_attrs, "         EEPROM"},
        {MAP_PAGE_DETAILED, next + "\x18\x19 Scroll   " + exit,
         next_attrs + attr(KEY, 2) + attr(TEXT, 10) + exit_attrs, "Detailed EEPROM"},
    };
    for (const Case& c : cases) {
        start_map();
        // Has to come after `start_map`, which resets the map state.
        memory_map.current_page = c.page;
        run_map({KEY_ESC});
        EXPECT_EQ(map_chars(0, 18, int(c.keys_chars.size())), c.keys_chars);
        EXPECT_EQ(map_attrs(0, 18, int(c.keys_attrs.size())), c.keys_attrs);
        // The title is right-aligned: 15 characters of page name and " Map" fill columns 51 to 69,
        // the last column of the text area.
        EXPECT_EQ(map_chars(51, 18, 19), c.title + " Map");
        EXPECT_EQ(map_attrs(51, 18, 15), attr(TITLE, 15));
        EXPECT_EQ(map_attrs(67, 18, 3), attr(TITLE, 3));
    }
}

TEST(MemoryMap, WindowIsSeventyByNineteenAndCentred) {
    start_map();
    // Read before the map is drawn, so that the cell beside the frame's top left corner can be
    // compared with its earlier content.
    const Cell outside = cell(2, 3);
    run_map({KEY_ESC});
    // The frame: columns 3 to 76, rows 3 to 23; the separator at window row 17.
    EXPECT_EQ(cell(2, 3).ch, outside.ch);
    EXPECT_EQ(cell(2, 3).attr, outside.attr);
    EXPECT_EQ(cell(3, 3).attr, 0x17);
    EXPECT_EQ(cell(76, 23).attr, 0x17);
    EXPECT_EQ(map_chars(0, 17, 70), std::string(70, '\xC4'));
}

TEST(MemoryMap, WindowIsCentredOnEveryScreenSize) {
    struct Case {
        int columns, rows;
        int left, top;  // screen position of window row 0, column 0
    };
    // The text area starts at column (columns - 70) / 2 and row (rows - 19) / 2 + 1, both rounded
    // down. For 132 x 43 that is 31 and 12 + 1 = 13; for 255 x 60 it is 92 and 20 + 1 = 21.
    const Case cases[] = {
        {80, 25, 5, 4}, {81, 26, 5, 4}, {80, 21, 5, 2}, {132, 43, 31, 13}, {255, 60, 92, 21},
    };
    for (const Case& c : cases) {
        // The setup is spelled out here because `start_map` takes no row count. Positions are
        // likewise computed from the case, as `map_chars` assumes 80 x 25.
        headless::Options options;
        options.columns = c.columns;
        options.rows = c.rows;
        start_direct_screen(options);
        reset_frame();
        reset_memory_map();
        clear_image();
        ram_map = RamMap{};
        run_map({KEY_ESC});
        const std::string size = std::to_string(c.columns) + "x" + std::to_string(c.rows);
        EXPECT_EQ(chars_at(c.left, c.top, 4), " INS") << size;
        EXPECT_EQ(chars_at(c.left + 67, c.top + 18, 3), "Map") << size;
        EXPECT_EQ(attrs_at(c.left + 67, c.top + 18, 3), attr(TITLE, 3)) << size;
        // The frame: two columns beside the text area, one row above, the bottom edge below
        // the key line; nothing is written outside it.
        EXPECT_EQ(cell(c.left - 2, c.top - 1).attr, 0x17) << size;
        EXPECT_EQ(cell(c.left + 71, c.top + 19).attr, 0x17) << size;
        EXPECT_EQ(cell(c.left - 3, c.top - 1).attr, 0) << size;
        EXPECT_EQ(cell(c.left + 72, c.top + 19).attr, 0) << size;
        EXPECT_EQ(cell(c.left, c.top + 20).attr, 0) << size;
    }
}

// Every cell of the window's text area and key line as it looks: a blank glyph shows only its
// background.
std::string map_window() {
    std::string cells;
    for (int r = 0; r < 19; ++r) {
        for (int column = 0; column < 70; ++column) {
            Cell c = map_cell(column, r);
            // Brings cells that look alike to one form, since a page may leave a different
            // foreground under a blank. A space with 0x78 and a zero character with 0x70 both
            // become a space with 0x70.
            if (c.ch == ' ' || c.ch == 0x00 || c.ch == 0xFF) c = {' ', uint8_t(c.attr & 0xF0)};
            cells += char(c.ch);
            cells += char(c.attr);
        }
    }
    return cells;
}

// Each page is drawn over the page before it without clearing the window, so what it leaves
// of the earlier page must be nothing: it looks as when the map opens on it.
TEST(MemoryMap, PageSteppedToLooksAsWhenOpenedOnIt) {
    auto fill = [] {
        ram_map.count[SIZE_WORD] = 1;
        ram_map.count[SIZE_BYTE] = 3;
        ram_map.count[SIZE_NIB] = 1;
        ram_map.count[SIZE_BIT] = 5;
        // The step of 7 scatters the entries over rows and columns. The low two bits cycle through
        // 0 to 3, and the downloaded flag follows address bit 4: address 0x15 gets 3 with the
        // flag, address 0x0E gets 2 without it.
        for (int a = 0; a < 0x800; a += 7) {
            eeprom_image.occupancy[a] = uint8_t((a / 7) % 4) | (a & 0x10 ? OCC_DOWNLOADED : 0);
            eeprom_image.image[a] = uint8_t(a);
        }
    };
    for (Scheme scheme : {Scheme::Colour, Scheme::MonoOption, Scheme::MonoAdapter}) {
        for (uint8_t page : {MAP_PAGE_RAM, MAP_PAGE_EEPROM, MAP_PAGE_DETAILED}) {
            start_map(scheme);
            fill();
            memory_map.current_page = page;
            run_map({KEY_ESC});
            const std::string opened = map_window();

            // Starts over with the same contents, so that the two runs differ only in how the page
            // was reached.
            start_map(scheme);
            fill();
            // Page numbers go down by one with each Space and wrap from 0 to 2, so the page before
            // is one higher, modulo 3.
            memory_map.current_page = uint8_t((page + 1) % 3);  // the page before it
            run_map({KEY_SPACE, KEY_ESC});
            // Without this check a Space that went to another page would show up only as an
            // unexplained difference between the windows.
            ASSERT_EQ(memory_map.current_page, page);
            EXPECT_TRUE(map_window() == opened)
                << "page " << int(page) << " scheme " << int(scheme) << "\n key line "
                << map_chars(0, 18, 70) << "\n legend " << map_chars(0, 16, 70);
        }
    }
}

TEST(MemoryMap, SpaceStepsThroughThePagesAndTheLastPageIsRemembered) {
    struct Case {
        std::vector<KeyCode> keys;
        uint8_t page_left;
    };
    const Case cases[] = {
        {{KEY_ESC}, MAP_PAGE_RAM},
        {{KEY_SPACE, KEY_ESC}, MAP_PAGE_EEPROM},
        {{KEY_SPACE, KEY_SPACE, KEY_ESC}, MAP_PAGE_DETAILED},
        {{KEY_SPACE, KEY_SPACE, KEY_SPACE, KEY_ESC}, MAP_PAGE_RAM},
        // Arrow keys leave pages 2 and 1.
        {{KEY_DOWN}, MAP_PAGE_RAM},
        {{KEY_SPACE, KEY_UP}, MAP_PAGE_EEPROM},
        {{KEY_SPACE, KEY_SPACE, 'x'}, MAP_PAGE_DETAILED},
    };
    for (const Case& c : cases) {
        start_map();
        run_map(c.keys);
        EXPECT_EQ(memory_map.current_page, c.page_left);
        // The arrow keys in these cases are pressed on pages that do not scroll, so the top
        // address must stay at zero.
        EXPECT_EQ(memory_map.view_top, 0);
    }
}

TEST(MemoryMap, NextAltMOpensOnThePageAndAddressesLastShown) {
    start_map();
    // From top address 000h, Page Down adds 100h and Down adds 10h, which gives 110h. The
    // sixteenth row is then 110h + 0F0h = 200h.
    run_map({KEY_SPACE, KEY_SPACE, KEY_PGDN, KEY_DOWN, KEY_ESC});
    EXPECT_EQ(memory_map.current_page, MAP_PAGE_DETAILED);
    // Clears the EEPROM contents but not the map state, so page and top address must survive into
    // the second run.
    clear_image();  // the next compile
    run_map({KEY_ESC});
    EXPECT_EQ(map_chars(0, 0, 4), "110 ");
    EXPECT_EQ(map_chars(0, 15, 4), "200 ");
    EXPECT_EQ(map_chars(0, 18, 15), "SPACE Next   \x18\x19");
}

TEST(MemoryMap, NarrowScreenIsALinkErrorAndDrawsNothing) {
    start_map(Scheme::Colour, 79);
    // A snapshot of characters and attributes of the whole screen, taken before the call so that
    // even a partly drawn window would be noticed.
    std::string before;
    for (int r = 0; r < 25; ++r)
        before += chars_at(0, r, 79) + attrs_at(0, r, 79);
    try {
        // Called directly and with no keys queued, because the error is expected before the map
        // waits for input.
        show_memory_map();
        FAIL() << "no error";
    } catch (const CompileError& error) {
        EXPECT_STREQ(error.message, "Map requires 80 columns");
        EXPECT_FALSE(error.has_span);
    }
    std::string after;
    for (int r = 0; r < 25; ++r)
        after += chars_at(0, r, 79) + attrs_at(0, r, 79);
    EXPECT_TRUE(before == after);
}

// ------------------------------------------------------------------ EEPROM map

TEST(EepromMap, CellHoldsTwoBytesSixtyFourApart) {
    // A cell shows address a in its upper half and a + 40h in its lower half. The row is a / 128,
    // the column 5 + a % 64, and address bit 6 selects the half. So 081h and 0C1h share row 1,
    // column 6, and 7BFh is the upper half of row 15, column 68.
    struct Case {
        Scheme scheme;
        uint8_t empty_cell_attr;
        uint8_t data_cell_attr;  // upper empty, lower DATA
        uint8_t both_cell_attr;  // upper program, lower reserved DATA
        uint8_t empty_ch, lower_ch, both_ch, upper_ch;
    };
    // Where the lower half block 0xDC is used throughout, the background shows the upper byte and
    // the foreground the lower one: 0x43 is program (4) above reserved DATA (3). The monochrome
    // adapter keeps attribute 0x07 and changes the character instead: blank, lower half, full
    // block or upper half.
    const Case cases[] = {
        {Scheme::Colour, 0x88, 0x8B, 0x43, 0xDC, 0xDC, 0xDC, 0xDC},
        {Scheme::MonoOption, 0x88, 0x87, 0x77, 0xDC, 0xDC, 0xDC, 0xDC},
        {Scheme::MonoAdapter, 0x07, 0x07, 0x07, ' ', 0xDC, 0xDB, 0xDF},
    };
    for (const Case& c : cases) {
        start_map(c.scheme);
        eeprom_image.occupancy[0x040] = OCC_DATA_VALUE;
        // The downloaded flag is set along with the class and must not change the colour on this
        // page.
        eeprom_image.occupancy[0x081] = OCC_PROGRAM | OCC_DOWNLOADED;
        eeprom_image.occupancy[0x0C1] = OCC_DATA_RESERVED;
        eeprom_image.occupancy[0x7BF] = OCC_PROGRAM;  // upper half of the last cell
        run_map({KEY_SPACE, KEY_ESC});
        EXPECT_EQ(map_cell(5, 0).ch, c.lower_ch);
        EXPECT_EQ(map_cell(5, 0).attr, c.data_cell_attr);
        EXPECT_EQ(map_cell(6, 0).ch, c.empty_ch);
        EXPECT_EQ(map_cell(6, 0).attr, c.empty_cell_attr);
        EXPECT_EQ(map_cell(6, 1).ch, c.both_ch);
        EXPECT_EQ(map_cell(6, 1).attr, c.both_cell_attr);
        EXPECT_EQ(map_cell(68, 15).ch, c.upper_ch);
        EXPECT_EQ(map_cell(67, 15).ch, c.empty_ch);
    }
}

TEST(EepromMap, RowLabelsAndMargins) {
    start_map();
    run_map({KEY_SPACE, KEY_ESC});
    for (int r = 0; r < 16; ++r) {
        char label[8];
        // Each row covers 128 bytes, so the labels run from 000 to 780. Five label columns, 64
        // cells and one margin column make up the 70.
        snprintf(label, sizeof label, " %03X ", 128 * r);
        EXPECT_EQ(map_chars(0, r, 5), label);
        EXPECT_EQ(map_attrs(0, r, 5), attr(TEXT, 5));
        EXPECT_EQ(map_chars(69, r, 1), " ");
        EXPECT_EQ(map_attrs(69, r, 1), attr(TEXT, 1));
    }
}

TEST(EepromMap, Legend) {
    start_map();
    run_map({KEY_SPACE, KEY_ESC});
    const std::string chars =
        blanks(8) + "     Empty" + "     Empty Data" + "     Data" + "     Program" + blanks(8);
    EXPECT_EQ(map_chars(3, 16, int(chars.size())), chars);
    // Each entry has three blanks in the text attribute, then sample, blank and name in the class
    // colour: 2 + 5 = 7 for Empty, 2 + 10 = 12 for Empty Data. The first run of 11 is the 8
    // leading blanks plus the first gap of 3.
    const std::string attrs = attr(TEXT, 11) + attr(0x78, 7) + attr(TEXT, 3) + attr(0x73, 12) +
                              attr(TEXT, 3) + attr(0x7B, 6) + attr(TEXT, 3) + attr(0x74, 9) +
                              attr(TEXT, 8);
    EXPECT_EQ(map_attrs(3, 16, int(attrs.size())), attrs);

    for (Scheme scheme : {Scheme::MonoOption, Scheme::MonoAdapter}) {
        start_map(scheme);
        run_map({KEY_SPACE, KEY_ESC});
        const std::string mono = blanks(28) + "\xFE Occupied" + blanks(22);
        EXPECT_EQ(map_chars(3, 16, int(mono.size())), mono);
        EXPECT_EQ(map_attrs(3, 16, int(mono.size())), attr(0x07, int(mono.size())));
    }
}

// ------------------------------------------------------------------ detailed view

void open_detailed_view(Scheme scheme = Scheme::Colour) {
    // Resets the map state, so the page can only be chosen afterwards.
    start_map(scheme);
    memory_map.current_page = MAP_PAGE_DETAILED;
}

TEST(DetailedView, HexInsideDownloadedBlocksDashesOutside) {
    open_detailed_view();
    // Block 1: one program byte, downloaded whole. Block 0: reserved and valued DATA bytes
    // that were never downloaded.
    for (int a = 0x10; a < 0x20; ++a) {
        // Runs from 30h to 5Dh and so stays within one byte, which lets the expected text below be
        // formatted from a * 3 directly.
        eeprom_image.image[a] = uint8_t(a * 3);
        eeprom_image.occupancy[a] = OCC_DOWNLOADED;
    }
    // Adds the class to the flag already there; a plain assignment would drop the downloaded flag.
    eeprom_image.occupancy[0x1F] |= OCC_PROGRAM;
    eeprom_image.occupancy[0x00] = OCC_DATA_RESERVED;
    eeprom_image.image[0x01] = 0x41;
    eeprom_image.occupancy[0x01] = OCC_DATA_VALUE;
    run_map({KEY_ESC});

    EXPECT_EQ(map_chars(0, 0, 10), "000  -- --");
    // After the four label columns each byte takes three, a blank and two digits, coloured by its
    // class even where dashes replace the value.
    EXPECT_EQ(map_attrs(0, 0, 10), attr(TEXT, 4) + attr(0x73, 3) + attr(0x7B, 3));
    EXPECT_EQ(map_chars(4, 0, 48), times(" --", 16));
    std::string hex;
    for (int a = 0x10; a < 0x20; ++a) {
        char digits[4];
        snprintf(digits, sizeof digits, " %02X", a * 3);
        hex += digits;
    }
    EXPECT_EQ(map_chars(0, 1, 4), "010 ");
    EXPECT_EQ(map_chars(4, 1, 48), hex);
    // Byte 1Fh is the sixteenth of its row and starts at column 4 + 15 * 3 = 49. The 15 bytes
    // before it take 45 columns in the colour for free bytes, although they were downloaded.
    EXPECT_EQ(map_attrs(4, 1, 48), attr(0x78, 45) + attr(0x74, 3));
    EXPECT_EQ(map_chars(52, 1, 2), "  ");
    EXPECT_EQ(map_attrs(52, 1, 2), attr(TEXT, 2));
}

TEST(DetailedView, CharacterColumnSwapsTheClassNibbles) {
    open_detailed_view();
    const uint8_t classes[4] = {OCC_FREE, OCC_DATA_RESERVED, OCC_DATA_VALUE, OCC_PROGRAM};
    // The hexadecimal column uses 0x78, 0x73, 0x7B and 0x74 for these classes; here background and
    // foreground change places.
    const uint8_t swapped[4] = {0x87, 0x37, 0xB7, 0x47};
    for (int i = 0; i < 4; ++i) {
        eeprom_image.image[0x20 + i] = uint8_t(0xE0 + i);
        eeprom_image.occupancy[0x20 + i] = classes[i];
    }
    run_map({KEY_ESC});
    // The image bytes appear as characters although none of them is marked as downloaded, unlike
    // in the hexadecimal column.
    EXPECT_EQ(map_chars(54, 2, 4), "\xE0\xE1\xE2\xE3");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(map_cell(54 + i, 2).attr, swapped[i]) << i;
    EXPECT_EQ(map_chars(54, 3, 16), std::string(16, '\0'));
}

TEST(DetailedView, MonochromeSampleCharacters) {
    open_detailed_view(Scheme::MonoOption);
    const uint8_t classes[4] = {OCC_FREE, OCC_DATA_RESERVED, OCC_DATA_VALUE, OCC_PROGRAM};
    for (int i = 0; i < 4; ++i)
        eeprom_image.occupancy[i] = classes[i];
    run_map({KEY_ESC});
    // The blank before each byte is replaced by a character for its class, since the attribute is
    // the same for all four.
    EXPECT_EQ(map_chars(4, 0, 12), "\x07--\xFE--\x04--\x03--");
    EXPECT_EQ(map_attrs(4, 0, 12), attr(0x07, 12));
    EXPECT_EQ(map_attrs(54, 0, 4), attr(0x70, 4));
}

TEST(DetailedView, LegendStartsAtColumnThree) {
    open_detailed_view();
    run_map({KEY_ESC});
    EXPECT_EQ(map_chars(3, 16, 13), "     Empty   ");
    EXPECT_EQ(map_attrs(3, 16, 4), attr(TEXT, 3) + attr(0x78, 1));
}

TEST(DetailedView, ScrollKeysKeepTheTopBetween000hAnd700h) {
    struct Case {
        uint16_t top;
        KeyCode key;
        uint16_t expected;
    };
    // The page shows 16 rows of 16 bytes, so the highest top is 800h - 100h = 700h. Steps that
    // would pass an end stop there: Page Up from 080h gives 000h rather than wrapping round, and
    // Page Down from 680h gives 700h rather than 780h.
    const Case cases[] = {
        {0x000, KEY_UP, 0x000},   {0x010, KEY_UP, 0x000},   {0x350, KEY_UP, 0x340},
        {0x700, KEY_DOWN, 0x700}, {0x6F0, KEY_DOWN, 0x700}, {0x000, KEY_DOWN, 0x010},
        {0x080, KEY_PGUP, 0x000}, {0x200, KEY_PGUP, 0x100}, {0x000, KEY_PGUP, 0x000},
        {0x680, KEY_PGDN, 0x700}, {0x500, KEY_PGDN, 0x600}, {0x700, KEY_PGDN, 0x700},
        {0x350, KEY_HOME, 0x000}, {0x350, KEY_END, 0x700},  {0x700, KEY_END, 0x700},
    };
    for (const Case& c : cases) {
        open_detailed_view();
        memory_map.view_top = c.top;
        run_map({c.key, KEY_ESC});
        EXPECT_EQ(memory_map.view_top, c.expected) << std::hex << c.top << " key " << c.key;
        char first[8], last[8];
        snprintf(first, sizeof first, "%03X ", c.expected);
        // The last row lies 15 * 10h = 0F0h above the top, which makes it 7F0h at the end of the
        // EEPROM.
        snprintf(last, sizeof last, "%03X ", c.expected + 0xF0);
        EXPECT_EQ(map_chars(0, 0, 4), first);
        EXPECT_EQ(map_chars(0, 15, 4), last);
        EXPECT_EQ(memory_map.current_page, MAP_PAGE_DETAILED);
    }
}

TEST(DetailedView, SpaceGoesOnToTheRamMapKeepingTheTop) {
    open_detailed_view();
    memory_map.view_top = 0x300;
    run_map({KEY_SPACE, KEY_ESC});
    EXPECT_EQ(memory_map.current_page, MAP_PAGE_RAM);
    // The RAM page ignores the top address but must not reset it, so that the detailed page can
    // return to the same place.
    EXPECT_EQ(memory_map.view_top, 0x300);
    EXPECT_EQ(map_chars(0, 0, 4), " INS");
}

}  // namespace
