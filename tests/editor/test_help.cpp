#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/help.h"
#include "tests/editor/editor_fixture.h"

using namespace editor_test;

namespace {

// The help page as a table: pieces of (window column, window row) with their runs of text.
// CONTINUE keeps the attribute the previous run ended with.
constexpr int CONTINUE = -1;
struct Run {
    int role;
    std::string text;
};
struct Piece {
    int column, row;
    std::vector<Run> runs;
};

const int K = ATTR_DIALOG_KEY, T = ATTR_DIALOG_TEXT;

const std::vector<Piece> HELP_PAGE = {
    {2, 0, {{T, "Cursor Keys   "}, {K, "Alt-X"}, {T, "  Cut Text \x09"}}},
    {16, 1, {{K, "Alt-C"}, {T, "  Copy Text \x09"}}},
    {5, 2, {{K, "^PgUp "}, {T, "\x09    "}, {K, "Alt-V"}, {T, "  Paste Text"}}},
    {1, 3, {{K, "PgUp  \x18  ^\x1A    "}, {T, "\x09 Mark using "}, {K, "Shift"}}},
    {1, 4, {{CONTINUE, "Home \x1B \x1A End"}}},
    {3, 5, {{CONTINUE, "^\x1B  \x19  PgDn  Alt-F"}, {T, "  Find Text \x07"}}},
    {5, 6, {{K, "^PgDn      Alt-N"}, {T, "  Find Next \x07"}}},
    {16, 7, {{CONTINUE, "\x07 Alt-V Replaces"}}},
    {2, 8, {{CONTINUE, "Delete Keys"}}},
    {16, 9, {{K, "Alt-R"}, {T, "  Run Program"}}},
    {1, 10, {{K, "BkSp"}, {T, "  X<>      "}, {K, "Alt-M"}, {T, "  Map Program"}}},
    {2, 11, {{K, "Del"}, {T, "  <X>      "}, {K, "Alt-I"}, {T, "  Identify"}}},
    {0,
     12,
     {{K,
       "\x1E"
       "BkSp"},
      {T, "  X..X<>   "},
      {K, "Alt-L"},
      {T, "  Load File"}}},
    {1,
     13,
     {{K,
       "\x1E"
       "Del"},
      {T, "  <X>..X   "},
      {K, "Alt-S"},
      {T, "  Save File"}}},
    {0,
     14,
     {{K, "^BkSp"}, {T, "  X.<>.X   "}, {K, "Alt-Q"}, {T, "  Quit ("}, {K, "ESC"}, {T, ")"}}},
    {0, 16, {{K, "Hit any key"}}},  // hit_any_key on the key line
    {30, 16, {{ATTR_DIALOG_TITLE, "Help"}}},
};

constexpr int WIDTH = 34, HEIGHT = 17;

// The window's text area (width columns by height rows) as the page should leave it.
struct Grid {
    std::vector<std::string> chars, attrs;
};

Grid expected_page() {
    Grid g;
    char fill = char(attribute_of(ATTR_WINDOW_FILL));
    for (int r = 0; r < HEIGHT; ++r) {
        g.chars.push_back(std::string(WIDTH, r == HEIGHT - 2 ? '\xC4' : ' '));
        g.attrs.push_back(std::string(WIDTH, fill));
    }
    char attr = 0;
    for (const Piece& piece : HELP_PAGE) {
        int c = piece.column;
        for (const Run& run : piece.runs) {
            if (run.role != CONTINUE) attr = char(attribute_of(uint8_t(run.role)));
            for (char ch : run.text) {
                g.chars[size_t(piece.row)][size_t(c)] = ch;
                g.attrs[size_t(piece.row)][size_t(c)] = attr;
                ++c;
            }
        }
    }
    return g;
}

class HelpTest : public EditorTest {};

TEST_F(HelpTest, PageComparedCellByCellInBothVariants) {
    for (bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "monochrome" : "colour");
        start();
        if (mono) use_mono_attributes();
        push_keys({KEY_F1});
        EXPECT_EQ(run_editor(), RunEnd::WaitingForKey);  // in "Hit any key"
        // Width 34, height 17 on 80 x 25: frame rows 4 to 22, columns 21 to 58.
        EXPECT_EQ(screen.window_column, 23);
        EXPECT_EQ(screen.window_row, 5);
        EXPECT_EQ(char_cell(21, 4), attribute_of(GLYPH_TOP_LEFT));
        EXPECT_EQ(char_cell(58, 22), attribute_of(GLYPH_BOTTOM_RIGHT));
        EXPECT_EQ(attribute_cell(58, 22), attribute_of(ATTR_WINDOW_FRAME));
        Grid g = expected_page();
        for (int r = 0; r < HEIGHT; ++r) {
            // One blank column of fill on each side of the text area.
            EXPECT_EQ(screen_row(5 + r, 22, 1), r == HEIGHT - 2 ? "\xC4" : " ") << r;
            EXPECT_EQ(screen_row(5 + r, 23, WIDTH), g.chars[size_t(r)]) << "row " << r;
            std::string attrs;
            for (int c = 0; c < WIDTH; ++c)
                attrs += char(attribute_cell(23 + c, 5 + r));
            EXPECT_EQ(attrs, g.attrs[size_t(r)]) << "row " << r;
        }
    }
}

