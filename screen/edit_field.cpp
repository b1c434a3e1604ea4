// The line-input field: a small editor for one fixed-size, NUL-padded field, keyed by a table.
#include "screen/edit_field.h"

#include <algorithm>
#include <cstring>

#include "machine/vpc.h"
#include "screen/case_tables.h"
#include "screen/keyboard.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t LAST_INDEX = FIELD_SIZE - 1;
constexpr uint8_t SHOW_BLANK = 0x07;      // a small dot, so that blanks are visible
constexpr uint8_t SHOW_LINE_FEED = 0x19;  // a down arrow
// What is kept of a paste into a field: more than fits, so that it fills the field.
constexpr std::size_t FIELD_PASTE_MAX = 256;

// The field being edited and its editing state.
Field* field;
FieldMode mode;
uint8_t cursor;
// Set until the first key has been dispatched, whichever key that is; an insert meanwhile replaces
// the old text.
bool fresh;
bool finished;
FieldOutcome outcome;
uint8_t backup[256];

// The index of the first 00h, or 31 in a full field, so that the cursor stays inside.
uint8_t text_length() {
    for (uint8_t i = 0; i < FIELD_SIZE; ++i) {
        if ((*field)[i] == 0) return i;
    }
    return LAST_INDEX;
}

void clear_field() {
    std::memset(*field, 0, FIELD_SIZE);
    if (mode == FIELD_FILE_NAME) std::memcpy(*field, FIELD_DEFAULT_EXTENSION, 4);
    // At 0 a typed name lands before the extension: "A" turns ".FT2" into "A.FT2".
    cursor = 0;
}

void insert_into_field(uint8_t ch) {
    if (fresh) clear_field();
    fresh = false;
    for (int i = LAST_INDEX; i > cursor; --i)
        (*field)[i] = (*field)[i - 1];
    (*field)[cursor] = ch;
    if (cursor < text_length()) ++cursor;
}

void delete_at_cursor() {
    // At i = 31 this reads byte 32, whose 00h refills the last cell.
    for (int i = cursor; i < FIELD_SIZE; ++i)
        (*field)[i] = (*field)[i + 1];
}

void on_printable(uint16_t code) {
    // Tested on all 16 bits: narrowing first would turn Up, 0148h, into 48h, an "H".
    if (!is_printable(code)) return;
    uint8_t ch = uint8_t(code);
    if (mode == FIELD_FILE_NAME) {
        if (ch == ' ') return;
        ch = to_upper(ch);
    }
    insert_into_field(ch);
}

void on_tab(uint16_t) {
    if (mode == FIELD_TEXT) insert_into_field(0x09);
}

void on_ctrl_enter(uint16_t) {
    if (mode == FIELD_TEXT) insert_into_field(0x0A);
}

// A paste is typed into the field as the mode takes keys: a line end (CR LF, LF or CR) as
// Ctrl+Enter, Tab as Tab, the rest as printable keys; what does not fit falls off the end. A
// file name with its own extension replaces a fresh field whole, without the default one. A
// paste larger than any program takes comes without its text: nothing is typed.
void on_paste(uint16_t) {
    uint8_t text[FIELD_PASTE_MAX];
    const std::size_t length = vpc::take_pasted_text(text, sizeof text);
    if (length == vpc::PASTE_TOO_LARGE) return;
    const std::size_t n = std::min(length, sizeof text);
    if (fresh && mode == FIELD_FILE_NAME && std::memchr(text, '.', n)) {
        std::memset(*field, 0, FIELD_SIZE);
        cursor = 0;
        fresh = false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t ch = text[i];
        if (ch == '\r' || ch == '\n') {
            if (ch == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
            on_ctrl_enter(KEY_CTRL_ENTER);
        } else if (ch == '\t') {
            on_tab(KEY_TAB);
        } else {
            on_printable(ch);
        }
    }
}

void on_right(uint16_t) {
    if (cursor < text_length()) ++cursor;
}

void on_left(uint16_t) {
    if (cursor > 0) --cursor;
}

void on_del(uint16_t) {
    delete_at_cursor();
}

void on_bksp(uint16_t) {
    if (cursor == 0) return;
    --cursor;
    delete_at_cursor();
}

void on_shift_bksp(uint16_t) {
    // With the cursor at 5, byte 5 moves to 0, byte 31 to 26, and 27 to 31 become 00h.
    for (int i = 0; i < FIELD_SIZE; ++i) {
        (*field)[i] = i + cursor < FIELD_SIZE ? (*field)[i + cursor] : 0;
    }
    cursor = 0;
}

void on_shift_del(uint16_t) {
    std::memset(*field + cursor, 0, FIELD_SIZE - cursor);
}

void on_ctrl_bksp(uint16_t) {
    clear_field();
}

void on_home(uint16_t) {
    cursor = 0;
}

void on_end(uint16_t) {
    cursor = text_length();
}

void on_esc(uint16_t) {
    std::memcpy(*field, backup, FIELD_SIZE + 1);
    show_field(*field, FIELD_SIZE);
    finished = true;
    outcome = FIELD_CANCELLED;
}

void on_enter(uint16_t) {
    show_field(*field, FIELD_SIZE);
    finished = true;
    outcome = FIELD_ACCEPTED;
}

const KeyEntry FIELD_KEY_ENTRIES[] = {
    {KEY_TAB, on_tab},
    {KEY_CTRL_ENTER, on_ctrl_enter},
    {KEY_RIGHT, on_right},
    {KEY_LEFT, on_left},
    {KEY_BKSP, on_bksp},
    {KEY_DEL, on_del},
    {KEY_SHIFT_BKSP, on_shift_bksp},
    {KEY_SHIFT_DEL, on_shift_del},
    {KEY_CTRL_BKSP, on_ctrl_bksp},
    {KEY_HOME, on_home},
    {KEY_END, on_end},
    {KEY_ESC, on_esc},
    {KEY_ENTER, on_enter},
    {KEY_PASTE, on_paste},
    {KEY_TABLE_END, nullptr},
};
// Printable keys are inserted; any other unbound key is ignored.
const KeyTable FIELD_KEYS = {FIELD_KEY_ENTRIES, on_printable};

}  // namespace

FieldOutcome edit_field(Field& edited, FieldMode edit_mode) {
    field = &edited;
    mode = edit_mode;
    std::memcpy(backup, edited, FIELD_SIZE + 1);
    cursor = 0;
    fresh = true;
    finished = false;
    for (;;) {
        show_field(edited, cursor);
        dispatch_key(wait_key(), FIELD_KEYS);
        if (finished) return outcome;
        fresh = false;
    }
}

void show_field(const Field& shown, uint8_t cursor_index) {
    // put_char moves the output position; putting it back lets edit_field redraw in place before
    // each key.
    uint8_t column = screen.output_column;
    uint8_t row = screen.output_row;
    for (uint8_t i = 0; i < FIELD_SIZE; ++i) {
        set_attribute(i == cursor_index ? ATTR_FIELD_CURSOR : ATTR_FIELD_TEXT);
        uint8_t ch = shown[i];
        put_char(ch == ' ' ? SHOW_BLANK : ch == 0x0A ? SHOW_LINE_FEED : ch == 0 ? ' ' : ch);
    }
    screen.output_column = column;
    screen.output_row = row;
}
