// What the terminal host sends, carried out by a terminal of the tests' own and compared with
// video memory cell by cell: random changes on terminals of every kind, the editor under 10,000
// random keys and resizes, the DEBUG window through a long run and resizes, full paints, and
// updates that leave the terminal in their last attributes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/terminal_output.h"
#include "link/download.h"
#include "machine/machine_core.h"
#include "screen/screen.h"
#include "tests/editor/editor_fixture.h"
#include "tests/host/terminal_emulator.h"
#include "tests/link/link_fixture.h"
// Last: term.h names every terminfo capability as a macro.
#include <term.h>
#undef columns
#undef lines

namespace {

using emulator_test::EmulatedCell;
using emulator_test::Emulator;
using vpc::TerminalColours;
using vpc::TerminalPainter;

// The painter for a terminal type of the terminfo database.
TerminalPainter painter_for(const char* term, bool utf8) {
    int error = 0;
    EXPECT_EQ(setupterm(term, 1, &error), 0) << term;  // OK
    TerminalPainter painter;
    painter.strings = vpc::read_terminal_strings();
    painter.colours = vpc::read_terminal_colours();
    painter.utf8 = utf8;
    del_curterm(cur_term);
    return painter;
}

// The terminal's colour numbers of the PC's base colours: the PC counts blue, green, red from
// bit 0, terminals red, green, blue.
const int ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};
enum Ansi { BLACK = 0, RED = 1, GREEN = 2, YELLOW = 3, BLUE = 4, MAGENTA = 5, CYAN = 6, WHITE = 7 };

// With 8 colours, the terminal colour of each PC colour as a foreground and as a background.
const int EIGHT_FOREGROUND[16] = {BLACK, BLUE, GREEN, CYAN,  RED, MAGENTA, YELLOW, WHITE,
                                  BLACK, BLUE, GREEN, GREEN, RED, MAGENTA, RED,    MAGENTA};
const int EIGHT_BACKGROUND[16] = {BLACK, BLUE, GREEN, CYAN,  RED, MAGENTA, YELLOW, WHITE,
                                  BLACK, BLUE, GREEN, GREEN, RED, MAGENTA, YELLOW, CYAN};

// The rules the terminal is to show a PC cell by.
EmulatedCell expected_cell(uint8_t ch, uint8_t attribute, TerminalColours colours, bool utf8) {
    if (attribute == 0x00) {
        ch = ' ';
        if (colours != TerminalColours::MONO) attribute = 0x07;
    }
    EmulatedCell e;
    e.glyph = utf8 ? vpc::cp437_to_unicode(ch) : char32_t(vpc::cp437_to_ascii(ch));
    const int fg = ANSI[attribute & 7], bg = ANSI[(attribute >> 4) & 7];
    const bool bright_fg = attribute & 0x08, bright_bg = attribute & 0x80;
    switch (colours) {
        case TerminalColours::SIXTEEN:
            e.foreground = fg + (bright_fg ? 8 : 0);
            e.background = bg + (bright_bg ? 8 : 0);
            break;
        case TerminalColours::EIGHT:
            e.foreground = EIGHT_FOREGROUND[attribute & 0x0F];
            e.background = EIGHT_BACKGROUND[attribute >> 4];
            e.bold = bright_fg;
            break;
        case TerminalColours::MONO:
            e.reverse = (attribute & 0xF0) != 0;
            e.bold = bright_fg;
            e.underline = (attribute & 7) == 1;
            break;
    }
    return e;
}

// What a terminal shows of a cell. A blank shows nothing of its foreground (nor of bold), unless
// underlined or reversed, which only the monochrome attributes use.
bool same(const EmulatedCell& a, const EmulatedCell& b) {
    if (a.glyph == U' ' && b.glyph == U' ' && !a.underline && !b.underline && !a.reverse &&
        !b.reverse)
        return a.background == b.background;
    return a.glyph == b.glyph && a.foreground == b.foreground && a.background == b.background &&
           a.bold == b.bold && a.reverse == b.reverse && a.underline == b.underline;
}

