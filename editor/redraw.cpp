#include "editor/redraw.h"

#include <algorithm>

#include "editor/text_buffer.h"
#include "machine/vpc.h"
#include "screen/screen.h"

uint8_t TEXT_WIDTH;
uint8_t TEXT_HEIGHT;
LineMarks line_marks;

namespace {

constexpr uint8_t TAB = 0x09;
constexpr uint8_t LEFT_ARROW = 0x1B;
constexpr uint8_t RIGHT_ARROW = 0x1A;

// One text row: the left mark column, TEXT_WIDTH text columns and the right mark column.
struct LineImage {
    TextCell cell[256 + 2];
};

LineImage line_image;
bool cursor_drawn;

void put_char_at(uint8_t column, uint8_t row, uint8_t ch) {
    screen.output_column = column;
    screen.output_row = row;
    put_char(ch);
}

}  // namespace

void draw_editor_frame() {
    const uint8_t* glyph = attribute_table.entry;
    uint8_t last_column = uint8_t(screen.columns - 1);
    uint8_t last_row = uint8_t(screen.rows - 1);
    set_attribute(ATTR_SCREEN_SIDE);
    put_char_at(0, 0, glyph[GLYPH_TOP_LEFT]);
    put_char_at(last_column, 0, glyph[GLYPH_TOP_RIGHT]);
    for (int row = 1; row < last_row; ++row) {
        bool rule = row == 2;
        put_char_at(0, uint8_t(row), glyph[rule ? GLYPH_TEE_LEFT : GLYPH_VERTICAL]);
        put_char_at(last_column, uint8_t(row), glyph[rule ? GLYPH_TEE_RIGHT : GLYPH_VERTICAL]);
    }
    put_char_at(0, last_row, glyph[GLYPH_BOTTOM_LEFT]);
    put_char_at(last_column, last_row, glyph[GLYPH_BOTTOM_RIGHT]);

    uint8_t inner = uint8_t(screen.columns < 2 ? 0 : screen.columns - 2);
    const uint8_t edges[][2] = {
        {0, ATTR_SCREEN_TOP}, {2, ATTR_SCREEN_RULE}, {last_row, ATTR_SCREEN_BOTTOM}};
    for (const auto& edge : edges) {
        screen.output_column = 1;
        screen.output_row = edge[0];
        set_attribute(edge[1]);
        repeat_char(glyph[GLYPH_HORIZONTAL], inner);
    }
}

namespace {

void draw_title_bar() {
    screen.output_column = 1;
    screen.output_row = 1;
    print_text(
        "\xE0 \xE1"
        "F1\xE0 Help~");
    print_spaces(uint8_t(screen.columns < 25 ? 0 : screen.columns - 25));
    print_text(
        "\xE3"
        "Ferrotinker II ~");
}

// The line start n lines above the line of p (n = 0: the start of p's own line).
uint16_t lines_back(uint16_t p, int n) {
    p = line_start(p);
    for (int i = 0; i < n; ++i)
        p = prev_line_start(p);
    return p;
}

void scroll_horizontally() {
    uint16_t column = display_column(editor_state.cursor);
    if (column < editor_state.hscroll) {
        editor_state.hscroll = column;
    } else if (column - editor_state.hscroll >= TEXT_WIDTH) {
        editor_state.hscroll = uint16_t(column - TEXT_WIDTH + 1);
    }
}

// Follows the cursor by as little as needed, and pulls the text down when its last line would
// stand above the bottom row while lines are hidden above.
void scroll_vertically() {
    if (editor_state.cursor < editor_state.top) {
        editor_state.top = line_start(editor_state.cursor);
        return;
    }
    // A selection replaced from the line above the top row (typing, paste) joins that line to
    // the top row's without moving the cursor above top: top would point into a line.
    editor_state.top = line_start(editor_state.top);
    uint16_t q = editor_state.top;
    for (int i = 0; i < TEXT_HEIGHT - 1; ++i) {
        q = line_end(q);
        if (q == text_buffer.length) {
            editor_state.top = lines_back(text_buffer.length, TEXT_HEIGHT - 1);
            return;
        }
        ++q;
    }
    if (line_end(q) < editor_state.cursor) {
        editor_state.top = lines_back(editor_state.cursor, TEXT_HEIGHT - 1);
    }
}

void draw_cell(uint16_t p, uint16_t d, uint8_t ch, uint8_t text_role, uint8_t cursor_role) {
    uint8_t role = text_role;
    if (editor_state.selection_age != 0) {
        uint16_t low =
            editor_state.cursor < editor_state.mark ? editor_state.cursor : editor_state.mark;
        uint16_t high =
            editor_state.cursor < editor_state.mark ? editor_state.mark : editor_state.cursor;
        if (low <= p && p < high) {
            role = ATTR_EDIT_SELECTION;
            cursor_drawn = true;
        }
    } else if (p == editor_state.cursor && !cursor_drawn) {
        role = cursor_role;
        cursor_drawn = true;
    }
    int v = int(d) - int(editor_state.hscroll);
    if (v < 0) {
        line_image.cell[0] = {LEFT_ARROW, attribute_of(ATTR_EDIT_SCROLL_MARK)};
    } else if (v >= TEXT_WIDTH) {
        line_image.cell[TEXT_WIDTH + 1] = {RIGHT_ARROW, attribute_of(ATTR_EDIT_SCROLL_MARK)};
    } else {
        line_image.cell[v + 1] = {ch, attribute_of(role)};
    }
}

}  // namespace

