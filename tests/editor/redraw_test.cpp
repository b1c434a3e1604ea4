#include <gtest/gtest.h>

#include <string>

#include "editor_fixture.h"

namespace {

using namespace editor_test;

class Redraw : public EditorTest {
  protected:
    uint8_t cursor_attr() { return attribute_of(ATTR_EDIT_CURSOR); }
    uint8_t text_attr() { return attribute_of(ATTR_EDIT_TEXT); }
    uint8_t selection_attr() { return attribute_of(ATTR_EDIT_SELECTION); }
    // The left and right mark columns of text row r.
    uint8_t left_mark(int r) { return char_cell(1, r + 3); }
    // Text fills screen columns 2 to TEXT_WIDTH + 1, so this is the first column after it: 78 on
    // an 80-column screen.
    uint8_t right_mark(int r) { return char_cell(TEXT_WIDTH + 2, r + 3); }
    // Every cell of the text area drawn in attribute a, as (column, row) pairs.
    std::vector<std::pair<int, int>> cells_in(uint8_t a) {
        // Filled row by row, left to right; expected lists are compared in order and must be
        // written the same way.
        std::vector<std::pair<int, int>> found;
        for (int r = 0; r < TEXT_HEIGHT; ++r) {
            for (int c = 0; c < TEXT_WIDTH; ++c) {
                if (text_attribute(c, r) == a) found.push_back({c, r});
            }
        }
        return found;
    }
    // n lines "L0".."L(n-1)" joined by line ends.
    static std::string numbered_lines(int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += (i ? "\nL" : "L") + std::to_string(i);
        return s;
    }
    // Lines count from 0. The walk runs over the buffer as it is now, so an offset taken before an
    // edit may no longer be a line start.
    uint16_t start_of_line(int n) {
        uint16_t p = 0;
        for (int i = 0; i < n; ++i)
            p = next_line_start(p);
        return p;
    }
};

TEST_F(Redraw, FrameAndTitleBar) {
    put_text("|");
    redraw_editor();
    EXPECT_EQ(TEXT_WIDTH, 76);
    EXPECT_EQ(TEXT_HEIGHT, 21);
    // 8 + 55 + 15 characters fill the 78 columns between the two sides.
    EXPECT_EQ(screen_row(1, 1, 78), " F1 Help" + std::string(55, ' ') + "Ferrotinker II ");
    EXPECT_EQ(attribute_cell(2, 1), attribute_of(ATTR_DIALOG_KEY));
    EXPECT_EQ(attribute_cell(78, 1), attribute_of(ATTR_DIALOG_TITLE));
    EXPECT_EQ(attribute_cell(40, 0), attribute_of(ATTR_SCREEN_TOP));
    EXPECT_EQ(attribute_cell(40, 2), attribute_of(ATTR_SCREEN_RULE));
    EXPECT_EQ(attribute_cell(40, 24), attribute_of(ATTR_SCREEN_BOTTOM));
    EXPECT_EQ(attribute_cell(0, 10), attribute_of(ATTR_SCREEN_SIDE));
    EXPECT_EQ(char_cell(40, 0), attribute_of(GLYPH_HORIZONTAL));
}

TEST_F(Redraw, MonochromeFrameUsesBoxCharacters) {
    use_mono_attributes();
    put_text("|");
    redraw_editor();
    // Code page 437 box characters: four corners, the vertical side 0xB3, and the tees 0xC3 and
    // 0xB4 where the rule on row 2 meets the sides.
    EXPECT_EQ(char_cell(0, 0), 0xDA);
    EXPECT_EQ(char_cell(79, 0), 0xBF);
    EXPECT_EQ(char_cell(0, 2), 0xC3);
    EXPECT_EQ(char_cell(79, 2), 0xB4);
    EXPECT_EQ(char_cell(0, 5), 0xB3);
    EXPECT_EQ(char_cell(0, 24), 0xC0);
    EXPECT_EQ(char_cell(79, 24), 0xD9);
}

TEST_F(Redraw, EmptyTextShowsOneCursorCell) {
    put_text("|");
    redraw_editor();
    EXPECT_EQ(cells_in(cursor_attr()), (std::vector<std::pair<int, int>>{{0, 0}}));
    for (int r = 0; r < TEXT_HEIGHT; ++r)
        EXPECT_EQ(text_row(r), std::string(76, ' '));
}

TEST_F(Redraw, CursorAtLineEndIsTheBlankAfterIt) {
    put_text("abc|\nde");
    redraw_editor();
    EXPECT_EQ(text_row(0).substr(0, 4), "abc ");
    EXPECT_EQ(text_row(1).substr(0, 3), "de ");
    EXPECT_EQ(cells_in(cursor_attr()), (std::vector<std::pair<int, int>>{{3, 0}}));
}

TEST_F(Redraw, LongLineScrollsAndShowsArrows) {
    std::string line(100, 'x');
    line[99] = 'E';
    put_text(line + "|\n\nshort");
    redraw_editor();
    // Column 100 must be the last text column: hscroll = 100 - 76 + 1.
    EXPECT_EQ(editor_state.hscroll, 25);
    EXPECT_EQ(text_attribute(75, 0), cursor_attr());
    // 'E' is at column 99, and 99 - 25 = 74, just left of the cursor cell.
    EXPECT_EQ(char_cell(2 + 74, 3), 'E');
    // hscroll applies to all rows, so even lines that end left of column 25 get the arrow; "short"
    // has scrolled out entirely and leaves its row blank.
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(left_mark(r), 0x1B) << r;  // the empty line too
    EXPECT_EQ(left_mark(3), ' ');            // no line there
    EXPECT_EQ(text_row(2), std::string(76, ' '));

    // Back at column 0 the view snaps back at once.
    editor_state.cursor = 0;
    redraw_editor();
    EXPECT_EQ(editor_state.hscroll, 0);
    EXPECT_EQ(left_mark(0), ' ');
    EXPECT_EQ(right_mark(0), 0x1A);
    EXPECT_EQ(right_mark(2), ' ');
}

TEST_F(Redraw, LineExactlyAsWideAsTheAreaShowsTheRightArrow) {
    put_text("|" + std::string(76, 'a') + "\n" + std::string(75, 'b'));
    redraw_editor();
    EXPECT_EQ(right_mark(0), 0x1A);  // its NUL cell lies beyond the edge
    // 75 characters take columns 0 to 74 and leave column 75 for the line end, so nothing is cut
    // off.
    EXPECT_EQ(right_mark(1), ' ');
}

TEST_F(Redraw, TabUnderTheCursorMarksOnlyItsFirstCell) {
    put_text("|\tx");
    redraw_editor();
    // The tab reaches to column 8, where the x stands; its other seven cells must keep the text
    // attribute.
    EXPECT_EQ(text_row(0).substr(0, 10), "        x ");
    EXPECT_EQ(cells_in(cursor_attr()), (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST_F(Redraw, SelectionAcrossRowsIncludesLineEndsAndHidesTheCursor) {
    put_text("L0\nL1\nabcd\nefgh\nijkl\nL5");
    // The lines before row 2 take 6 bytes, so the mark is at offset 8 and the cursor at 18. The
    // ten bytes between them give ten cells: column 4 of rows 2 and 3 is the line end, and the
    // cell at the cursor itself is not selected.
    editor_state.mark = uint16_t(start_of_line(2) + 2);
    editor_state.cursor = uint16_t(start_of_line(4) + 2);
    editor_state.selection_age = 1;
    redraw_editor();
    auto selected = cells_in(selection_attr());
    std::vector<std::pair<int, int>> expected = {{2, 2}, {3, 2}, {4, 2}, {0, 3}, {1, 3},
                                                 {2, 3}, {3, 3}, {4, 3}, {0, 4}, {1, 4}};
    EXPECT_EQ(selected, expected);
    EXPECT_TRUE(cells_in(cursor_attr()).empty());
}

TEST_F(Redraw, EmptySelectionIsDropped) {
    put_text("ab|c");
    // Mark and cursor at the same offset select nothing, so the redraw must end the selection and
    // show the cursor again.
    editor_state.mark = editor_state.cursor;
    editor_state.selection_age = 1;
    redraw_editor();
    EXPECT_EQ(editor_state.selection_age, 0);
    EXPECT_EQ(cells_in(cursor_attr()).size(), 1u);
}

TEST_F(Redraw, CursorBelowTheViewBecomesTheBottomRow) {
    put_text(numbered_lines(100));
    editor_state.cursor = start_of_line(50);
    redraw_editor();
    EXPECT_EQ(editor_state.top, start_of_line(30));
    EXPECT_EQ(text_row(20).substr(0, 4), "L50 ");
    // A cursor above the view makes its line the top row.
    editor_state.cursor = uint16_t(start_of_line(10) + 1);
    redraw_editor();
    EXPECT_EQ(editor_state.top, start_of_line(10));
    // Inside the view nothing moves.
    editor_state.cursor = start_of_line(25);
    redraw_editor();
    EXPECT_EQ(editor_state.top, start_of_line(10));
}

TEST_F(Redraw, LastLineIsPulledDownToTheBottomRow) {
    put_text(numbered_lines(30));
    editor_state.cursor = text_buffer.length;
    redraw_editor();
    // The last line is 29, and 29 - 20 = 9 puts it on the bottom row.
    EXPECT_EQ(editor_state.top, start_of_line(9));
    // Deleting the last line scrolls the view back by one line.
    uint16_t last = start_of_line(29);
    while (text_buffer.length > last - 1)
        delete_char(uint16_t(last - 1));
    editor_state.cursor = text_buffer.length;
    redraw_editor();
    EXPECT_EQ(editor_state.top, start_of_line(8));
    EXPECT_EQ(text_row(20).substr(0, 4), "L28 ");
    // A text shorter than the area always starts at the top.
    put_text("a\nb|");
    // Offset 2 is the start of "b", a valid top with the cursor already in view, so only the rule
    // against blank rows below a scrolled text can bring it back to 0.
    editor_state.top = 2;
    redraw_editor();
    EXPECT_EQ(editor_state.top, 0);
}

TEST_F(Redraw, RecentreAfterFind) {
    struct Case {
        int line;
        int expected_top_line;
    };
    // 200 lines: line 100 comes to row 10; line 195 lies in the last 21 lines, which are
    // pulled down so the last line is on the bottom row.
    for (Case c : {Case{100, 90}, Case{195, 179}, Case{3, 0}}) {
        put_text(numbered_lines(200));
        // A leftover scroll that would hide the cursor at column 1; recentring must clear it.
        editor_state.hscroll = 5;
        editor_state.cursor = uint16_t(start_of_line(c.line) + 1);
        editor_state.recentre = true;
        redraw_editor();
        EXPECT_FALSE(editor_state.recentre);
        EXPECT_EQ(editor_state.hscroll, 0);
        EXPECT_EQ(editor_state.top, start_of_line(c.expected_top_line)) << c.line;
    }
}

// Marked lines (breakpoints) show their mark on their own rows wherever the view starts, not on
// the rows below the last line, and give way to the arrow of a row scrolled sideways.
TEST_F(Redraw, MarkedLinesShowTheirMarkInTheLeftColumn) {
    put_text(numbered_lines(100));
    line_marks = {{2, 45, 51, 80}, 4};
    editor_state.cursor = start_of_line(50);  // rows show lines 31 to 51 (L30 .. L50)
    redraw_editor();
    for (int r = 0; r < TEXT_HEIGHT; ++r) {
        bool marked = r == 14 || r == 20;  // lines 45 and 51
        EXPECT_EQ(left_mark(r), marked ? LINE_MARK_GLYPH : ' ') << r;
    }
    EXPECT_EQ(attribute_cell(1, 3 + 14), attribute_of(ATTR_DEBUG_MARK));

    put_text("A\n|B" + std::string(90, 'b') + "\nC");
    line_marks = {{1, 2, 3, 4}, 4};
    redraw_editor();
    EXPECT_EQ(left_mark(0), LINE_MARK_GLYPH);
    EXPECT_EQ(left_mark(1), LINE_MARK_GLYPH);
    EXPECT_EQ(left_mark(2), LINE_MARK_GLYPH);
    EXPECT_EQ(left_mark(3), ' ');                            // no line 4
    editor_state.cursor = uint16_t(text_buffer.length - 3);  // the end of line 2: scrolled
    redraw_editor();
    EXPECT_EQ(left_mark(1), 0x1B);
}

TEST_F(Redraw, SmallScreenSizesTheTextArea) {
    start(40, 10);
    put_text("0123456789012345678901234567890123456789|");
    redraw_editor();
    // Frame, title bar and mark columns take four columns and four rows, as on the 80 by 25
    // screen. The cursor at column 40 then needs hscroll 40 - 36 + 1 = 5.
    EXPECT_EQ(TEXT_WIDTH, 36);
    EXPECT_EQ(TEXT_HEIGHT, 6);
    EXPECT_EQ(screen_row(1, 1, 38), " F1 Help" + std::string(15, ' ') + "Ferrotinker II ");
    EXPECT_EQ(editor_state.hscroll, 5);
    EXPECT_EQ(text_attribute(35, 0), cursor_attr());
}

}  // namespace