// "" when the emulated terminal shows video memory (a text mode of columns x rows, cut off or
// padded with blanks on black); else the first cell that differs.
std::string difference(Emulator& e, const uint8_t* video, int columns, int rows,
                       const TerminalPainter& painter) {
    if (!e.faults.empty()) return "sequences: " + e.faults;
    for (int r = 0; r < e.rows; ++r) {
        for (int c = 0; c < e.columns; ++c) {
            // A terminal that scrolls when its last cell is written keeps that cell.
            if (e.am && !e.xenl && r == e.rows - 1 && c == e.columns - 1) continue;
            uint8_t ch = ' ', attribute = 0x07;
            if (r < rows && c < columns) {
                const uint16_t offset = uint16_t(2 * (r * columns + c));
                ch = video[offset];
                attribute = video[uint16_t(offset + 1)];
            }
            EmulatedCell want = expected_cell(ch, attribute, painter.colours, painter.utf8);
            if (!same(e.at(r, c), want)) {
                return "cell " + std::to_string(r) + "," + std::to_string(c) + " char " +
                       std::to_string(ch) + " attribute " + std::to_string(attribute);
            }
        }
    }
    return "";
}

struct TerminalCase {
    const char* term;
    bool utf8;
    bool scrolls_at_last_cell;  // am without xenl, made up from the type's strings
    bool line_feed_moves_down;  // no output processing: a line feed is a step down
};

const TerminalCase TERMINALS[] = {
    {"xterm-256color", true, false, false}, {"xterm", true, false, false},
    {"vt100", false, false, false},         {"linux", true, false, false},
    {"xterm-256color", true, true, false},  {"xterm-256color", true, false, true},
};

TerminalPainter painter_for(const TerminalCase& t) {
    TerminalPainter painter = painter_for(t.term, t.utf8);
    if (t.scrolls_at_last_cell) {
        painter.strings.am = true;
        painter.strings.xenl = false;
    }
    painter.strings.line_feed_moves_down = t.line_feed_moves_down;
    return painter;
}

// A terminal after a resize shows whatever it likes until it is painted.
Emulator garbled_terminal(const TerminalPainter& painter) {
    Emulator e(painter.columns, painter.rows, painter.strings.am, painter.strings.xenl);
    for (EmulatedCell& cell : e.cells) {
        cell.glyph = U'Q';
        cell.foreground = 5;
        cell.bold = true;
    }
    return e;
}

TEST(TerminalOutput, RandomChangesShowExactlyOnEveryKindOfTerminal) {
    for (const TerminalCase& t : TERMINALS) {
        SCOPED_TRACE(testing::Message() << t.term << (t.scrolls_at_last_cell ? " (am)" : "")
                                        << (t.line_feed_moves_down ? " (line feed)" : ""));
        std::mt19937 rng(1224);
        auto below = [&](int n) { return int(rng() % uint32_t(n)); };
        std::vector<uint8_t> video(65536);
        for (size_t i = 0; i < video.size(); ++i)
            video[i] = uint8_t(rng());
        int columns = 30, rows = 8;
        TerminalPainter painter = painter_for(t);
        vpc::resize_painter(painter, 30, 8);
        Emulator e = garbled_terminal(painter);
        for (int round = 0; round < 1500; ++round) {
            const int what = below(100);
            if (what < 3) {  // the terminal resized
                vpc::resize_painter(painter, 1 + below(40), 1 + below(12));
                e = garbled_terminal(painter);
            } else if (what < 6) {  // another text mode
                columns = 1 + below(40);
                rows = 1 + below(12);
            }
            // Changes like an editor's: a few cells, a run in one attribute, a copy of a row, a run
            // of one character.
            const int changes = below(6);
            for (int k = 0; k < changes; ++k) {
                const int r = below(rows), c = below(columns);
                const uint16_t at = uint16_t(2 * (r * columns + c));
                const int kind = below(4);
                const int n = kind == 0 ? 1 : 1 + below(columns - c);
                const uint8_t attribute = uint8_t(below(4) == 0 ? rng() : 0x13);
                const uint8_t same = below(2) == 0 ? ' ' : uint8_t(rng());
                for (int j = 0; j < n; ++j) {
                    const uint8_t ch = kind == 2   ? uint8_t('a' + j % 26)
                                       : kind == 3 ? same
                                                   : uint8_t(rng());
                    video[uint16_t(at + 2 * j)] = ch;
                    video[uint16_t(at + 2 * j + 1)] = kind == 0 ? uint8_t(rng()) : attribute;
                }
            }
            std::string out;
            vpc::paint_terminal(painter, video.data(), columns, rows, out);
            e.feed(out);
            const std::string diff = difference(e, video.data(), columns, rows, painter);
            ASSERT_EQ(diff, "") << "round " << round;
        }
    }
}

