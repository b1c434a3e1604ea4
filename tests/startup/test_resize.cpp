// The whole ft2edit on the headless host while its terminal is resized: at its next safe point it
// lays itself out for the new size (frame, title bar, text area, the view keeping the cursor on
// screen), windows opened afterwards are placed for it, and no size or storm of sizes breaks it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "editor/editor_loop.h"
#include "editor/files.h"
#include "editor/redraw.h"
#include "editor/text_buffer.h"
#include "link/debug_terminal.h"
#include "machine/headless.h"
#include "module/virtual_module.h"
#include "screen/screen.h"
#include "startup/command_tables.h"
#include "startup/startup.h"
#include "tests/ft2edit_reset.h"
#include "tests/screen/video_cells.h"

namespace headless = vpc::headless;
using test_screen::cell;
using test_screen::chars_at;

namespace {

constexpr uint8_t CURSOR_CELL = 0x31;  // ATTR_EDIT_CURSOR, colour
constexpr uint8_t HALF_BLOCK = 0xDC;

// 40 lines "L01" to "L40", the last without a line end.
std::string forty_lines() {
    std::string s;
    for (int i = 1; i <= 40; ++i) {
        s += "L" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        if (i < 40) s += "\r\n";
    }
    return s;
}

class Resize : public testing::Test {
  protected:
    // ft2edit started on PROG.FT2 holding `source` at columns x rows; `tail` after the name; the
    // virtual module on COM1 when `module_output` is given, sending it as DEBUG output.
    void start(const std::string& source, int columns = 80, int rows = 25,
               const std::string& tail = "", const char* module_output = nullptr) {
        headless::Options options;
        options.columns = columns;
        options.rows = rows;
        options.command_tail = "PROG" + tail;
        options.dos_names_only = true;
        headless::reset(options);
        reset_ft2edit_subsystems();
        std::ofstream(headless::directory() + "/PROG.FT2", std::ios::binary) << source;
        if (module_output) {
            const std::string output = module_output;
            vpc::attach_virtual_module(1, false).debug_output.assign(output.begin(), output.end());
        }
        run([] {
            start_ft2edit();
            set_text_area_size();
            editor_state.cursor = 0;
            editor_loop(GLOBAL_KEYS, EDIT_KEYS);
        });
    }
    static void keys(std::initializer_list<uint16_t> codes) {
        for (uint16_t code : codes)
            headless::push_keycode(code);
    }
    static void run() {
        run([] { editor_loop(GLOBAL_KEYS, EDIT_KEYS); });
    }
    template <typename Body>
    static void run(Body body) {
        try {
            body();
        } catch (const headless::KeyboardExhausted&) {
            return;
        }
        ADD_FAILURE() << "the editor ended";
    }

