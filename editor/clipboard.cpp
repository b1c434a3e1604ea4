// Cut, copy and paste on the editor's selection. The clipboard is only ever replaced whole, and
// pasting leaves it as it is, so one text can be pasted any number of times.
#include "editor/clipboard.h"

#include "editor/text_buffer.h"
#include "editor/undo.h"

Clipboard clipboard;

void cut_text() {
    SelectionRange range = selection_range();
    if (!range.active || range.count == 0) return;
    journal_change(true, range.start, range.count, nullptr, 0);
    editor_state.cursor = range.start;
    for (uint16_t i = 0; i < range.count; ++i) {
        clipboard.text[i] = char_at(range.start);
        delete_char(range.start);
    }
    clipboard.clipboard_length = range.count;
}

void copy_text() {
    SelectionRange range = selection_range();
    if (!range.active || range.count == 0) return;
    for (uint16_t i = 0; i < range.count; ++i) {
        clipboard.text[i] = char_at(uint16_t(range.start + i));
    }
    clipboard.clipboard_length = range.count;
}

// Pasting over a selection is one step of the journal, the deletion and the insertion.
void paste_text() {
    SelectionRange range = selection_range();
    bool replacing = range.active && range.count != 0;
    if (replacing) {
        if (uint32_t(text_buffer.length) - range.count + clipboard.clipboard_length >
            TEXT_CAPACITY) {
            show_buffer_full();
            return;
        }
        journal_change(true, range.start, range.count, clipboard.text, clipboard.clipboard_length);
        editor_state.cursor = range.start;
        for (uint16_t i = 0; i < range.count; ++i)
            delete_char(range.start);
    }
    if (clipboard.clipboard_length == 0) return;
    if (uint32_t(text_buffer.length) + clipboard.clipboard_length > TEXT_CAPACITY) {
        show_buffer_full();
        return;
    }
    if (!replacing)
        journal_change(false, editor_state.cursor, 0, clipboard.text, clipboard.clipboard_length);
    uint16_t p = editor_state.cursor;
    for (uint16_t i = 0; i < clipboard.clipboard_length; ++i) {
        p = insert_char(p, clipboard.text[i]);
    }
    editor_state.cursor = p;
}

void reset_clipboard() {
    clipboard.clipboard_length = 0;
}