// With 8 colours every element of the colour scheme stays apart from those it is drawn next to,
// by its colours and not by bold alone (which many terminals show as a heavier face only), and
// every text stays readable on its background.
TEST(TerminalOutput, EightColoursKeepTheColourSchemeApart) {
    const auto colour = [](int role) { return COLOUR_ATTRIBUTES.entry[role]; };
    const auto eight = [&](int role) {
        const vpc::Rendition r = vpc::rendition_of(TerminalColours::EIGHT, colour(role));
        return std::pair{r.foreground, r.background};
    };
    // Each element of the scheme: its colours as the 8-colour terminal is asked to show them.
    const struct {
        uint8_t role;
        int foreground, background;
    } looks[] = {
        {ATTR_DIALOG_TEXT, BLACK, WHITE},   {ATTR_DIALOG_KEY, MAGENTA, WHITE},
        {ATTR_DIALOG_ERROR, RED, WHITE},    {ATTR_DIALOG_TITLE, BLUE, WHITE},
        {ATTR_SCREEN_TOP, WHITE, BLACK},    {ATTR_SCREEN_RULE, BLUE, WHITE},
        {ATTR_SCREEN_BOTTOM, BLACK, BLUE},  {ATTR_WINDOW_FRAME, WHITE, BLUE},
        {ATTR_WINDOW_FILL, BLACK, WHITE},   {ATTR_WINDOW_BOTTOM, BLUE, WHITE},
        {ATTR_EDIT_TEXT, CYAN, BLUE},       {ATTR_EDIT_CURSOR, BLUE, CYAN},
        {ATTR_EDIT_SELECTION, BLUE, GREEN}, {ATTR_EDIT_SCROLL_MARK, GREEN, BLUE},
        {ATTR_LIST_CURRENT, BLACK, CYAN},   {ATTR_FIELD_TEXT, BLACK, CYAN},
        {ATTR_FIELD_CURSOR, BLACK, GREEN},
    };
    for (const auto& look : looks) {
        EXPECT_EQ(eight(look.role), std::pair(look.foreground, look.background))
            << "role " << int(look.role);
    }
    // The pairs that are drawn side by side and must not run together.
    const std::pair<uint8_t, uint8_t> apart[] = {
        {ATTR_FIELD_TEXT, ATTR_WINDOW_FILL},     {ATTR_FIELD_TEXT, ATTR_DIALOG_TEXT},
        {ATTR_FIELD_CURSOR, ATTR_FIELD_TEXT},    {ATTR_LIST_CURRENT, ATTR_DIALOG_TEXT},
        {ATTR_EDIT_SELECTION, ATTR_EDIT_CURSOR}, {ATTR_EDIT_SELECTION, ATTR_EDIT_TEXT},
        {ATTR_EDIT_CURSOR, ATTR_EDIT_TEXT},      {ATTR_EDIT_SCROLL_MARK, ATTR_EDIT_TEXT},
        {ATTR_DIALOG_ERROR, ATTR_DIALOG_TEXT},   {ATTR_DIALOG_KEY, ATTR_DIALOG_TEXT},
        {ATTR_DIALOG_TITLE, ATTR_DIALOG_TEXT},   {ATTR_DIALOG_KEY, ATTR_DIALOG_ERROR},
        {ATTR_DIALOG_KEY, ATTR_DIALOG_TITLE},
    };
    for (const auto& [a, b] : apart)
        EXPECT_NE(eight(a), eight(b)) << "roles " << int(a) << " and " << int(b);
    // The memory map: its RAM classes and its EEPROM classes each tell apart, as cells, as
    // legend names and as the halves of an EEPROM overview cell.
    const auto classes_apart = [&](uint8_t first, int count, bool by_background) {
        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j) {
                const auto a = eight(first + i), b = eight(first + j);
                EXPECT_NE(by_background ? a.second : a.first, by_background ? b.second : b.first)
                    << "roles " << first + i << " and " << first + j;
            }
    };
    classes_apart(ATTR_MAP_RAM_CELL, 6, true);
    classes_apart(ATTR_MAP_RAM_NAME, 6, false);
    classes_apart(ATTR_MAP_EEPROM_CLASS, 4, false);
    classes_apart(ATTR_MAP_EEPROM_NIBBLE, 4, false);
    for (int c = 0; c < 4; ++c) {
        // A class shows in the same colour in the upper half (background) and the lower half.
        const uint8_t nibble = colour(ATTR_MAP_EEPROM_NIBBLE + c) & 0x0F;
        const vpc::Rendition as_both =
            vpc::rendition_of(TerminalColours::EIGHT, uint8_t(nibble << 4 | nibble));
        EXPECT_EQ(as_both.foreground, as_both.background) << "class " << c;
    }
    // Text stays readable wherever its colours differ in 16.
    for (int role = 0; role < ATTRIBUTE_TABLE_SIZE; ++role) {
        if (role >= GLYPH_TOP_LEFT && role <= GLYPH_HORIZONTAL) continue;
        if (role >= GLYPH_MAP_RAM_CELL && role < ATTR_MAP_EEPROM_CLASS) continue;
        if (role >= GLYPH_MAP_EEPROM_SAMPLE) continue;
        const uint8_t attribute = colour(role);
        if ((attribute & 0x0F) == (attribute >> 4)) continue;
        if (role >= ATTR_MAP_EEPROM_NIBBLE) continue;  // a colour nibble, not a cell
        EXPECT_NE(eight(role).first, eight(role).second) << "role " << role;
    }
}

