#include "editor/editor_loop.h"

#include <optional>

#include "editor/command_error.h"
#include "editor/files.h"
#include "editor/redraw.h"
#include "editor/text_buffer.h"
#include "editor/undo.h"
#include "frame/frame.h"
#include "screen/screen.h"

namespace {

const KeyTable* global_table;
const KeyTable* edit_table;

// The position a MOTION_KEYS handler works on; it becomes the cursor afterwards.
uint16_t p;

void delete_range(uint16_t start, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i)
        delete_char(start);
}

// A deletion key's change, journalled before it is made; nothing was selected.
void journal_deletion(uint16_t start, uint16_t count) {
    if (count != 0) journal_change(false, start, count, nullptr, 0);
}

// True when an active, non-empty selection was deleted (p is then its start).
bool delete_selection_first() {
    SelectionRange range = selection_range();
    if (!range.active || range.count == 0) return false;
    journal_change(true, range.start, range.count, nullptr, 0);
    delete_range(range.start, range.count);
    p = range.start;
    return true;
}

void backspace(uint16_t) {
    if (delete_selection_first()) return;
    if (p == 0) return;
    journal_deletion(uint16_t(p - 1), 1);
    delete_char(--p);
}

void delete_key(uint16_t) {
    if (delete_selection_first()) return;
    if (p == text_buffer.length) return;
    journal_deletion(p, 1);
    delete_char(p);
}

void delete_to_line_start() {
    uint16_t start = line_start(p);
    delete_range(start, uint16_t(p - start));
    p = start;
}

void delete_to_line_end() {
    delete_range(p, uint16_t(line_end(p) - p));
}

void shift_backspace(uint16_t) {
    if (delete_selection_first()) return;
    uint16_t start = line_start(p);
    journal_deletion(start, uint16_t(p - start));
    delete_to_line_start();
}

void shift_delete(uint16_t) {
    if (delete_selection_first()) return;
    journal_deletion(p, uint16_t(line_end(p) - p));
    delete_to_line_end();
}

// The whole line with its NUL; on the last line only its text.
void delete_line(uint16_t) {
    if (delete_selection_first()) return;
    uint16_t start = line_start(p);
    uint16_t end = line_end(p);
    journal_deletion(start, uint16_t(end - start + (end < text_buffer.length ? 1 : 0)));
    delete_to_line_start();
    delete_to_line_end();
    if (p < text_buffer.length) delete_char(p);
}

void left(uint16_t) {
    if (p > 0) --p;
}

void right(uint16_t) {
    if (p < text_buffer.length) ++p;
}

void up(uint16_t) {
    take_goal_column();
    p = move_to_goal_column(prev_line_start(p));
}

void down(uint16_t) {
    take_goal_column();
    p = move_to_goal_column(next_line_start(p));
}

void home(uint16_t) {
    p = line_start(p);
}

void end(uint16_t) {
    p = line_end(p);
}

uint16_t lines_forward(uint16_t q, int n) {
    for (int i = 0; i < n; ++i)
        q = next_line_start(q);
    return q;
}

// Keys typed ahead run without a redraw between them, and top moves only in the redraw: the
// top row the redraw would have given the cursor, so that a burst of pages moves as far as
// the same keys spaced out.
uint16_t top_row_start() {
    scroll_to_cursor();
    return editor_state.top;
}

// To the top row first; page only from there.
void page_up(uint16_t) {
    uint16_t top = top_row_start();
    if (p != top) {
        p = top;
        return;
    }
    uint16_t q = top;
    for (int i = 0; i < TEXT_HEIGHT; ++i)
        q = prev_line_start(q);
    p = q;
}

// To the start of the bottom row's line first; page only from there.
void page_down(uint16_t) {
    uint16_t q = lines_forward(top_row_start(), TEXT_HEIGHT - 1);
    p = p < q ? q : lines_forward(q, TEXT_HEIGHT);
}

void text_start(uint16_t) {
    p = 0;
}

void text_end(uint16_t) {
    p = text_buffer.length;
}

void word_left(uint16_t) {
    WordAt word = word_at(p);
    if (word.found && word.start != p) {
        p = word.start;
        return;
    }
    for (;;) {
        if (p == 0) return;
        --p;
        word = word_at(p);
        if (word.found) {
            p = word.start;
            return;
        }
    }
}

void word_right(uint16_t) {
    if (word_at(p).found) p = editor_state.mark;
    for (;;) {
        if (p == text_buffer.length) return;
        ++p;
        WordAt word = word_at(p);
        if (word.found) {
            p = word.start;
            return;
        }
    }
}

void select_word(uint16_t) {
    WordAt word = word_at(p);
    if (!word.found) return;
    p = word.start;
    activate_selection();
}

