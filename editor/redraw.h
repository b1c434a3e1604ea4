// The editor screen: frame, title bar and the text area, repainted from the TextBuffer and the
// EditorState.
#pragma once

#include <cstdint>

// The text area: rows 3 to rows - 2, text columns 2 to columns - 3 (set by the editor set-up).
extern uint8_t TEXT_WIDTH;
extern uint8_t TEXT_HEIGHT;

// Lines that show LINE_MARK_GLYPH in ATTR_DEBUG_MARK in the left mark column, 1 for the first
// line, in ascending order: the debugger's breakpoints, which it keeps here. A row whose text
// reaches past the left edge shows the arrow instead.
constexpr uint8_t LINE_MARK_GLYPH = 0x04;
constexpr uint16_t LINE_MARKS_MAX = 256;
struct LineMarks {
    uint16_t lines[LINE_MARKS_MAX];
    uint16_t count;
};
extern LineMarks line_marks;
// Whether the line is among them.
bool line_marked(uint16_t line);

// Sizes the text area from the screen: columns - 4 by rows - 4.
void set_text_area_size();

// The view's part of the redraw: centres the cursor's line after a find, then scrolls by as
// little as puts the cursor on screen. Doing it twice changes nothing.
void scroll_to_cursor();

// Scrolls so that the cursor is on screen (centring its line after a find) and rewrites every
// cell of the screen.
void redraw_editor();

// The edges, the sides and the rule under the title bar (the debugger's view has them too).
void draw_editor_frame();

// A row of the text area as the redraw builds it, for the editor and the debugger's view: cell
// 0 is the left mark column, cells 1 to TEXT_WIDTH the text from hscroll on, cell TEXT_WIDTH + 1
// the right mark column. Blanks and text are in text_role, the cursor's cell in cursor_role, a
// selection as always. Rows are built in order after start_text_rows, each from where the one
// before it stopped; build_text_row returns where the next one starts.
struct TextCell {
    uint8_t ch;
    uint8_t attribute;
};
void start_text_rows();
uint16_t build_text_row(uint16_t p, uint8_t text_role, uint8_t cursor_role);
const TextCell* text_row_cells();