// A control sequence that moves the cursor: CSI, numbers, and one of the motions' final bytes.
bool has_cursor_motion(const std::string& out) {
    for (std::size_t at = out.find("\x1b["); at != std::string::npos;
         at = out.find("\x1b[", at + 1)) {
        std::size_t end = at + 2;
        while (end < out.size() &&
               (std::isdigit(static_cast<unsigned char>(out[end])) || out[end] == ';'))
            ++end;
        if (end < out.size() && std::strchr("HdGABCDf", out[end])) return true;
    }
    return false;
}

// A full paint: a run of any glyph goes as the glyph and the terminal's repeat, box-drawing
// glyphs too (but only ASCII ones for a terminal that repeats no other); each row follows the
// one before without a cursor motion (the terminal goes on at the next row by itself); two
// renditions in a row go as one sequence; the clear is the only reset.
TEST(TerminalOutput, AFullPaintRepeatsRunsAndGoesOnFromRowToRow) {
    std::vector<uint8_t> video(65536);
    for (int c = 0; c < 20; ++c) {
        video[size_t(2 * c)] = 0xDC;  // a half block, the editor's frame
        video[size_t(2 * c + 1)] = 0x1F;
        video[size_t(2 * (20 + c))] = c < 5 ? uint8_t('a' + c) : uint8_t('x');
        video[size_t(2 * (20 + c) + 1)] = 0x07;
    }
    for (const bool ascii_only : {false, true}) {
        SCOPED_TRACE(ascii_only ? "repeats ASCII only" : "repeats any glyph");
        TerminalPainter painter = painter_for("xterm-256color", true);
        painter.strings.rep_ascii_only = ascii_only;
        vpc::resize_painter(painter, 20, 2);
        std::string out;
        vpc::paint_terminal(painter, video.data(), 20, 2, out);
        const std::string half_block = "\xE2\x96\x84";
        std::size_t blocks = 0;
        for (std::size_t at = out.find(half_block); at != std::string::npos;
             at = out.find(half_block, at + 1))
            ++blocks;
        EXPECT_EQ(blocks, ascii_only ? 20u : 1u) << testing::PrintToString(out);
        if (!ascii_only) {
            EXPECT_NE(out.find("\x1b[97;44m" + half_block + "\x1b[19b"), std::string::npos)
                << testing::PrintToString(out);
        }
        EXPECT_NE(out.find("\x1b[37;40mabcdex\x1b[14b"), std::string::npos)
            << testing::PrintToString(out);
        const std::string clear = "\x1b(B\x1b[m\x1b[H\x1b[2J";
        ASSERT_EQ(out.rfind(clear, 0), 0u) << testing::PrintToString(out);
        EXPECT_FALSE(has_cursor_motion(out.substr(clear.size()))) << testing::PrintToString(out);
        Emulator e(20, 2, painter.strings.am, painter.strings.xenl);
        e.feed(out);
        EXPECT_EQ(difference(e, video.data(), 20, 2, painter), "");
    }
}

