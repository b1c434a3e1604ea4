// The debugger's own help, F1 while debugging: the editor's help window keeps its keys of the
// editor. 1Eh stands for Shift and ^ for Ctrl, as there.
#include "debugger/debug_view.h"
#include "screen/screen.h"

namespace {

// Columns and rows count from 0 inside the window. The title starts at column 2Ah = 42 and its 10
// letters end at column 51, the last of 52.
constexpr uint8_t HELP_WIDTH = 52;
// The key lines take rows 0 to 14, row 15 stays blank and the title stands on row 16; another key
// line needs this raised and the title moved.
constexpr uint8_t HELP_HEIGHT = 17;
// The numbers repeat the test in show_debug_help: 52 + 4 and 17 + 2. Change them together.
constexpr const char* HELP_NEEDS_ROOM = "The help needs a screen of 56 x 19";

// clang-format off
const char DEBUG_HELP_TEXT[] =
    "\x00\x00" "\xE1" "F5      " "\xE0" "Run; pause; at the program's end: run again~"
    "\x00\x01" "\xE1" "F7      " "\xE0" "Step: one statement, into a GOSUB~"
    "\x00\x02" "\xE1" "F8      " "\xE0" "Over: a GOSUB runs to its RETURN~"
    "\x00\x03" "\xE1" "\x1E" "F8     " "\xE0" "Out: to the line after the RETURN~"
    "\x00\x04" "\xE1" "F4      " "\xE0" "Run to the cursor's line~"
    "\x00\x05" "\xE1" "F9      " "\xE0" "Breakpoint on the cursor's line, or none~"
    "\x00\x06" "\xE1" "\x1E" "F7     " "\xE0" "Back: one statement back in time~"
    "\x00\x07" "\xE1" "Alt-T   " "\xE0" "Real time (PAUSE takes its time) or fast~"
    "\x00\x08" "\xE1" "0 - 15  " "\xE0" "The pin for the inputs: type its number~"
    "\x00\x09" "\xE1" "H  L    " "\xE0" "Its level from outside: high, low~"
    "\x00\x0A" "\xE1" "P       " "\xE0" "Press it: high for a moment, then back~"
    "\x00\x0B" "\xE1" "-  +    " "\xE0" "A shorter or longer press~"
    "\x00\x0C" "\xE1" "S       " "\xE0" "Send a line to SERIN 16 (Enter sends CR)~"
    "\x00\x0D" "\xE1" "^\x18 ^\x19   " "\xE0" "Scroll the variables~"
    "\x00\x0E" "\xE1" "Esc \x1E" "F5 " "\xE0" "Stop debugging and edit; arrows move~"
    "\x2A\x10" "\xE3" "Debug Help~"
    "~";
// clang-format on

}  // namespace

void show_debug_help() {
    if (screen.columns < HELP_WIDTH + 4 || screen.rows < HELP_HEIGHT + 2) {
        // debug_pass clears the message before it dispatches a key, so this one stays until the
        // next key.
        debug_view.message = HELP_NEEDS_ROOM;
        return;
    }
    draw_window(HELP_WIDTH, HELP_HEIGHT, DEBUG_HELP_TEXT);
    move_to(0, HELP_HEIGHT - 1);
    // No slice runs until this returns; help_key then restarts the clock, so real time does not
    // count the reading.
    hit_any_key();
}
