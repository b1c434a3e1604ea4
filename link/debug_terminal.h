// The DEBUG terminal: after a download, shows what the running program sends back in a window
// of 32 columns until a key other than SPACE is pressed.
#pragma once

#include <cstdint>

constexpr uint16_t DEBUG_RING_SIZE = 1024;  // 32 lines of 32 cells
constexpr uint8_t DEBUG_COLUMNS = 32;
constexpr uint8_t DEBUG_MAX_ROWS = 32;

// The bytes of the module language's control constants.
enum DebugControl : uint8_t {
    DEBUG_CLS = 0x00,
    DEBUG_HOME = 0x01,
    DEBUG_BELL = 0x07,
    DEBUG_BKSP = 0x08,
    DEBUG_TAB = 0x09,
    DEBUG_CR = 0x0D,
};

struct DebugScreen {
    uint8_t screen_ring[DEBUG_RING_SIZE];
    uint16_t view_top;  // cell index of the first line shown, a multiple of 32
    uint16_t cursor;    // cell index of the next character
    // The cursor's distance from the view top in lines, 0 to visible_rows; kept beside the
    // cursor because with 32 visible rows the line below the view has the view top's index.
    uint8_t cursor_row;
    uint8_t visible_rows;
    bool paused;
};

extern DebugScreen debug_screen;

void reset_debug_terminal();

// What the window does with a byte the module sent, on any screen ring (the debugger's view
// shows pin 16 as this window does): the control bytes, lazy scrolling. A BELL sounds only on a
// ring that is not paused; true when it did.
bool put_debug_byte(DebugScreen& s, uint8_t byte);
void clear_debug_screen(DebugScreen& s);
// Row 0 .. visible_rows - 1 of the view, column 0 .. 31.
uint8_t debug_screen_cell(const DebugScreen& s, uint8_t row, uint8_t column);

// Called with the link open after a successful download; returns with the link closed or
// raises "Hardware communication failed".
void debug_terminal();
