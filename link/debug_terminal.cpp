/*
 * Runs a 32-column text window fed by bytes from the serial link, until a key other than SPACE
 * closes it. Each byte goes into a circular buffer of cells, where control bytes move the cursor
 * or the view. The main loop takes bytes first and repaints the whole view from the buffer only
 * when a poll brings none. Pausing stops the repainting, not the intake. The visible row count has
 * to be set before bytes are stored, because scrolling depends on it.
 */
#include "link/debug_terminal.h"

#include "compiler/compile_error.h"
#include "compiler/instructions.h"
#include "machine/vpc.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "serial/serial_link.h"

DebugScreen debug_screen;

namespace {

uint16_t ring_index(uint32_t cell) {
    return uint16_t(cell % DEBUG_RING_SIZE);
}
uint8_t cursor_column(const DebugScreen& s) {
    return uint8_t(s.cursor % DEBUG_COLUMNS);
}

// "SPACE Pause   Other Exit   DEBUG", with "Resume" while paused: exactly 32 characters.
void draw_key_line() {
    move_to(0, uint8_t(debug_screen.visible_rows + 1));
    print_text(
        "\xE1"
        "SPACE"
        "\xE0"
        " ~");
    print_text(debug_screen.paused ? "Resume~" : "Pause ~");
    // The literals are split after each colour byte because a hex escape takes in every hex digit
    // that follows: joined, the D, E and B of DEBUG would become part of it.
    print_text(
        "  "
        "\xE1"
        "Other"
        "\xE0"
        " Exit   "
        "\xE3"
        "DEBUG~");
}

}  // namespace

// Leaves visible_rows and paused as they are, so a clear sent by the module neither resizes nor
// resumes the window.
void clear_debug_screen(DebugScreen& s) {
    for (uint8_t& cell : s.screen_ring)
        cell = ' ';
    s.view_top = 0;
    s.cursor = 0;
    s.cursor_row = 0;
}

namespace {

void home_cursor(DebugScreen& s) {
    s.cursor = s.view_top;
    s.cursor_row = 0;
}

// Nothing is erased; at the view top the view moves back one line first.
void backspace(DebugScreen& s) {
    // With 32 visible rows the cursor index also equals view_top just below the view, so the row
    // is tested too. From cell 0 at the top, view_top becomes 992 and the cursor 1023, still in
    // row 0.
    if (s.cursor_row == 0 && s.cursor == s.view_top) {
        s.view_top = ring_index(s.view_top + DEBUG_RING_SIZE - DEBUG_COLUMNS);
    } else if (cursor_column(s) == 0) {
        --s.cursor_row;
    }
    s.cursor = ring_index(s.cursor + DEBUG_RING_SIZE - 1);
}

// Scrolling is lazy: the view moves only when a character arrives for the line below it.
void put_debug_char(DebugScreen& s, uint8_t ch) {
    // With 15 rows and view_top 0, a character at cell 480 finds cursor_row 15: view_top becomes
    // 32 and the row 14.
    bool new_line = s.cursor_row == s.visible_rows;
    if (new_line) {
        s.view_top = ring_index(s.view_top + DEBUG_COLUMNS);
        s.cursor_row = uint8_t(s.visible_rows - 1);
    }
    s.screen_ring[s.cursor] = ch;
    if (new_line) {
        uint16_t line = uint16_t(s.cursor - cursor_column(s));
        // The ring still holds old text in the line scrolled in, so the rest of it is blanked.
        for (uint16_t c = 0; c < DEBUG_COLUMNS; ++c) {
            if (line + c != s.cursor) s.screen_ring[line + c] = ' ';
        }
    }
    s.cursor = ring_index(s.cursor + 1u);
    if (cursor_column(s) == 0) ++s.cursor_row;
}

void put_spaces_until_column_multiple_of(DebugScreen& s, uint8_t n) {
    // At least one space is written: a tab at column 8 goes on to 16, and a CR at column 0 blanks
    // a whole line.
    do {
        put_debug_char(s, ' ');
    } while (cursor_column(s) % n != 0);
}

}  // namespace

bool put_debug_byte(DebugScreen& s, uint8_t byte) {
    switch (byte) {
        case DEBUG_CLS:
            clear_debug_screen(s);
            return false;
        case DEBUG_HOME:
            home_cursor(s);
            return false;
        case DEBUG_BELL:
            if (s.paused) return false;
            vpc::dos_put_char(DEBUG_BELL);
            return true;
        case DEBUG_BKSP:
            backspace(s);
            return false;
        case DEBUG_TAB:
            put_spaces_until_column_multiple_of(s, 8);
            return false;
        case DEBUG_CR:
            put_spaces_until_column_multiple_of(s, DEBUG_COLUMNS);
            return false;
        default:
            if (byte >= 0x20) put_debug_char(s, byte);
            return false;
    }
}

uint8_t debug_screen_cell(const DebugScreen& s, uint8_t row, uint8_t column) {
    // The view may run past the ring's end: with view_top 992, row 1, column 5 is cell 5.
    return s.screen_ring[ring_index(s.view_top + uint32_t(DEBUG_COLUMNS) * row + column)];
}

namespace {

void redraw_view() {
    set_attribute(ATTR_DIALOG_TEXT);
    for (uint8_t r = 0; r < debug_screen.visible_rows; ++r) {
        move_to(0, r);
        for (uint8_t c = 0; c < DEBUG_COLUMNS; ++c)
            put_char(debug_screen_cell(debug_screen, r, c));
    }
}

// False when a key other than SPACE ends the terminal.
bool read_keyboard() {
    std::optional<KeyCode> key = read_key();
    if (!key) return true;
    if (*key != KEY_SPACE) return false;
    debug_screen.paused = !debug_screen.paused;
    draw_key_line();
    return true;
}

}  // namespace

void reset_debug_terminal() {
    debug_screen = DebugScreen{};
    clear_debug_screen(debug_screen);
}

void debug_terminal() {
    if (!program_uses_debug) {
        close_link(0);
        return;
    }
    // A screen shorter than 11 rows still gets one terminal row.
    int rows = screen.rows - 10;
    // 25 screen rows give 15 here, 50 give the maximum of 32.
    debug_screen.visible_rows = uint8_t(rows < 1                ? 1
                                        : rows > DEBUG_MAX_ROWS ? DEBUG_MAX_ROWS
                                                                : rows);
    draw_window(DEBUG_COLUMNS, uint8_t(debug_screen.visible_rows + 2), "~");
    debug_screen.paused = false;
    draw_key_line();
    clear_debug_screen(debug_screen);
    for (;;) {
        PollResult polled = poll_byte();
        if (polled.status == PollStatus::Error) raise_link_error("Hardware communication failed");
        if (polled.status == PollStatus::Byte) {
            // After a stored byte the next poll follows at once; a sounded bell lets the keyboard
            // be read first.
            if (!put_debug_byte(debug_screen, polled.byte)) continue;
        } else if (!debug_screen.paused) {
            redraw_view();
        }
        if (!read_keyboard()) {
            close_link(0);
            return;
        }
    }
}