// An update leaves the terminal writing in its last attributes: the next one sends no reset and
// no attribute at all while it writes in the same one.
TEST(TerminalOutput, UpdatesKeepTheirAttributesForTheNext) {
    TerminalPainter painter = painter_for("xterm-256color", true);
    vpc::resize_painter(painter, 10, 2);
    std::vector<uint8_t> video(65536);
    for (int i = 0; i < 20; ++i) {
        video[size_t(2 * i)] = uint8_t('a' + i);
        video[size_t(2 * i + 1)] = 0x07;
    }
    std::string first, same_attribute, other_attribute;
    vpc::paint_terminal(painter, video.data(), 10, 2, first);
    video[2 * 13] = 'b';
    vpc::paint_terminal(painter, video.data(), 10, 2, same_attribute);
    video[2 * 4] = 'c';
    video[2 * 4 + 1] = 0x1E;
    vpc::paint_terminal(painter, video.data(), 10, 2, other_attribute);
    EXPECT_EQ(first.back(), 'a' + 19) << "no reset after the last cell";
    EXPECT_EQ(same_attribute.back(), 'b');
    EXPECT_EQ(same_attribute.find('m'), std::string::npos)
        << testing::PrintToString(same_attribute);
    EXPECT_NE(other_attribute.find("\x1b[93;44mc"), std::string::npos)
        << testing::PrintToString(other_attribute);
    EXPECT_EQ(other_attribute.find("\x1b(B"), std::string::npos);
}

// ft2edit's screen on the terminal after every one of 10,000 random keys, with now and then a
// resize of the terminal: the terminal shows exactly what video memory holds.
class EditorOnTerminal : public editor_test::EditorTest {};

const uint16_t KEYS[] = {
    KEY_LEFT,       KEY_RIGHT,       KEY_UP,
    KEY_DOWN,       KEY_HOME,        KEY_END,
    KEY_PGUP,       KEY_PGDN,        KEY_CTRL_PGUP,
    KEY_CTRL_PGDN,  KEY_CTRL_LEFT,   KEY_CTRL_RIGHT,
    KEY_SHIFT_LEFT, KEY_SHIFT_RIGHT, KEY_SHIFT_DOWN,
    KEY_SHIFT_END,  KEY_BKSP,        KEY_DEL,
    KEY_SHIFT_BKSP, KEY_CTRL_BKSP,   KEY_ENTER,
    KEY_TAB,        KEY_ALT_X,       KEY_ALT_C,
    KEY_ALT_V,      KEY_SHIFT_PGDN,  KEY_SHIFT_CTRL_LEFT,
};

TEST_F(EditorOnTerminal, TenThousandRandomKeysShowExactly) {
    std::string text;
    for (int i = 1; i <= 40; ++i)
        text += "LINE " + std::to_string(i) + " HIGH 1\tPAUSE 500 ' \xB3\xDB\n";
    const struct {
        TerminalCase terminal;
        int keys;
    } runs[] = {
        {TERMINALS[0], 10000}, {TERMINALS[1], 3000}, {TERMINALS[2], 3000}, {TERMINALS[5], 3000}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.terminal.term);
        start();
        editor_test::put_text(text);
        std::mt19937 rng(20261224);
        auto below = [&](int n) { return int(rng() % uint32_t(n)); };
        TerminalPainter painter = painter_for(run.terminal);
        vpc::resize_painter(painter, 80, 25);
        Emulator e = garbled_terminal(painter);
        int scrolled = 0;
        for (int k = 0; k < run.keys; ++k) {
            const int what = below(100);
            if (what == 0) {
                const int columns = 1 + below(120), rows = 1 + below(50);
                vpc::headless::push_resize(columns, rows);
                vpc::resize_painter(painter, columns, rows);
                e = garbled_terminal(painter);
            } else if (what < 35) {
                vpc::headless::push_keycode(uint8_t("ab1 _:\xE4"[below(8)]));
            } else {
                vpc::headless::push_keycode(KEYS[below(int(std::size(KEYS)))]);
            }
            ASSERT_EQ(editor_test::run_editor(), editor_test::RunEnd::WaitingForKey);
            const vpc::core::Machine& m = vpc::core::machine;
            const uint8_t* video = vpc::video_segment(screen.video_segment);
            std::string out;
            vpc::paint_terminal(painter, video, m.columns, m.rows, out);
            e.feed(out);
            ASSERT_EQ(difference(e, video, m.columns, m.rows, painter), "") << "key " << k;
            scrolled += e.scrolls;
            e.scrolls = 0;
        }
        // The text scrolled by the terminal's own means where that took fewer bytes.
        if (!painter.strings.csr.empty()) {
            EXPECT_GT(scrolled, 0);
        }
    }
}

