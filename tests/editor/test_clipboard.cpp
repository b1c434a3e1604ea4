/*
 * Drives cut, copy and paste through the editor loop and checks the text, the cursor and the
 * clipboard afterwards. A test sets up the text and often the clipboard directly, queues the keys,
 * and calls run_editor, which handles them until it needs a key that is not there. Selections are
 * made with Shift keys rather than by setting the mark, so the tests also cover how the loop
 * starts, extends and ends a selection. The clipboard is a global that outlives a single run, so
 * it is reset or overwritten before the keys of each case.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/clipboard.h"
#include "editor/find.h"
#include "tests/editor/editor_fixture.h"

using namespace editor_test;

namespace {

class ClipboardTest : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        reset_clipboard();
        reset_find();
    }
};

std::string clipboard_text() {
    std::string s;
    // A zero byte is a line end, as in the text buffer; it is shown as '\n' so that expected
    // values can be plain literals.
    for (uint16_t i = 0; i < clipboard.clipboard_length; ++i) {
        s += clipboard.text[i] == 0 ? '\n' : char(clipboard.text[i]);
    }
    return s;
}

// The reverse of clipboard_text. The bytes are written without a bounds check, so the text must
// fit clipboard.text; the cases here use at most 10 bytes.
void set_clipboard(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
        clipboard.text[i] = text[i] == '\n' ? 0 : text[i];
    clipboard.clipboard_length = uint16_t(text.size());
}

// The "Buffer full" window is up (the run stopped in its "Hit any key").
bool buffer_full_shown() {
    // The space after \x04 ends the hex escape; without it the B of "Buffer" would be read as
    // another hex digit.
    return screen_row(12).find("ERROR \x04 Buffer full") != std::string::npos;
}

TEST_F(ClipboardTest, CutAndCopyOfSelectionsInBothDirections) {
    struct Case {
        const char* what;
        const char* before;
        std::initializer_list<uint16_t> keys;
        const char* after;  // '|' the cursor
        const char* clipboard;
    };
    // A cut leaves the cursor where the selected bytes began, whichever way they were selected,
    // while a copy leaves it where the selecting keys put it. Shift+Down from the start of a line
    // takes the line end along, so "y" moves up into its place.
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
        // Neighbouring cases expect the same clipboard, "cde" twice and then "cd" twice, so
        // without this a cut or copy that did nothing could pass on the previous result.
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
        // The cursor goes from 2 to 3 with Shift+Right and to 4 with Right; the last key then
        // changes nothing.
        EXPECT_EQ(state_text(), "abcd|");
        EXPECT_EQ(clipboard_text(), "old");
        EXPECT_FALSE(editor_state.modified);
    }
}

TEST_F(ClipboardTest, PasteInsertsAndKeepsTheClipboard) {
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
        // Only the last case has equal strings, and there the paste must not mark the text as
        // modified. The std::string conversions make this compare characters, not pointers.
        EXPECT_EQ(editor_state.modified, std::string(c.before) != std::string(c.after));
    }
}

TEST_F(ClipboardTest, CutThenPasteElsewhere) {
    put_text("|one two");
    push_keys(
        {KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, KEY_ALT_X, KEY_CTRL_PGDN, KEY_ALT_V});
    run_editor();
    // The cut leaves " two" with the cursor at its start, and Ctrl+PgDn takes it to the end of the
    // text before the paste.
    EXPECT_EQ(state_text(), " twoone|");
    EXPECT_TRUE(editor_state.modified);
}

TEST_F(ClipboardTest, PasteAtTheCapacity) {
    struct Case {
        const char* what;
        int text_length;
        int clipboard_length;
        int selected;  // selected with Shift+Left from the end of the text
        bool full;
        int length_after;
    };
    // The limit of 65535 applies to the length after the selection is replaced: 65535 - 3 + 3
    // fits, while 65535 - 3 + 4 = 65536 is one too many and would wrap to 0 in a uint16_t.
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
            // In the refused paste over a selection the cursor stays at 65535 - 3 = 65532; the
            // selection ends, but its bytes are still there.
            EXPECT_EQ(editor_state.cursor, c.text_length - c.selected);
            EXPECT_EQ(editor_state.selection_age, 0);
        } else {
            EXPECT_EQ(editor_state.cursor, c.length_after);
            // The pasted bytes must be the whole tail from where the selection began. For the
            // empty clipboard the start equals the text length, which substr accepts and answers
            // with an empty string.
            EXPECT_EQ(buffer_text().substr(size_t(c.text_length - c.selected)),
                      std::string(size_t(c.clipboard_length), 'b'));
        }
    }
}

}  // namespace
