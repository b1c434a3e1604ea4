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
uint8_t cursor_column() {
    return uint8_t(debug_screen.cursor % DEBUG_COLUMNS);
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
    print_text(
        "  "
        "\xE1"
        "Other"
        "\xE0"
        " Exit   "
        "\xE3"
        "DEBUG~");
}

void clear_debug_screen() {
    for (uint8_t& cell : debug_screen.screen_ring)
        cell = ' ';
    debug_screen.view_top = 0;
    debug_screen.cursor = 0;
    debug_screen.cursor_row = 0;
}

void home_cursor() {
    debug_screen.cursor = debug_screen.view_top;
    debug_screen.cursor_row = 0;
}

// Nothing is erased; at the view top the view moves back one line first.
void backspace() {
    if (debug_screen.cursor_row == 0 && debug_screen.cursor == debug_screen.view_top) {
        debug_screen.view_top = ring_index(debug_screen.view_top + DEBUG_RING_SIZE - DEBUG_COLUMNS);
    } else if (cursor_column() == 0) {
        --debug_screen.cursor_row;
    }
    debug_screen.cursor = ring_index(debug_screen.cursor + DEBUG_RING_SIZE - 1);
}

// Scrolling is lazy: the view moves only when a character arrives for the line below it.
void put_debug_char(uint8_t ch) {
    bool new_line = debug_screen.cursor_row == debug_screen.visible_rows;
    if (new_line) {
        debug_screen.view_top = ring_index(debug_screen.view_top + DEBUG_COLUMNS);
        debug_screen.cursor_row = uint8_t(debug_screen.visible_rows - 1);
    }
    debug_screen.screen_ring[debug_screen.cursor] = ch;
    if (new_line) {
        uint16_t line = uint16_t(debug_screen.cursor - cursor_column());
        for (uint16_t c = 0; c < DEBUG_COLUMNS; ++c) {
            if (line + c != debug_screen.cursor) debug_screen.screen_ring[line + c] = ' ';
        }
    }
    debug_screen.cursor = ring_index(debug_screen.cursor + 1u);
    if (cursor_column() == 0) ++debug_screen.cursor_row;
}

void put_spaces_until_column_multiple_of(uint8_t n) {
    do {
        put_debug_char(' ');
    } while (cursor_column() % n != 0);
}

// Returns true for a BELL that sounded: the loop goes to the keyboard without redrawing.
bool handle_debug_byte(uint8_t byte) {
    switch (byte) {
        case DEBUG_CLS:
            clear_debug_screen();
            return false;
        case DEBUG_HOME:
            home_cursor();
            return false;
        case DEBUG_BELL:
            if (debug_screen.paused) return false;
            vpc::dos_put_char(DEBUG_BELL);
            return true;
        case DEBUG_BKSP:
            backspace();
            return false;
        case DEBUG_TAB:
            put_spaces_until_column_multiple_of(8);
            return false;
        case DEBUG_CR:
            put_spaces_until_column_multiple_of(DEBUG_COLUMNS);
            return false;
        default:
            if (byte >= 0x20) put_debug_char(byte);
            return false;
    }
}

void redraw_view() {
    set_attribute(ATTR_DIALOG_TEXT);
    for (uint8_t r = 0; r < debug_screen.visible_rows; ++r) {
        move_to(0, r);
        uint32_t line = debug_screen.view_top + uint32_t(DEBUG_COLUMNS) * r;
        for (uint8_t c = 0; c < DEBUG_COLUMNS; ++c)
            put_char(debug_screen.screen_ring[ring_index(line + c)]);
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
    clear_debug_screen();
}

void debug_terminal() {
    if (!program_uses_debug) {
        close_link(0);
        return;
    }
    // A screen shorter than 11 rows still gets one terminal row.
    int rows = screen.rows - 10;
    debug_screen.visible_rows = uint8_t(rows < 1                ? 1
                                        : rows > DEBUG_MAX_ROWS ? DEBUG_MAX_ROWS
                                                                : rows);
    draw_window(DEBUG_COLUMNS, uint8_t(debug_screen.visible_rows + 2), "~");
    debug_screen.paused = false;
    draw_key_line();
    clear_debug_screen();
    for (;;) {
        PollResult polled = poll_byte();
        if (polled.status == PollStatus::Error) raise_link_error("Hardware communication failed");
        if (polled.status == PollStatus::Byte) {
            if (!handle_debug_byte(polled.byte)) continue;
        } else if (!debug_screen.paused) {
            redraw_view();
        }
        if (!read_keyboard()) {
            close_link(0);
            return;
        }
    }
}