void start_text_rows() {
    cursor_drawn = false;
}

uint16_t build_text_row(uint16_t p, uint8_t text_role, uint8_t cursor_role) {
    TextCell blank = {' ', attribute_of(text_role)};
    for (int k = 0; k < TEXT_WIDTH + 2; ++k)
        line_image.cell[k] = blank;
    uint16_t d = 0;
    auto cell = [&](uint16_t at, uint16_t column, uint8_t ch) {
        draw_cell(at, column, ch, text_role, cursor_role);
    };
    for (;;) {
        if (p == text_buffer.length) {
            if (!cursor_drawn) cell(p, d, ' ');
            return p;
        }
        uint8_t ch = char_at(p);
        if (ch == 0) {
            cell(p, d, ' ');
            return uint16_t(p + 1);
        }
        if (ch == TAB) {
            uint16_t stop = advance_column(d, TAB);
            while (d < stop)
                cell(p, d++, ' ');
        } else {
            cell(p, d++, ch);
        }
        ++p;
    }
}

const TextCell* text_row_cells() {
    return line_image.cell;
}

namespace {

// The row's line carries a mark, unless an arrow already stands in the mark column.
void mark_row(uint16_t line) {
    if (line_image.cell[0].ch != ' ' || !line_marked(line)) return;
    line_image.cell[0] = {LINE_MARK_GLYPH, attribute_of(ATTR_DEBUG_MARK)};
}

// One block copy per row, so a row never shows half-drawn.
void copy_row_to_screen(uint8_t row) {
    uint8_t* video = vpc::video_segment(screen.video_segment);
    if (video == nullptr) return;
    uint16_t offset = uint16_t(screen.row_offsets[row] + 2);
    for (int k = 0; k < TEXT_WIDTH + 2; ++k) {
        video[offset] = line_image.cell[k].ch;
        video[uint16_t(offset + 1)] = line_image.cell[k].attribute;
        offset = uint16_t(offset + 2);
    }
}

}  // namespace

bool line_marked(uint16_t line) {
    const uint16_t* first = line_marks.lines;
    return std::binary_search(first, first + line_marks.count, line);
}

void set_text_area_size() {
    TEXT_WIDTH = uint8_t(screen.columns < 4 ? 0 : screen.columns - 4);
    TEXT_HEIGHT = uint8_t(screen.rows < 4 ? 0 : screen.rows - 4);
}

void scroll_to_cursor() {
    if (editor_state.recentre) {
        editor_state.recentre = false;
        editor_state.hscroll = 0;
        editor_state.top = lines_back(editor_state.cursor, TEXT_HEIGHT / 2);
    }
    scroll_horizontally();
    scroll_vertically();
}

void redraw_editor() {
    draw_editor_frame();
    draw_title_bar();
    if (editor_state.cursor == editor_state.mark) editor_state.selection_age = 0;
    scroll_to_cursor();

    start_text_rows();
    uint16_t p = editor_state.top;
    // Counting the lines above costs a pass over the text: only when lines are marked.
    uint16_t line = line_marks.count != 0 ? line_number(p) : 0;
    for (int r = 0; r < TEXT_HEIGHT; ++r) {
        // A row at the end of the text is the last line when a line end comes before it; the
        // rows below the last line are no lines.
        uint16_t start = p;
        bool is_line = p < text_buffer.length || p == 0 || char_at(uint16_t(p - 1)) == 0;
        p = build_text_row(p, ATTR_EDIT_TEXT, ATTR_EDIT_CURSOR);
        if (line != 0 && is_line) mark_row(line++);
        if (start == text_buffer.length) line = 0;
        copy_row_to_screen(uint8_t(r + 3));
    }
}
