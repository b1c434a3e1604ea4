// The help window. Its text is a map of the cursor keys on the left, pictures of what each
// delete key removes around the cursor "<>", and the Alt commands from column 16 on. 09h (a
// ring) marks the commands on the marked text, 07h (a dot) those of find and replace, 1Eh
// stands for Shift.
#include "editor/help.h"

#include "editor/text_buffer.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t HELP_WIDTH = 34;
constexpr uint8_t HELP_HEIGHT = 17;

// clang-format off
const char HELP_TEXT[] =
    "\x02\x00" "\xE0" "Cursor Keys   " "\xE1" "Alt-X" "\xE0" "  Cut Text \x09~"
    "\x10\x01" "\xE1" "Alt-C" "\xE0" "  Copy Text \x09~"
    "\x05\x02" "\xE1" "^PgUp " "\xE0" "\x09    " "\xE1" "Alt-V" "\xE0" "  Paste Text~"
    "\x01\x03" "\xE1" "PgUp  \x18  ^\x1A    " "\xE0" "\x09 Mark using " "\xE1" "Shift~"
    "\x01\x04" "Home \x1B \x1A End~"
    "\x03\x05" "^\x1B  \x19  PgDn  Alt-F" "\xE0" "  Find Text \x07~"
    "\x05\x06" "\xE1" "^PgDn      Alt-N" "\xE0" "  Find Next \x07~"
    "\x10\x07" "\x07 Alt-V Replaces~"
    "\x02\x08" "Delete Keys~"
    "\x10\x09" "\xE1" "Alt-R" "\xE0" "  Run Program~"
    "\x01\x0A" "\xE1" "BkSp" "\xE0" "  X<>      " "\xE1" "Alt-M" "\xE0" "  Map Program~"
    "\x02\x0B" "\xE1" "Del" "\xE0" "  <X>      " "\xE1" "Alt-I" "\xE0" "  Identify~"
    "\x00\x0C" "\xE1" "\x1E" "BkSp" "\xE0" "  X..X<>   " "\xE1" "Alt-L" "\xE0" "  Load File~"
    "\x01\x0D" "\xE1" "\x1E" "Del" "\xE0" "  <X>..X   " "\xE1" "Alt-S" "\xE0" "  Save File~"
    "\x00\x0E" "\xE1" "^BkSp" "\xE0" "  X.<>.X   " "\xE1" "Alt-Q" "\xE0" "  Quit (" "\xE1" "ESC"
        "\xE0" ")~"
    "\x1E\x10" "\xE3" "Help~"
    "~";
// clang-format on

}  // namespace

void show_help() {
    keep_selection();
    draw_window(HELP_WIDTH, HELP_HEIGHT, HELP_TEXT);
    move_to(0, 16);
    hit_any_key();
}
