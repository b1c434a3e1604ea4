// Cut, copy and paste on the editor's selection. The clipboard is only ever replaced whole, and
// pasting leaves it as it is, so one text can be pasted any number of times.
#include "editor/clipboard.h"

#include "editor/files.h"
#include "editor/text_buffer.h"
#include "editor/undo.h"
#include "machine/vpc.h"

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

namespace {

// A paste as the terminal sent it: room for a whole text whose line ends came as CR LF.
uint8_t terminal_paste[2 * TEXT_AREA_SIZE];

// Pasting over a selection is one step of the journal, the deletion and the insertion.
void paste_bytes(const uint8_t* bytes, uint32_t count) {
    SelectionRange range = selection_range();
    bool replacing = range.active && range.count != 0;
    if (replacing) {
        if (uint32_t(text_buffer.length) - range.count + count > TEXT_CAPACITY) {
            show_buffer_full();
            return;
        }
        journal_change(true, range.start, range.count, bytes, uint16_t(count));
        editor_state.cursor = range.start;
        for (uint16_t i = 0; i < range.count; ++i)
            delete_char(range.start);
    }
    if (count == 0) return;
    if (uint32_t(text_buffer.length) + count > TEXT_CAPACITY) {
        show_buffer_full();
        return;
    }
    if (!replacing) journal_change(false, editor_state.cursor, 0, bytes, uint16_t(count));
    uint16_t p = editor_state.cursor;
    for (uint32_t i = 0; i < count; ++i) {
        p = insert_char(p, bytes[i]);
    }
    editor_state.cursor = p;
}

}  // namespace

void paste_text() {
    paste_bytes(clipboard.text, clipboard.clipboard_length);
}

// The text comes in the code page, line ends as the terminal sent them; they become the text's
// own as a file's do when it is loaded. Nothing of it is a key: no command can run from it.
void paste_terminal_text() {
    std::size_t n = vpc::take_pasted_text(terminal_paste, sizeof terminal_paste);
    if (n == 0) return;
    if (n > sizeof terminal_paste) {
        selection_range();
        show_buffer_full();
        return;
    }
    uint32_t count = convert_to_buffer_form(terminal_paste, uint32_t(n));
    if (count != 0) paste_bytes(terminal_paste, count);
}

void reset_clipboard() {
    clipboard.clipboard_length = 0;
}
