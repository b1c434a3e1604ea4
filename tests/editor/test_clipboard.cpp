/*
 * Drives cut, copy and paste through queued keys and terminal pastes and compares the state left
 * behind. The tests share one path: put_text sets the text and the cursor from the '|', keys or a
 * paste are queued, run_editor consumes them, and the globals text_buffer, clipboard and
 * editor_state are read back. Since those globals outlive a single run, a test that loops over a
 * table sets the text up again for each case, and the clipboard too where its contents matter. A
 * row therefore doesn't depend on the one before it.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/clipboard.h"
#include "editor/find.h"
#include "tests/editor/editor_fixture.h"

using namespace editor_test;

namespace {

// The clipboard and find strings are globals, so they are emptied before each test. The base SetUp
// runs first.
class ClipboardTest : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        reset_clipboard();
        reset_find();
    }
};

// Shows the clipboard in the notation of the tables. A line end is held as a 0 byte and becomes
// '\n' here, the reverse of set_clipboard, so "b\nc" is compared as three characters.
std::string clipboard_text() {
    std::string s;
    for (uint16_t i = 0; i < clipboard.clipboard_length; ++i) {
        s += clipboard.text[i] == 0 ? '\n' : char(clipboard.text[i]);
    }
    return s;
}

// Fills the clipboard directly, without a cut or copy. The length is a uint16_t, so the text may
// have at most 65535 characters. An empty string only sets the length to 0; older bytes stay in
// the array but are no longer counted.
void set_clipboard(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
        clipboard.text[i] = text[i] == '\n' ? 0 : text[i];
    clipboard.clipboard_length = uint16_t(text.size());
}

// The "Buffer full" window is up (the run stopped in its "Hit any key").
bool buffer_full_shown() {
    // Searches the whole row, so the window's column doesn't matter. The space after \x04 also
    // ends the hex escape: with the B directly behind it, the compiler would read B as another hex
    // digit.
    return screen_row(12).find("ERROR \x04 Buffer full") != std::string::npos;
}

TEST_F(ClipboardTest, CutAndCopyOfSelectionsInBothDirections) {
    // A cut leaves the cursor where the selected text began, whichever way it was marked: "cde"
    // taken from "abcdef" gives "ab|f" both times. A copy leaves it where the Shift keys took it,
    // so the forward copy of "cd" ends at 4 and the backward one at 2.
    struct Case {
        const char* what;
        const char* before;
        std::initializer_list<uint16_t> keys;
        const char* after;  // '|' the cursor
        const char* clipboard;
    };
    const Case cases[] = {
        {"cut forwards",
         "ab|cdef",
         {KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, KEY_ALT_X},
         "ab|f",
         "cde"},
        {"cut backwards",
         "abcde|f",
         {KEY_SHIFT_LEFT, KEY_SHIFT_LEFT, KEY_SHIFT_LEFT, KEY_ALT_X},
         "ab|f",
         "cde"},
        {"copy forwards",
         "ab|cdef",
         {KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, KEY_ALT_C},
         "abcd|ef",
         "cd"},
        {"copy backwards", "abcd|ef", {KEY_SHIFT_LEFT, KEY_SHIFT_LEFT, KEY_ALT_C}, "ab|cdef", "cd"},
        {"copy keeps the line end",
         "a|b\ncd",
         {KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, KEY_ALT_C},
         "ab\nc|d",
         "b\nc"},
        {"cut of a whole line", "x\n|ab\ny", {KEY_SHIFT_DOWN, KEY_ALT_X}, "x\n|y", "ab\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_text(c.before);
        // Neighbouring rows expect the same clipboard text, "cde" twice and then "cd" twice.
        // Without this reset a cut or copy that stored nothing would still pass on what the
        // previous row left.
        reset_clipboard();
        push_keys(c.keys);
        EXPECT_EQ(run_editor(), RunEnd::WaitingForKey);
        EXPECT_EQ(state_text(), c.after);  // the selection is used up: no mark shown
        EXPECT_EQ(clipboard_text(), c.clipboard);
    }
}

TEST_F(ClipboardTest, WithoutSelectionCutAndCopyKeepTheClipboard) {
    for (uint16_t key : {KEY_ALT_X, KEY_ALT_C}) {
        put_text("ab|cd");
        set_clipboard("old");
        // A selection that a plain key ended is no longer active.
        push_keys({KEY_SHIFT_RIGHT, KEY_RIGHT, key});
        run_editor();
        // Shift+Right moves the cursor from 2 to 3 and Right from 3 to 4, with no mark left to
        // show. The text is still whole after Alt-X, so the cut found nothing to take.
        EXPECT_EQ(state_text(), "abcd|");
        EXPECT_EQ(clipboard_text(), "old");
        EXPECT_FALSE(editor_state.modified);
    }
}

TEST_F(ClipboardTest, PasteInsertsAndKeepsTheClipboard) {
    // Pasting over a selection puts the cursor behind the inserted text in both directions: "cd"
    // replaced by "X" gives "abX|ef". An empty clipboard still removes the selection, and without
    // one it does nothing.
    struct Case {
        const char* what;
        const char* before;
        const char* clipboard;
        std::initializer_list<uint16_t> keys;
        const char* after;
    };
    const Case cases[] = {
        {"at the cursor", "ab|cd", "XY", {KEY_ALT_V}, "abXY|cd"},
        {"three times", "|z", "ab", {KEY_ALT_V, KEY_ALT_V, KEY_ALT_V}, "ababab|z"},
        {"a line end in the clipboard", "a|b", "1\n2", {KEY_ALT_V}, "a1\n2|b"},
        {"over a selection",
         "ab|cdef",
         "X",
         {KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, KEY_ALT_V},
         "abX|ef"},
        {"over a backward selection",
         "abcd|ef",
         "X",
         {KEY_SHIFT_LEFT, KEY_SHIFT_LEFT, KEY_ALT_V},
         "abX|ef"},
        {"empty clipboard deletes the selection",
         "ab|cdef",
         "",
         {KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, KEY_ALT_V},
         "ab|ef"},
        {"empty clipboard without selection", "ab|cd", "", {KEY_ALT_V}, "ab|cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_text(c.before);
        set_clipboard(c.clipboard);
        push_keys(c.keys);
        run_editor();
        EXPECT_EQ(state_text(), c.after);
        EXPECT_EQ(clipboard_text(), c.clipboard);
        // The expected flag comes from comparing the two strings, the '|' included. That works
        // because no row moves the cursor without changing the text; a row that did would wrongly
        // expect modified to be true.
        EXPECT_EQ(editor_state.modified, std::string(c.before) != std::string(c.after));
    }
}

TEST_F(ClipboardTest, CutThenPasteElsewhere) {
    // Cutting "one" leaves " two", four characters. Ctrl+PgDn goes to the end, position 4, and the
    // paste lands there.
    put_text("|one two");
    push_keys(
        {KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, KEY_ALT_X, KEY_CTRL_PGDN, KEY_ALT_V});
    run_editor();
    EXPECT_EQ(state_text(), " twoone|");
    EXPECT_TRUE(editor_state.modified);
}

TEST_F(ClipboardTest, PasteAtTheCapacity) {
    // The limit is 65535 characters, counted after the selection is taken off: 65535 - 3 + 3 just
    // fits, while 65535 - 3 + 4 = 65536 is refused.
    struct Case {
        const char* what;
        int text_length;
        int clipboard_length;
        int selected;  // selected with Shift+Left from the end of the text
        bool full;
        int length_after;
    };
    const Case cases[] = {
        {"10 bytes into 65530", 65530, 10, 0, true, 65530},
        {"5 bytes into 65530: exact fit", 65530, 5, 0, false, 65535},
        {"over 3 selected bytes of 65535: exact fit", 65535, 3, 3, false, 65535},
        {"4 over 3 selected bytes of 65535", 65535, 4, 3, true, 65535},
        {"empty clipboard at 65535", 65535, 0, 0, false, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_text(std::string(size_t(c.text_length), 'a') + "|");
        set_clipboard(std::string(size_t(c.clipboard_length), 'b'));
        for (int i = 0; i < c.selected; ++i)
            push_keys({KEY_SHIFT_LEFT});
        push_keys({KEY_ALT_V});
        run_editor();
        EXPECT_EQ(buffer_full_shown(), c.full);
        EXPECT_EQ(text_buffer.length, c.length_after);
        EXPECT_EQ(clipboard.clipboard_length, c.clipboard_length);
        if (c.full) {
            // Nothing moved: the text is as it was, the cursor where the selection left it.
            EXPECT_EQ(buffer_text(), std::string(size_t(c.text_length), 'a'));
            EXPECT_EQ(editor_state.cursor, c.text_length - c.selected);
            // The refused paste has used the selection up all the same, so a following key
            // wouldn't replace it.
            EXPECT_EQ(editor_state.selection_age, 0);
        } else {
            EXPECT_EQ(editor_state.cursor, c.length_after);
            // From the place where the selection began, the rest of the text must be exactly the
            // pasted bytes: from 65530 on "bbbbb", from 65532 on "bbb". With an empty clipboard
            // the position equals the length, for which substr gives an empty string.
            EXPECT_EQ(buffer_text().substr(size_t(c.text_length - c.selected)),
                      std::string(size_t(c.clipboard_length), 'b'));
        }
    }
}

// ---------------------------------------------------------------- pastes from the terminal

// A paste is text: its line ends (CR LF, LF or CR, as terminals send them) become line breaks,
// it replaces a selection as Alt-V does, and the clipboard is left alone.
TEST_F(ClipboardTest, TerminalPasteIsInsertedAsText) {
    // A CR LF pair counts as one line break, while two LF in a row stay two. The empty paste
    // leaves the text alone, but the selection is no longer shown afterwards: "ab|cd" has no '^'.
    const struct {
        const char* what;
        const char* before;
        std::string pasted;
        std::initializer_list<uint16_t> keys_before;
        const char* after;
    } cases[] = {
        {"CR LF", "a|b", "1\r\n2\r\n", {}, "a1\n2\n|b"},
        {"LF", "a|b", "1\n\n2", {}, "a1\n\n2|b"},
        {"CR, as tmux and xterm send", "a|b", "1\r2\r", {}, "a1\n2\n|b"},
        {"Tab and code-page bytes kept", "|", "\tx\x82", {}, "\tx\x82|"},
        {"over a selection", "a|bcd", "XY", {KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT}, "aXY|d"},
        {"an empty paste changes nothing", "a|bcd", "", {KEY_SHIFT_RIGHT}, "ab|cd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_text(c.before);
        // A known text in the clipboard would reveal a paste that was routed through it.
        set_clipboard("clip");
        push_keys(c.keys_before);
        vpc::headless::push_paste(c.pasted);
        ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
        EXPECT_EQ(state_text(), c.after);
        EXPECT_EQ(clipboard_text(), "clip");
    }
}

// However long, a paste is one change: one Ctrl-Z takes it back whole, with the selection it
// replaced, and Ctrl-Y makes it again.
TEST_F(ClipboardTest, TerminalPasteIsOneUndoStep) {
    // What the terminal sends and what the text should hold differ only in the line ends, CR
    // against LF. The 140 lines come to 2272 bytes.
    std::string pasted, inserted;
    for (int line = 1; line <= 140; ++line) {
        pasted += "DEBUG \"line " + std::to_string(line) + "\"\r";
        inserted += "DEBUG \"line " + std::to_string(line) + "\"\n";
    }
    put_text("keep |this");
    // Selects "this", so the one step has to cover both the removal of four characters and the
    // insertion.
    push_keys({KEY_SHIFT_END});
    vpc::headless::push_paste(pasted);
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(buffer_text(), "keep " + inserted);
    push_keys({KEY_CTRL_Z});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    // Undo also brings back the selection as it was, with the mark at 5 and the cursor at 9.
    EXPECT_EQ(state_text(), "keep ^this|");
    EXPECT_FALSE(editor_state.modified);
    push_keys({KEY_CTRL_Y});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(state_text(), "keep " + inserted + "|");
}

// A paste that would make the text too long is refused whole, counted after its line ends
// have become the text's own; the text stays as it was.
TEST_F(ClipboardTest, TerminalPasteAtTheCapacity) {
    // Ten bytes of CR LF would overrun 65530, but they become five line breaks and end at exactly
    // 65535. In the last row the text passed is empty and only too_large is set, so the refusal
    // has to come from that flag and not from a count.
    const struct {
        const char* what;
        int text_length;
        std::string pasted;
        bool too_large;
        bool full;
        int length_after;
    } cases[] = {
        {"6 bytes into 65530", 65530, "bbbbbb", false, true, 65530},
        {"5 bytes into 65530: exact fit", 65530, "bbbbb", false, false, 65535},
        {"5 CR LF line ends into 65530", 65530, "\r\n\r\n\r\n\r\n\r\n", false, false, 65535},
        {"more than the terminal's paste may hold", 0, "", true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_text(std::string(size_t(c.text_length), 'a') + "|");
        vpc::headless::push_paste(c.pasted, c.too_large);
        run_editor();
        EXPECT_EQ(buffer_full_shown(), c.full);
        EXPECT_EQ(text_buffer.length, c.length_after);
        if (c.full) {
            EXPECT_EQ(buffer_text(), std::string(size_t(c.text_length), 'a'));
        }
    }
}

}  // namespace
