// The clipboard: one piece of text for cut, copy and paste, and the replacement text of find.
#pragma once

#include <cstdint>

constexpr uint32_t CLIPBOARD_AREA_SIZE = 65536;

struct Clipboard {
    // In the TextBuffer's own form: a line ends with one 00h byte.
    uint8_t text[CLIPBOARD_AREA_SIZE];
    uint16_t clipboard_length;
};

extern Clipboard clipboard;

// Alt-X, Alt-C, Alt-V; each uses up the active selection.
void cut_text();
void copy_text();
void paste_text();
// A paste from the terminal (its key, KEY_PASTE): inserted as Alt-V inserts the clipboard, over
// the selection, one step of the journal; refused whole with "Buffer full" when the text would
// not fit.
void paste_terminal_text();

// Program start: an empty clipboard (also the test reset).
void reset_clipboard();