    // The layout for columns x rows: the frame's corners and edges, the title bar ending in
    // column columns - 2, the text area of (columns - 4) x (rows - 4); the cursor cell on text
    // row `cursor_row`, column 0, on the line `cursor_line`.
    static void expect_layout(int columns, int rows, int cursor_row, const std::string& line) {
        SCOPED_TRACE(testing::Message() << columns << "x" << rows);
        EXPECT_EQ(screen.columns, columns);
        EXPECT_EQ(screen.rows, rows);
        EXPECT_EQ(TEXT_WIDTH, columns - 4);
        EXPECT_EQ(TEXT_HEIGHT, rows - 4);
        EXPECT_EQ(cell(columns - 2, 0).ch, HALF_BLOCK);
        EXPECT_EQ(cell(columns - 2, 0).attr, 0x07);  // ATTR_SCREEN_TOP
        EXPECT_EQ(cell(1, rows - 1).ch, HALF_BLOCK);
        EXPECT_EQ(cell(1, rows - 1).attr, 0x10);  // ATTR_SCREEN_BOTTOM
        EXPECT_EQ(chars_at(columns - 16, 1, 15), "Ferrotinker II ");
        EXPECT_EQ(chars_at(2, 3 + cursor_row, 3), line);
        EXPECT_EQ(cell(2, 3 + cursor_row).attr, CURSOR_CELL);
    }
};

// The cursor on line 30: each size keeps the top row unless the cursor would leave the view, and
// a view taller than the rest of the text pulls the text down to its bottom row.
TEST_F(Resize, GrowAndShrinkKeepTheCursorInView) {
    start(forty_lines());
    keys({KEY_CTRL_PGUP});
    for (int i = 0; i < 29; ++i)
        keys({KEY_DOWN});
    run();
    expect_layout(80, 25, 20, "L30");  // top line 10: the cursor's line is the bottom row

    const struct {
        int columns, rows, cursor_row;
    } sizes[] = {
        {40, 12, 7},    // 8 text rows: top line 23
        {120, 40, 25},  // 36 text rows: the whole rest fits, top line 5
        {80, 25, 20},   // 21 text rows from line 5 would end at line 25: top line 10
        {80, 50, 29},   // 46 text rows: all 40 lines, top line 1
    };
    for (const auto& size : sizes) {
        headless::push_resize(size.columns, size.rows);
        run();
        expect_layout(size.columns, size.rows, size.cursor_row, "L30");
    }
}

// A line longer than the screen: the view starts again at the left edge when the screen grows
// wide enough for the cursor's column.
TEST_F(Resize, WideningShowsTheLineFromItsStartAgain) {
    start(std::string(100, 'a') + "Z\r\nnext");
    keys({KEY_END});
    run();
    EXPECT_EQ(editor_state.hscroll, 101 - 76 + 1);
    headless::push_resize(120, 25);
    run();
    EXPECT_EQ(editor_state.hscroll, 0);
    EXPECT_EQ(cell(2 + 100, 3).ch, 'Z');
    EXPECT_EQ(cell(2 + 101, 3).attr, CURSOR_CELL);
}

// Sizes as the terminal reports them and as the program then sees them: clamped to 255 columns
// and 32768 cells, a single row reads as 25 rows (a last-row byte of 0), 0 x 0 as one cell.
TEST_F(Resize, AnySizeIsFollowedWithoutHarm) {
    start(forty_lines());
    const struct {
        int columns, rows, seen_columns, seen_rows;
    } sizes[] = {
        {1, 1, 1, 25},     {0, 0, 1, 25},    {2, 3, 2, 3},
        {4, 4, 4, 4},      {5, 5, 5, 5},     {300, 300, 255, 128},
        {255, 1, 255, 25}, {1, 300, 1, 255}, {200, 200, 200, 163},
    };
    for (const auto& size : sizes) {
        headless::push_resize(size.columns, size.rows);
        keys({KEY_DOWN, 'x', KEY_BKSP, KEY_PGDN, KEY_ENTER, KEY_BKSP});
        run();
        EXPECT_EQ(screen.columns, size.seen_columns) << size.columns << "x" << size.rows;
        EXPECT_EQ(screen.rows, size.seen_rows) << size.columns << "x" << size.rows;
        EXPECT_EQ(headless::keys_left(), 0u);
    }
    keys({KEY_CTRL_PGUP});
    headless::push_resize(80, 25);
    run();
    expect_layout(80, 25, 0, "L01");
}

// Fifty sizes in a row, faster than the editor draws: it ends laid out for the last one.
TEST_F(Resize, FiftyResizesInARowEndInTheLastSize) {
    start(forty_lines());
    keys({KEY_CTRL_PGDN});
    run();
    for (int i = 0; i < 50; ++i) {
        headless::push_resize(1 + (i * 37) % 200, 1 + (i * 11) % 60);
        if (i % 10 == 9) keys({KEY_UP});
    }
    // At the start of the last line, whatever the view was: 26 text rows from line 15 on.
    keys({KEY_CTRL_PGDN, KEY_HOME});
    headless::push_resize(100, 30);
    run();
    expect_layout(100, 30, 25, "L40");
}

// A window open while the terminal is resized stays as it was drawn until it ends; then the
// editor lays itself out, and the next window is centred on the new screen.
TEST_F(Resize, WindowsFollowWhenTheyEndAndAreCentredAfterwards) {
    start("X VAR BYTE\r\nDEBUG DEC X, CR\r\nEND\r\n");
    keys({KEY_ALT_M});
    headless::push_resize(100, 40);
    run();
    EXPECT_EQ(screen.columns, 80) << "the map was drawn for 80 columns";
    EXPECT_EQ(screen.window_column, 5);
    // The scripted run ends inside the map; entering the loop again is where the map would end.
    run();
    expect_layout(100, 40, 0, "X V");
    keys({KEY_ALT_M});
    run();
    EXPECT_EQ(screen.window_column, (100 - 70) / 2);
    EXPECT_EQ(screen.window_row, (40 - 19) / 2 + 1);
    EXPECT_EQ(chars_at(screen.window_column, screen.window_row + 18, 10), "SPACE Next");
}

// The DEBUG window's rows are the screen's rows minus 10, for the screen as it is now.
TEST_F(Resize, DebugWindowRowsFollowTheScreen) {
    start("DEBUG \"hi\", CR\r\nEND\r\n", 80, 25, " /1", "hi\r");
    headless::push_resize(90, 30);
    keys({KEY_ALT_R});
    run();
    EXPECT_EQ(debug_screen.visible_rows, 20);
    EXPECT_EQ(screen.window_column, (90 - 32) / 2);
    EXPECT_EQ(screen.window_row, (30 - 22) / 2 + 1);
    EXPECT_EQ(chars_at(screen.window_column, screen.window_row, 2), "hi");
}

}  // namespace
