// The edited source text as a gap buffer, and the editor's cursor, selection and aging flags.
#pragma once

#include <cstdint>

constexpr uint32_t TEXT_CAPACITY = 65535;
constexpr uint32_t TEXT_AREA_SIZE = 65536;

struct TextBuffer {
    uint16_t length;
    uint16_t gap;
    // Positions 0..gap-1 at offsets 0..gap-1; positions gap..length-1 at the very end, the last
    // one at offset FFFFh. At least one byte between them is always free.
    uint8_t area[TEXT_AREA_SIZE];
};

// The form of the line ends in the file the text was loaded from, kept for saving it: CR LF (the
// DOS form, also of a new text) or LF alone.
enum LineEnds : uint8_t { LINE_ENDS_CR_LF = 0, LINE_ENDS_LF = 1 };

struct EditorState {
    uint16_t cursor;
    uint16_t top;
    uint16_t hscroll;
    uint16_t mark;
    uint16_t goal_column;
    uint8_t selection_age;
    uint8_t goal_age;
    bool recentre;
    bool modified;
    LineEnds line_ends;
};

extern TextBuffer text_buffer;
extern EditorState editor_state;

// Empty text, all editor state 0 (program start; the reset entry for tests).
void reset_text_buffer();

inline uint8_t char_at(uint16_t p) {
    return p < text_buffer.gap ? text_buffer.area[p]
                               : text_buffer.area[uint32_t(p) - text_buffer.length + 65536u];
}
uint16_t insert_char(uint16_t p, uint8_t ch);
void delete_char(uint16_t p);
void move_gap(uint16_t p);

uint16_t line_start(uint16_t p);
uint16_t line_end(uint16_t p);
uint16_t prev_line_start(uint16_t p);
uint16_t next_line_start(uint16_t p);
inline uint16_t advance_column(uint16_t column, uint8_t ch) {
    return ch == 0x09 ? uint16_t((column | 7) + 1) : uint16_t(column + 1);
}
uint16_t display_column(uint16_t p);
// The number of the line that holds p, 1 for the first: the line ends before p, plus one.
uint16_t line_number(uint16_t p);
// Moves from the start of a line towards goal_column (Up and Down).
uint16_t move_to_goal_column(uint16_t line);

struct WordAt {
    bool found;
    uint16_t start;
};
WordAt word_at(uint16_t p);

struct SelectionRange {
    bool active;
    uint16_t start;
    uint16_t count;
};
SelectionRange selection_range();
void extend_selection();
void activate_selection();
void take_goal_column();

// The "Buffer full" window of every command that refuses to make the text longer than
// TEXT_CAPACITY; waits for a key. Text, cursor and clipboard are unchanged.
void show_buffer_full();

// Halves an aging counter: 2 becomes 1, 1 becomes 0; returns the bit that was dropped.
inline bool halve_age(uint8_t& age) {
    bool was_one = (age & 1) != 0;
    age >>= 1;
    return was_one;
}
// Keeps an active selection alive over a command that opens a window (1 becomes 2).
inline void keep_selection() {
    editor_state.selection_age = uint8_t(editor_state.selection_age << 1);
}