// A Shift variant extends the selection, then moves as its plain key does.
template <KeyHandler motion>
void extended(uint16_t key) {
    extend_selection();
    motion(key);
}

const KeyEntry MOTION_ENTRIES[] = {
    {KEY_BKSP, backspace},
    {KEY_DEL, delete_key},
    {KEY_SHIFT_BKSP, shift_backspace},
    {KEY_SHIFT_DEL, shift_delete},
    {KEY_CTRL_BKSP, delete_line},
    {KEY_LEFT, left},
    {KEY_RIGHT, right},
    {KEY_UP, up},
    {KEY_DOWN, down},
    {KEY_HOME, home},
    {KEY_END, end},
    {KEY_PGUP, page_up},
    {KEY_PGDN, page_down},
    {KEY_CTRL_PGUP, text_start},
    {KEY_CTRL_PGDN, text_end},
    {KEY_CTRL_LEFT, word_left},
    {KEY_CTRL_RIGHT, word_right},
    {KEY_SHIFT_LEFT, extended<left>},
    {KEY_SHIFT_RIGHT, extended<right>},
    {KEY_SHIFT_UP, extended<up>},
    {KEY_SHIFT_DOWN, extended<down>},
    {KEY_SHIFT_HOME, extended<home>},
    {KEY_SHIFT_END, extended<end>},
    {KEY_SHIFT_PGUP, extended<page_up>},
    {KEY_SHIFT_PGDN, extended<page_down>},
    {KEY_SHIFT_CTRL_PGUP, extended<text_start>},
    {KEY_SHIFT_CTRL_PGDN, extended<text_end>},
    {KEY_SHIFT_CTRL_LEFT, extended<word_left>},
    {KEY_SHIFT_CTRL_RIGHT, extended<word_right>},
    {KEY_SHIFT_INS, select_word},
    {KEY_TABLE_END, nullptr},
};

// At the loop's safe point: the editor laid out again for a screen of a new size. The view keeps
// its top row and starts again from the left edge; the redraw then brings the cursor into view.
bool follow_screen_size() {
    if (!reread_screen_size()) return false;
    set_text_area_size();
    editor_state.hscroll = 0;
    return true;
}

// The idle wait for a key, during which the terminal may be resized as often as it likes.
KeyCode wait_key_following_screen() {
    for (;;) {
        if (follow_screen_size()) redraw_editor();
        if (std::optional<KeyCode> key = read_key()) return *key;
    }
}

void handle_key(KeyCode key) {
    if (is_printable(key)) {
        type_char(uint8_t(key));
    } else {
        dispatch_key(key, *global_table);
    }
}

}  // namespace

const KeyTable MOTION_KEYS = {MOTION_ENTRIES, ignore_key};

void ignore_key(uint16_t) {}

void search_edit_keys(uint16_t key) {
    dispatch_key(key, *edit_table);
}

void search_motion_keys(uint16_t key) {
    p = editor_state.cursor;
    dispatch_key(key, MOTION_KEYS);
    editor_state.cursor = p;
}

// A run of typed characters is one step of the journal; a line end is a step of its own.
void type_char(uint8_t ch) {
    SelectionRange range = selection_range();
    uint16_t at;
    uint16_t replaced = 0;
    if (range.active && range.count != 0) {
        at = range.start;
        replaced = range.count;
    } else if (text_buffer.length == TEXT_CAPACITY) {
        show_buffer_full();
        return;
    } else {
        at = editor_state.cursor;
    }
    if (ch == 0x00) {
        journal_change(replaced != 0, at, replaced, &ch, 1);
    } else {
        journal_typed_char(replaced != 0, at, replaced, ch);
    }
    delete_range(at, replaced);
    editor_state.cursor = insert_char(at, ch);
}

void type_tab(uint16_t) {
    type_char(0x09);
}

void type_line_end(uint16_t) {
    type_char(0x00);
}

// Esc drops an active selection; without one it quits.
void escape_key(uint16_t) {
    SelectionRange range = selection_range();
    if (range.active && range.count != 0) return;
    quit_editor();
}

void editor_pass() {
    halve_age(editor_state.goal_age);
    halve_age(editor_state.selection_age);
    halve_age(undo_journal.typing_age);
    follow_screen_size();
    std::optional<KeyCode> key;
    if (force_redraw) {
        force_redraw = false;
    } else {
        key = read_key();
    }
    if (!key) {
        redraw_editor();
        if (command_line.load_without_prompt) {
            file_dialog();
            return;
        }
        key = wait_key_following_screen();
    }
    try {
        handle_key(*key);
    } catch (const CompileError& error) {
        show_command_error(error);
    }
}

void editor_loop(const KeyTable& global_keys, const KeyTable& edit_keys) {
    global_table = &global_keys;
    edit_table = &edit_keys;
    for (;;)
        editor_pass();
}
