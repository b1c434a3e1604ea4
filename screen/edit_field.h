// The line-input field of the dialogs: a fixed 32-byte, NUL-padded text edited in place.
#pragma once

#include <cstdint>

constexpr int FIELD_SIZE = 32;

// 32 characters padded with 00h, then one byte that is always 00h.
using Field = uint8_t[FIELD_SIZE + 1];

// The extension a source file name gets by default; a cleared file-name field holds it.
constexpr char FIELD_DEFAULT_EXTENSION[] = ".FT2";

enum FieldMode : uint8_t {
    FIELD_FILE_NAME = 0,  // upper-cased, no blanks; clearing leaves ".FT2"
    FIELD_TEXT = 1,       // as typed, blanks, Tab and Ctrl+Enter (0Ah) accepted
};

enum FieldOutcome : uint8_t {
    FIELD_ACCEPTED,   // Enter
    FIELD_CANCELLED,  // Esc: the field holds its text from before the call
};

// Edits the field at the current output position until Enter or Esc.
FieldOutcome edit_field(Field& field, FieldMode mode);
// Shows the 32 cells at the output position, the cell at cursor_index as the cursor
// (FIELD_SIZE: no cursor); the output column ends back at the first cell.
void show_field(const Field& field, uint8_t cursor_index);
