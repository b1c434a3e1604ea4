/*
 * Drives the search commands and compares the text state, clipboard and screen cells they leave
 * behind. A typical test places a text with put_text, fills the find string directly with
 * set_field or through the dialog with push_find, queues keys and lets run_editor consume them.
 * Two tests call find_next or find_text themselves, to see state before another editor pass can
 * change it. The clipboard and both find strings are globals, so the fixture resets them before
 * each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "editor/clipboard.h"
#include "editor/find.h"
#include "tests/editor/editor_fixture.h"

using namespace editor_test;

namespace {

class FindTest : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        reset_clipboard();
        reset_find();
    }
};

// Field text as typed: '\n' is Ctrl+Enter.
void type_field(const std::string& text) {
    // The cast through uint8_t keeps a character above 7Fh from being sign-extended where char is
    // signed: 82h becomes key 0082h, not FF82h.
    for (char c : text)
        push_keys({c == '\n' ? KEY_CTRL_ENTER : uint16_t(uint8_t(c))});
}

// Alt-F with both strings typed and accepted.
void push_find(const std::string& find, const std::string& replacement) {
    // Only queues keys; the dialog opens and the search starts when the editor runs. An empty
    // string queues no key for its field, so that field is accepted with whatever it already held.
    push_keys({KEY_ALT_F});
    type_field(find);
    push_keys({KEY_ENTER});
    type_field(replacement);
    push_keys({KEY_ENTER});
}

void set_field(Field& field, const std::string& text) {
    // Clears the whole array first, so that a shorter text is followed by zeros and nothing of a
    // longer earlier string remains.
    std::memset(field, 0, sizeof field);
    for (size_t i = 0; i < text.size() && i < FIELD_SIZE; ++i)
        field[i] = uint8_t(text[i]);
}

std::string field_text(const Field& field) {
    // Stops at the first zero or at FIELD_SIZE, since a string that fills the field has no zero
    // after it.
    std::string s;
    for (int i = 0; i < FIELD_SIZE && field[i] != 0; ++i)
        s += char(field[i]);
    return s;
}

std::string clipboard_text() {
    std::string s;
    // Goes by the length, not by a zero: in the clipboard 00h is a line end, while in a field it
    // ends the string.
    for (uint16_t i = 0; i < clipboard.clipboard_length; ++i) {
        s += clipboard.text[i] == 0 ? '\n' : char(clipboard.text[i]);
    }
    return s;
}

// '^' marks the selection's other end in state_text, '|' the cursor.
TEST_F(FindTest, FindNextFromTheCursor) {
    struct Case {
        const char* what;
        const char* before;
        const char* find;
        const char* after;
    };
    // In the first case the cursor is at 2 in "abcab"; the "ab" at 0 lies behind it, so the one at
    // 3 is taken, with the mark at 3 and the cursor at 5.
    const Case cases[] = {
        {"first occurrence from the cursor", "ab|cab", "ab", "abc^ab|"},
        {"at the cursor", "|abab", "ab", "^ab|ab"},
        {"a match at the very end", "xx|ab", "ab", "xx^ab|"},
        {"across a line end", "a|b\ncd", "b\nc", "a^b\nc|d"},
        {"a line break at the end matches only at a line end", "|ab xab\nab", "ab\n",
         "ab x^ab\n|ab"},
        {"case matters", "|Word word", "word", "Word ^word|"},
        {"upper case does not match lower case", "|word", "WORD", "|word"},
        {"no match: silent, the cursor stays", "ab|cd", "zz", "ab|cd"},
        {"past the last occurrence", "ab ab|x", "ab", "ab ab|x"},
        {"overlapping: the search goes on after the match", "|aaa", "aa", "^aa|a"},
        {"a pattern longer than the text", "|ab", "abc", "|ab"},
        {"Tab and blank in the pattern", "|a\tb c", "\tb c", "a^\tb c|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_text(c.before);
        set_field(find_string, c.find);
        push_keys({KEY_ALT_N});
        run_editor();
        EXPECT_EQ(state_text(), c.after);
    }
}

TEST_F(FindTest, AMatchIsSelectedAndRecentred) {
    put_text("ab|cabc");
    set_field(find_string, "bc");
    // Called without run_editor, whose pass could age the selection. Starting from age 0 shows
    // that the 2 below comes from find_next. In "abcabc" the "bc" at 1 lies before the cursor, so
    // the one at 4 is found.
    editor_state.selection_age = 0;
    find_next();
    EXPECT_EQ(editor_state.mark, 4);
    EXPECT_EQ(editor_state.cursor, 6);
    EXPECT_EQ(editor_state.selection_age, 2);
    EXPECT_TRUE(editor_state.recentre);

    // Both values are cleared so that a failed search can be seen to leave them, the mark and the
    // cursor alone.
    editor_state.recentre = false;
    editor_state.selection_age = 0;
    find_next();  // nothing after the cursor
    EXPECT_EQ(editor_state.mark, 4);
    EXPECT_EQ(editor_state.cursor, 6);
    EXPECT_EQ(editor_state.selection_age, 0);
    EXPECT_FALSE(editor_state.recentre);
}

TEST_F(FindTest, AltNAfterAMatchFindsTheNextOneOnly) {
    put_text("|aaa");
    set_field(find_string, "aa");
    push_keys({KEY_ALT_N, KEY_ALT_N});
    run_editor();
    // No '^' here: the failed search does not renew the selection made by the first one.
    EXPECT_EQ(state_text(), "aa|a");  // the second search starts at 2 and finds nothing

    put_text("|x.x.x");
    set_field(find_string, "x");
    push_keys({KEY_ALT_N, KEY_ALT_N, KEY_ALT_N});
    run_editor();
    EXPECT_EQ(state_text(), "x.x.^x|");
}

TEST_F(FindTest, EmptyFindStringDoesNothing) {
    put_text("ab|c");
    push_keys({KEY_ALT_N});
    run_editor();
    EXPECT_EQ(state_text(), "ab|c");
    // An empty match at the cursor could leave the same text state, so the flag that a real match
    // sets is checked too.
    EXPECT_FALSE(editor_state.recentre);
}

TEST_F(FindTest, AltFFillsTheClipboardAndFinds) {
    put_text("|one\ntwo one");
    // Emptied so that the text found there afterwards can only be the replacement.
    clipboard.clipboard_length = 0;
    push_find("one", "1\n2");
    run_editor();
    EXPECT_EQ(state_text(), "^one|\ntwo one");
    EXPECT_EQ(field_text(find_string), "one");
    EXPECT_EQ(field_text(replacement_string), "1\n2");
    EXPECT_EQ(clipboard_text(), "1\n2");  // the line break as the text's line end
}

TEST_F(FindTest, ReplaceWithAltVAndGoOnWithAltN) {
    struct Case {
        const char* what;
        const char* before;
        const char* find;
        const char* replacement;
        // Number of Alt-V, Alt-N pairs after the first match, which Alt-F already selects. In "a a
        // a" the first Alt-V leaves the cursor at 2, behind the new "aa", and Alt-N goes on to the
        // "a" at 3. The last Alt-N finds nothing; a further Alt-V would insert the replacement
        // once more with no match selected.
        int replacements;
        const char* after;
    };
    const Case cases[] = {
        {"a replacement holding the find string is not found again", "|a a a", "a", "aa", 3,
         "aa aa aa|"},
        {"an empty replacement deletes the match", "|x-y-z", "-", "", 2, "xy|z"},
        {"a line break replaced by a blank", "|a\nb\nc", "\n", " ", 2, "a b |c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_text(c.before);
        // The empty replacement is queued as no keys at all, so without this the "aa" of the case
        // before could still be in the field.
        reset_find();
        push_find(c.find, c.replacement);
        for (int i = 0; i < c.replacements; ++i)
            push_keys({KEY_ALT_V, KEY_ALT_N});
        run_editor();
        EXPECT_EQ(state_text(), c.after);
    }
}

TEST_F(FindTest, EscInEitherFieldLeavesTheClipboardAlone) {
    // Esc in the find field.
    put_text("|abc abc");
    // A known clipboard text, different from both strings, makes an unwanted copy of the
    // replacement visible.
    clipboard.text[0] = 'K';
    clipboard.clipboard_length = 1;
    set_field(find_string, "abc");
    set_field(replacement_string, "R");
    push_keys({KEY_ALT_F, 'z', KEY_ESC});
    run_editor();
    EXPECT_EQ(state_text(), "|abc abc");
    EXPECT_EQ(clipboard_text(), "K");
    EXPECT_EQ(field_text(find_string), "abc");  // restored by the field editor
    EXPECT_EQ(field_text(replacement_string), "R");

    // Esc in the replacement field: the new find string stays, the replacement is restored.
    push_keys({KEY_ALT_F, 'b', 'c', KEY_ENTER, 'Q', KEY_ESC});
    run_editor();
    EXPECT_EQ(state_text(), "|abc abc");
    // The clipboard takes the replacement only once the second field is accepted, so accepting the
    // find string alone does not touch it.
    EXPECT_EQ(clipboard_text(), "K");
    // The first letter typed replaced the old "abc" instead of being added to it.
    EXPECT_EQ(field_text(find_string), "bc");
    EXPECT_EQ(field_text(replacement_string), "R");
}

TEST_F(FindTest, TheWindowAndItsKeyLines) {
    // The blank between the letters lets the field row below show how a blank is drawn: as 07h.
    set_field(replacement_string, "r r");
    // Stop while the find field is edited: window 32 x 9 at (24, 9) on 80 x 25.
    push_keys({KEY_ALT_F});
    // Returns when the keys run out, with the dialog still open and on the screen.
    run_editor();
    const int left = 24, top = 9;
    // Both headings are centred in the 32 columns: 14 characters start at (32 - 14) / 2 = 9, and
    // 18 characters at 7.
    EXPECT_EQ(screen_row(top + 0, left + 9, 14), "String to Find");
    EXPECT_EQ(screen_row(top + 4, left + 7, 18), "Replacement String");
    EXPECT_EQ(screen_row(top + 8, left, 10), "ESC Cancel");
    EXPECT_EQ(attribute_cell(left, top + 8), attribute_of(ATTR_DIALOG_KEY));
    EXPECT_EQ(attribute_cell(left + 3, top + 8), attribute_of(ATTR_DIALOG_TEXT));
    EXPECT_EQ(screen_row(top + 8, left + 28, 4), "Find");
    EXPECT_EQ(attribute_cell(left + 28, top + 8), attribute_of(ATTR_DIALOG_TITLE));
    // The replacement field shown without a cursor, the find field edited with one.
    EXPECT_EQ(screen_row(top + 6, left, 4), "r\x07r ");
    EXPECT_EQ(attribute_cell(left, top + 6), attribute_of(ATTR_FIELD_TEXT));
    EXPECT_EQ(attribute_cell(left, top + 2), attribute_of(ATTR_FIELD_CURSOR));
}

TEST_F(FindTest, TheReplacementFieldOffersEnterToo) {
    // Enter accepts the find field unchanged and moves on to the replacement field, where the run
    // stops.
    push_keys({KEY_ALT_F, KEY_ENTER});
    run_editor();
    const int left = 24, top = 9;
    EXPECT_EQ(screen_row(top + 8, left, 21), "ENTER Go   ESC Cancel");
    // "ENTER Go" and three blanks take columns 0 to 10, so the ESC hint starts at 11 here instead
    // of at 0.
    EXPECT_EQ(attribute_cell(left + 11, top + 8), attribute_of(ATTR_DIALOG_KEY));
    EXPECT_EQ(attribute_cell(left, top + 6), attribute_of(ATTR_FIELD_CURSOR));
}

TEST_F(FindTest, SearchingLineReplacesTheKeyHints) {
    put_text("|abc");
    set_field(find_string, "zz");  // no match: the window stays until the next redraw
    // Cleared so that the true value below must have been set by find_text.
    force_redraw = false;
    // Run the command itself, so that nothing redraws the editor afterwards.
    push_keys({KEY_ENTER, KEY_ENTER});
    find_text();
    // The message is padded to 21 columns, the length of "ENTER Go   ESC Cancel", so that nothing
    // of the hints remains; seven more blanks lead to "Find" at column 28.
    EXPECT_EQ(screen_row(9 + 8, 24, 32), "Searching...         " + std::string(7, ' ') + "Find");
    EXPECT_EQ(attribute_cell(24 + 20, 9 + 8), attribute_of(ATTR_DIALOG_TEXT));
    EXPECT_TRUE(force_redraw);
    EXPECT_EQ(editor_state.cursor, 0);
    EXPECT_EQ(clipboard.clipboard_length, 0);
}

}  // namespace