TEST_F(HelpTest, AltHOpensTheSameWindow) {
    push_keys({KEY_ALT_H});
    run_editor();
    EXPECT_EQ(screen_row(5 + 16, 23 + 30, 4), "Help");
    EXPECT_EQ(screen_row(5 + 0, 23 + 2, 11), "Cursor Keys");
}

TEST_F(HelpTest, KeysTypedBeforeTheWindowDoNotCloseIt) {
    put_text("ab|c");
    push_keys({KEY_F1, 'x', KEY_ESC});
    vpc::headless::deliver_keys();
    // The keys typed ahead are thrown away: the run ends waiting inside the window.
    EXPECT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(screen_row(5 + 16, 23, 11), "Hit any key");
    EXPECT_EQ(state_text(), "ab|c");
    EXPECT_EQ(vpc::headless::keys_left(), 0u);
}

TEST_F(HelpTest, TheKeyThatClosesTheWindowDoesNothingElse) {
    for (uint16_t key : {KEY_ESC, KEY_F1, uint16_t('q'), KEY_ENTER, KEY_ALT_Q}) {
        put_text("ab|c");
        push_keys({KEY_F1, key});
        EXPECT_EQ(run_editor(), RunEnd::WaitingForKey) << std::hex << key;
        EXPECT_EQ(state_text(), "ab|c") << std::hex << key;
        EXPECT_FALSE(editor_state.modified);
        // The editor screen is back: no "Hit any key" on the window's key line.
        EXPECT_NE(screen_row(5 + 16, 23, 11), "Hit any key") << std::hex << key;
    }
}

TEST_F(HelpTest, SelectionShownBeforeIsShownAfter) {
    put_text("ab|cdef");
    push_keys({KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, KEY_F1, KEY_ESC});
    run_editor();
    EXPECT_EQ(state_text(), "ab^cd|ef");
    EXPECT_EQ(attribute_cell(2 + 2, 3), attribute_of(ATTR_EDIT_SELECTION));

    // Still active after the window: the key after it replaces the selection.
    put_text("ab|cdef");
    push_keys({KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, KEY_F1, KEY_ESC, 'X'});
    run_editor();
    EXPECT_EQ(state_text(), "abX|ef");
}

TEST_F(HelpTest, ActiveSelectionOutlivesTheWindow) {
    put_text("ab|cd");
    editor_state.mark = 4;
    editor_state.selection_age = 1;  // active during this pass
    EXPECT_THROW(show_help(), vpc::headless::KeyboardExhausted);
    EXPECT_EQ(editor_state.selection_age, 2);  // still active in the next pass
    EXPECT_TRUE(force_redraw);
    EXPECT_EQ(state_text(), "ab|cd^");
    EXPECT_FALSE(editor_state.modified);
}

}  // namespace
