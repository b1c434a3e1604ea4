/*
 * Calls the text buffer's functions directly, without running the editor, and checks positions,
 * columns, words and selection ranges. Positions count characters of the text and don't depend on
 * where the gap lies, which several tests prove by moving it. The functions work on the globals
 * text_buffer and editor_state, and there is no fixture to reset them. Each test therefore begins
 * with set_text and then sets the editor_state fields it needs.
 */
#include "editor/text_buffer.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/case_tables.h"

namespace {

// Puts a text into the buffer with the gap at `gap_at`, so that every operation is also seen
// with characters on both sides of the gap. '\n' in the text stands for the line end (00h).
void set_text(const std::string& text, uint16_t gap_at = 0) {
    reset_text_buffer();
    // Which bytes count as letters depends on these tables. Building them here keeps a code page
    // chosen by another test from carrying over.
    build_case_tables_for(case_pairs_for_code_page(437));
    uint16_t p = 0;
    // insert_char returns the position behind the new character, so feeding it back in appends the
    // text in order.
    for (char c : text)
        p = insert_char(p, c == '\n' ? 0 : uint8_t(c));
    move_gap(gap_at);
    // The inserts above have set the flag, so it is cleared for tests that look at it.
    editor_state.modified = false;
}

// Reads through char_at, so the result is the text as callers see it, wherever the gap is. A line
// end, stored as 0, comes back as '\n'.
std::string text() {
    std::string s;
    for (uint16_t p = 0; p < text_buffer.length; ++p) {
        uint8_t c = char_at(p);
        s += c == 0 ? '\n' : char(c);
    }
    return s;
}

TEST(TextBuffer, EmptyTextIsOneEmptyLine) {
    set_text("");
    EXPECT_EQ(line_start(0), 0);
    EXPECT_EQ(line_end(0), 0);
    // At either edge of the text the line functions return the current line's own start, not a
    // special value.
    EXPECT_EQ(prev_line_start(0), 0);
    EXPECT_EQ(next_line_start(0), 0);
}

TEST(TextBuffer, LineOperationsWhereverTheGapIs) {
    // "AB\nCD\n\nEF": lines start at 0, 3, 6 and 7.
    struct Case {
        // A line end belongs to the line it closes, so position 2 still gives start 0 and end 2.
        // The empty line at 6 starts and ends there. The first line is its own predecessor and the
        // last its own successor: from 9, next is 7.
        uint16_t p, start, end, prev, next;
    };
    const Case cases[] = {
        {0, 0, 2, 0, 3}, {2, 0, 2, 0, 3}, {3, 3, 5, 0, 6}, {5, 3, 5, 0, 6},
        {6, 6, 6, 3, 7}, {7, 7, 9, 6, 7}, {9, 7, 9, 6, 7},
    };
    // Runs from before the first character to behind the last, 9 being the length of the text.
    for (uint16_t gap = 0; gap <= 9; ++gap) {
        set_text("AB\nCD\n\nEF", gap);
        for (const Case& c : cases) {
            SCOPED_TRACE("gap " + std::to_string(gap) + " p " + std::to_string(c.p));
            EXPECT_EQ(line_start(c.p), c.start);
            EXPECT_EQ(line_end(c.p), c.end);
            EXPECT_EQ(prev_line_start(c.p), c.prev);
            EXPECT_EQ(next_line_start(c.p), c.next);
        }
    }
}

TEST(TextBuffer, TextEndingWithLineEndHasEmptyLastLine) {
    set_text("AB\n");
    // The position behind the final line end equals the length and is a valid line start; from
    // there the next line start is the same place.
    EXPECT_EQ(next_line_start(0), 3);
    EXPECT_EQ(text_buffer.length, 3);
    EXPECT_EQ(next_line_start(3), 3);
}

TEST(TextBuffer, MoveGapKeepsTheText) {
    const std::string original = "one\ntwo\nthree";
    set_text(original);
    // The moves go both ways, over long and short distances, and touch both ends: 13 is the length
    // of the text.
    for (uint16_t gap : {13, 0, 7, 3, 12, 1, 13, 5}) {
        move_gap(gap);
        EXPECT_EQ(text_buffer.gap, gap);
        EXPECT_EQ(text(), original);
    }
}

TEST(TextBuffer, InsertThenDeleteRestoresTextButSetsModified) {
    set_text("hello", 2);
    // The gap is at 2 and the insert at 4, so the gap has to travel first.
    EXPECT_EQ(insert_char(4, 'X'), 5);
    EXPECT_EQ(text(), "hellXo");
    EXPECT_TRUE(editor_state.modified);
    // Cleared so that the deletion must set the flag itself. It then stays set although the text
    // is "hello" again, since the flag doesn't compare contents.
    editor_state.modified = false;
    delete_char(4);
    EXPECT_EQ(text(), "hello");
    EXPECT_TRUE(editor_state.modified);
}

TEST(TextBuffer, FillsToCapacity) {
    set_text("");
    for (uint32_t i = 0; i < TEXT_CAPACITY; ++i) {
        // Insert alternately at both ends, so the gap travels through the whole area.
        uint16_t p = (i % 2) ? uint16_t(0) : text_buffer.length;
        insert_char(p, uint8_t('a' + i % 26));
    }
    EXPECT_EQ(text_buffer.length, TEXT_CAPACITY);
    // Last inserted (i = 65534, even) went to the end; i = 65533 (odd) to the front.
    EXPECT_EQ(char_at(0), uint8_t('a' + 65533 % 26));
    EXPECT_EQ(char_at(uint16_t(TEXT_CAPACITY - 1)), uint8_t('a' + 65534 % 26));
    // Reads both ends again with the whole text behind the gap. The expected letters are 'n' in
    // front (65533 % 26 = 13) and 'o' at the end (14).
    move_gap(0);
    EXPECT_EQ(char_at(0), uint8_t('a' + 65533 % 26));
    EXPECT_EQ(char_at(uint16_t(TEXT_CAPACITY - 1)), uint8_t('a' + 65534 % 26));
}

TEST(TextBuffer, DisplayColumnWithTabs) {
    struct Case {
        std::string text;
        // A Tab runs to the next multiple of 8, even from a column that is one already: after
        // "abcdefgh" it goes from 8 to 16. Columns count from the start of the line, so in
        // "ab\ncd\te" the 'e' is at 8.
        uint16_t p, column;
    };
    const Case cases[] = {
        {"\tx", 1, 8},          {"\tx", 2, 9},       {"abc\tx", 4, 8},
        {"abcdefgh\tx", 9, 16}, {"ab\ncd\te", 6, 8}, {"", 0, 0},
    };
    for (const Case& c : cases) {
        // The gap may not lie beyond the text, so the empty text gets 0.
        set_text(c.text, 1 < c.text.size() ? 1 : 0);
        EXPECT_EQ(display_column(c.p), c.column) << c.text;
    }
}

TEST(TextBuffer, MoveToGoalColumn) {
    struct Case {
        std::string line;
        uint16_t goal, expected;
    };
    const Case cases[] = {
        {"abc\tdef", 5, 3},                          // the Tab spans columns 3 to 7: land on it
        {"ab", 5, 2},                                // shorter line: its end
        {"abcdefg", 5, 5},                           // exact
        {"abc\tdef", 8, 4},                          // just after the Tab
        {"abcdefgh\tx", 8, 8}, {"ab\ncdefg", 5, 2},  // stops at the line end
        {"abc", 0, 0},
    };
    for (const Case& c : cases) {
        set_text(c.line);
        editor_state.goal_column = c.goal;
        // The argument is the start of the line and the goal comes from editor_state. The result
        // doesn't pass that line's end: "ab\ncdefg" with goal 5 stops at 2.
        EXPECT_EQ(move_to_goal_column(0), c.expected) << c.line << " goal " << c.goal;
    }
}

TEST(TextBuffer, WordAtSetsMarkAlways) {
    set_text("_a1 b");
    struct Case {
        // The mark is set just behind the word, so "_a1" gives 0 and 3 from any of its characters.
        // On the space or at the end of the text nothing is found, and start and mark both equal
        // p.
        uint16_t p;
        bool found;
        uint16_t start, mark;
    };
    const Case cases[] = {{1, true, 0, 3},  {0, true, 0, 3}, {2, true, 0, 3},
                          {3, false, 3, 3}, {4, true, 4, 5}, {5, false, 5, 5}};
    for (const Case& c : cases) {
        // A value outside the text shows whether word_at really wrote the mark, also when it finds
        // nothing.
        editor_state.mark = 999;
        WordAt w = word_at(c.p);
        EXPECT_EQ(w.found, c.found) << c.p;
        EXPECT_EQ(w.start, c.start) << c.p;
        EXPECT_EQ(editor_state.mark, c.mark) << c.p;
    }
}

TEST(TextBuffer, CodePageLettersAreWordCharacters) {
    set_text("a\x82z \xA0");
    // Must follow set_text, which builds the tables for 437.
    build_case_tables_for(case_pairs_for_code_page(850));
    EXPECT_TRUE(word_at(1).found);
    EXPECT_EQ(editor_state.mark, 3);
    build_case_tables_for(case_pairs_for_code_page(437));
    EXPECT_FALSE(word_at(4).found);  // A0h has no partner in 437
}

TEST(TextBuffer, SelectionAging) {
    set_text("abcdef");
    editor_state.cursor = 4;
    editor_state.mark = 1;
    // Age 1: active, and used up by the call.
    editor_state.selection_age = 1;
    SelectionRange r = selection_range();
    EXPECT_TRUE(r.active);
    EXPECT_EQ(r.start, 1);
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(editor_state.selection_age, 0);
    // Age 2 (set during this very pass) is not yet active but becomes 1; age 0 is nothing.
    editor_state.selection_age = 2;
    // Each call lowers the age by one, so the order of these checks matters: 2 becomes 1 without a
    // range, 1 becomes 0 with one, and 0 gives nothing.
    EXPECT_FALSE(selection_range().active);
    EXPECT_EQ(editor_state.selection_age, 1);
    EXPECT_TRUE(selection_range().active);
    EXPECT_FALSE(selection_range().active);
    // Backwards selection gives the same range.
    editor_state.cursor = 1;
    editor_state.mark = 4;
    editor_state.selection_age = 1;
    r = selection_range();
    EXPECT_EQ(r.start, 1);
    EXPECT_EQ(r.count, 3);
}

TEST(TextBuffer, ExtendSelectionKeepsMarkOnlyWhileActive) {
    set_text("abcdef");
    editor_state.cursor = 2;
    editor_state.mark = 5;
    editor_state.selection_age = 0;
    extend_selection();
    // With age 0 the old mark at 5 is dropped and the selection starts anew at the cursor.
    EXPECT_EQ(editor_state.mark, 2);
    EXPECT_EQ(editor_state.selection_age, 2);
    editor_state.cursor = 3;
    editor_state.selection_age = 1;  // the next pass
    extend_selection();
    // The mark stays at 2 while the cursor has moved on to 3, so the selection grows instead of
    // restarting.
    EXPECT_EQ(editor_state.mark, 2);
    EXPECT_EQ(editor_state.selection_age, 2);
}

TEST(TextBuffer, GoalColumnTakenOnlyWhenNotFresh) {
    set_text("abcdef\nxy");
    editor_state.cursor = 4;
    editor_state.goal_age = 0;
    take_goal_column();
    EXPECT_EQ(editor_state.goal_column, 4);
    EXPECT_EQ(editor_state.goal_age, 2);
    // Position 9 is the end of "xy", column 2. While the age is 1 the goal stays 4, so passing
    // through a short line doesn't lose the column; at age 0 it is taken again as 2.
    editor_state.cursor = 9;
    editor_state.goal_age = 1;
    take_goal_column();
    EXPECT_EQ(editor_state.goal_column, 4);
    editor_state.goal_age = 0;
    take_goal_column();
    EXPECT_EQ(editor_state.goal_column, 2);
}

}  // namespace