// The DEBUG window through a long run of a program that prints a line at every statement, paused
// and resumed on the way, the terminal painted again and again as the lines arrive, and now and
// then resized: it shows exactly what video memory holds, the window's lines moved by the
// terminal's own scroll region where that takes fewer bytes.
TEST(DebugWindowOnTerminal, ALongRunShowsExactlyThroughResizes) {
    std::string output;
    std::mt19937 rng(4303);
    for (int i = 0; i < 600; ++i) {
        output += "n=" + std::to_string(i) + " sq=" + std::to_string(i * i % 65536);
        if (rng() % 20 == 0) output += "\t*";
        if (rng() % 50 == 0) output += "\x08\x08";
        output += '\r';
        if (rng() % 300 == 0) output += '\x01';  // HOME
    }
    // Paints the terminal every few bytes the DEBUG window receives, in front of COM1's UART.
    struct PaintingPort : vpc::PortDevice {
        TerminalPainter painter = painter_for(TERMINALS[5]);
        Emulator emulator = garbled_terminal(painter);
        std::mt19937 rng{7};
        int received = 0;
        int scrolled = 0;
        std::string difference_seen;
        uint8_t read(uint16_t offset) override {
            const uint8_t value = vpc::com_uarts[0].read(offset);
            if (offset == 0 && (vpc::com_uarts[0].lcr & 0x80) == 0 && ++received % 23 == 0) paint();
            return value;
        }
        void write(uint16_t offset, uint8_t value) override {
            vpc::com_uarts[0].write(offset, value);
        }
        void paint() {
            if (rng() % 40 == 0) {
                vpc::resize_painter(painter, 20 + int(rng() % 100), 5 + int(rng() % 40));
                emulator = garbled_terminal(painter);
            }
            const vpc::core::Machine& m = vpc::core::machine;
            const uint8_t* video = vpc::video_segment(screen.video_segment);
            std::string out;
            vpc::paint_terminal(painter, video, m.columns, m.rows, out);
            emulator.feed(out);
            scrolled += emulator.scrolls;
            emulator.scrolls = 0;
            if (difference_seen.empty()) {
                const std::string d = difference(emulator, video, m.columns, m.rows, painter);
                if (!d.empty()) difference_seen = d + " after " + std::to_string(received);
            }
        }
    };
    link_test::start_link();
    PaintingPort port;
    vpc::resize_painter(port.painter, 80, 25);
    port.emulator = garbled_terminal(port.painter);
    vpc::attach_port_device(vpc::COM_PORT_BASES[0], 8, &port);
    vpc::VirtualModule& module = vpc::attach_virtual_module(1, true);
    module.debug_output.assign(output.begin(), output.end());
    program_uses_debug = true;
    link_test::make_records(0);
    set_forced_port(1);
    download_image();
    // A key comes after a second of output: SPACE pauses and resumes the window while the run
    // goes on, then ESC ends it.
    for (int i = 0; i < 12; ++i)
        vpc::headless::push_keycode(KEY_SPACE);
    vpc::headless::push_keycode(KEY_ESC);
    debug_terminal();
    port.paint();
    EXPECT_EQ(port.difference_seen, "");
    EXPECT_GE(port.received, int(output.size()));
    EXPECT_GT(port.scrolled, 0);
}

}  // namespace
