// Find and replace. The search is a plain comparison at every start position; a pattern is at
// most 32 bytes, so no index is worth building.
#include "editor/find.h"

#include <cstring>

#include "editor/clipboard.h"
#include "editor/text_buffer.h"
#include "screen/screen.h"

Field find_string;
Field replacement_string;

namespace {

constexpr uint8_t FIND_WIDTH = 32;
constexpr uint8_t FIND_HEIGHT = 9;
constexpr uint8_t PATTERN_LINE_END = 0x0A;

// clang-format off
const char FIND_WINDOW[] =
    "\x09\x00" "\xE0" "String to Find~"
    "\x07\x04" "\xE0" "Replacement String~"
    "\x00\x08" "\xE1" "ESC" "\xE0" " Cancel~"
    "\x1C\x08" "\xE3" "Find~"
    "~";

const char FIND_GO_KEYS[] =
    "\x00\x08" "\xE1" "ENTER" "\xE0" " Go   " "\xE1" "ESC" "\xE0" " Cancel~"
    "~";

// Nine blanks after the text wipe the rest of the key line.
const char FIND_SEARCHING[] =
    "\x00\x08" "\xE0" "Searching..." "         " "~"
    "~";
// clang-format on

uint8_t field_length(const Field& field) {
    uint8_t n = 0;
    while (n < FIELD_SIZE && field[n] != 0)
        ++n;
    return n;
}

// The replacement string, its line breaks as the text's line ends.
void replace_clipboard() {
    uint8_t n = field_length(replacement_string);
    for (uint8_t i = 0; i < n; ++i) {
        uint8_t ch = replacement_string[i];
        clipboard.text[i] = ch == PATTERN_LINE_END ? 0 : ch;
    }
    clipboard.clipboard_length = n;
}

bool matches_at(uint16_t p, uint8_t n) {
    for (uint8_t i = 0; i < n; ++i) {
        uint8_t want = find_string[i];
        uint8_t have = char_at(uint16_t(p + i));
        if (want == PATTERN_LINE_END ? have != 0 : have != want) return false;
    }
    return true;
}

}  // namespace

void find_text() {
    draw_window(FIND_WIDTH, FIND_HEIGHT, FIND_WINDOW);
    move_to(0, 6);
    show_field(replacement_string, FIELD_SIZE);
    move_to(0, 2);
    if (edit_field(find_string, FIELD_TEXT) == FIELD_CANCELLED) return;
    print_at(FIND_GO_KEYS);
    move_to(0, 6);
    if (edit_field(replacement_string, FIELD_TEXT) == FIELD_CANCELLED) return;
    print_at(FIND_SEARCHING);
    replace_clipboard();
    find_next();
}

void find_next() {
    uint8_t n = field_length(find_string);
    if (n == 0) return;
    // Once the pattern would run past the end of the text, no later start can match either.
    for (uint32_t p = editor_state.cursor; p + n <= text_buffer.length; ++p) {
        if (!matches_at(uint16_t(p), n)) continue;
        editor_state.recentre = true;
        activate_selection();
        editor_state.mark = uint16_t(p);
        editor_state.cursor = uint16_t(p + n);
        return;
    }
}

void reset_find() {
    std::memset(find_string, 0, sizeof find_string);
    std::memset(replacement_string, 0, sizeof replacement_string);
}
