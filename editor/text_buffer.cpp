#include "editor/text_buffer.h"

#include <algorithm>
#include <cstring>

#include "screen/case_tables.h"
#include "screen/screen.h"

TextBuffer text_buffer;
EditorState editor_state;

void reset_text_buffer() {
    text_buffer.length = 0;
    text_buffer.gap = 0;
    editor_state = EditorState{};
}

// Only the characters between the old and the new gap position move.
void move_gap(uint16_t p) {
    uint8_t* area = text_buffer.area;
    uint32_t back = 65536u - text_buffer.length;  // offset of position gap in the back part
    if (p > text_buffer.gap) {
        uint32_t count = p - text_buffer.gap;
        std::memmove(area + text_buffer.gap, area + back + text_buffer.gap, count);
    } else if (p < text_buffer.gap) {
        uint32_t count = text_buffer.gap - p;
        std::memmove(area + back + p, area + p, count);
    }
    text_buffer.gap = p;
}

uint16_t insert_char(uint16_t p, uint8_t ch) {
    move_gap(p);
    text_buffer.area[text_buffer.gap] = ch;
    text_buffer.gap++;
    text_buffer.length++;
    editor_state.modified = true;
    return uint16_t(p + 1);
}

// The character at p is the first one behind the gap, so dropping it is a change of the count.
void delete_char(uint16_t p) {
    move_gap(p);
    text_buffer.length--;
    editor_state.modified = true;
}

uint16_t line_start(uint16_t p) {
    while (p > 0 && char_at(uint16_t(p - 1)) != 0)
        --p;
    return p;
}

uint16_t line_end(uint16_t p) {
    while (p < text_buffer.length && char_at(p) != 0)
        ++p;
    return p;
}

uint16_t prev_line_start(uint16_t p) {
    uint16_t start = line_start(p);
    if (start == 0) return 0;
    return line_start(uint16_t(start - 1));
}

uint16_t next_line_start(uint16_t p) {
    uint16_t end = line_end(p);
    if (end < text_buffer.length) ++end;
    return line_start(end);
}

uint16_t line_number(uint16_t p) {
    const uint8_t* area = text_buffer.area;
    const uint16_t before_gap = p < text_buffer.gap ? p : text_buffer.gap;
    std::size_t ends = std::size_t(std::count(area, area + before_gap, 0));
    // Positions gap..p-1 stand at the end of the area.
    const uint32_t after_gap = 65536u - (text_buffer.length - text_buffer.gap);
    ends += std::size_t(std::count(area + after_gap, area + after_gap + (p - before_gap), 0));
    return uint16_t(ends + 1);
}

uint16_t display_column(uint16_t p) {
    uint16_t column = 0;
    for (uint16_t q = line_start(p); q < p; ++q)
        column = advance_column(column, char_at(q));
    return column;
}

// Stops at the goal column, inside a Tab that passes it, or at the end of a shorter line.
uint16_t move_to_goal_column(uint16_t p) {
    uint16_t column = 0;
    while (column < editor_state.goal_column && p < text_buffer.length && char_at(p) != 0) {
        column = advance_column(column, char_at(p));
        ++p;
        if (column > editor_state.goal_column) {
            --p;
            break;
        }
    }
    return p;
}

// Always overwrites mark; the word motions of the editor rely on that.
WordAt word_at(uint16_t p) {
    if (p == text_buffer.length || !is_identifier_char(char_at(p)).yes) {
        editor_state.mark = p;
        return {false, p};
    }
    uint16_t start = p;
    while (start > 0 && is_identifier_char(char_at(uint16_t(start - 1))).yes)
        --start;
    uint16_t end = p;
    while (end < text_buffer.length && is_identifier_char(char_at(end)).yes)
        ++end;
    editor_state.mark = end;
    return {true, start};
}

SelectionRange selection_range() {
    if (!halve_age(editor_state.selection_age)) return {false, 0, 0};
    uint16_t cursor = editor_state.cursor;
    uint16_t mark = editor_state.mark;
    if (cursor < mark) return {true, cursor, uint16_t(mark - cursor)};
    return {true, mark, uint16_t(cursor - mark)};
}

void extend_selection() {
    if (!halve_age(editor_state.selection_age)) editor_state.mark = editor_state.cursor;
    editor_state.selection_age = 2;
}

void activate_selection() {
    editor_state.selection_age = 2;
}

void take_goal_column() {
    if (!halve_age(editor_state.goal_age))
        editor_state.goal_column = display_column(editor_state.cursor);
    editor_state.goal_age = 2;
}

void show_buffer_full() {
    draw_window(19, 3,
                "\x0F\x02\xE3"
                "Edit~"
                "\x00\x00~"
                "~");
    print_error("Buffer full~");
    move_to(0, 2);
    hit_any_key();
}
