/*
 * Feeds scripted keys to the real editor loop and compares the text, cursor and selection left
 * behind, and in some tests the screen cells. Single bindings are rows of a table, each run as its
 * own test on a freshly started editor; behaviour that needs a full buffer, a window, an exit or
 * several runs has a test of its own. In both kinds the text is set first, then the keys are
 * queued, and the loop runs until the queue is empty or the editor exits.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "editor_fixture.h"

namespace {

using namespace editor_test;

// One row of the table: a text, the keys typed into it and the text expected afterwards. For
// example "abc|d" with Shift+Left twice gives "a|bc^d": the mark stays at 3, where the selection
// began, and the cursor ends at 1.
struct KeyCase {
    // Also becomes the test's name through case_name, so two rows must still differ once their
    // punctuation has turned into underscores.
    const char* name;
    const char* before;  // '|' the cursor
    // Plain characters and KEY_ codes mix freely; 0x0101 serves as a key without a binding.
    std::vector<uint16_t> keys;
    // state_text writes '^' only while a selection is active, so a row without it also checks that
    // the selection has ended.
    const char* after;  // '|' the cursor, '^' the mark of a selection still shown
};

// Each case runs the real loop: keys are handled one pass each, exactly as typed.
const KeyCase KEY_CASES[] = {
    {"typing inserts", "ab|cd", {'X', 'Y'}, "abXY|cd"},
    {"Enter splits the line", "ab|cd", {KEY_ENTER}, "ab\n|cd"},
    {"Tab types one Tab", "ab|", {KEY_TAB}, "ab\t|"},
    {"BkSp", "abc|d", {KEY_BKSP}, "ab|d"},
    {"BkSp at 0 does nothing", "|abc", {KEY_BKSP}, "|abc"},
    {"BkSp joins lines", "ab\n|cd", {KEY_BKSP}, "ab|cd"},
    {"Del", "a|bcd", {KEY_DEL}, "a|cd"},
    {"Del at the end does nothing", "abc|", {KEY_DEL}, "abc|"},
    {"Shift+BkSp deletes to the line start", "xy\nab|cd", {KEY_SHIFT_BKSP}, "xy\n|cd"},
    {"Shift+Del keeps the line end", "ab|cd\nxy", {KEY_SHIFT_DEL}, "ab|\nxy"},
    {"Ctrl+BkSp deletes the line", "xy\nab|cd\nz", {KEY_CTRL_BKSP}, "xy\n|z"},
    {"Ctrl+BkSp on the last line keeps the NUL before it", "xy\nab|cd", {KEY_CTRL_BKSP}, "xy\n|"},
    {"Left and Right stop at the ends", "|ab", {KEY_LEFT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}, "ab|"},
    {"Home and End", "ab\ncd|ef\ngh", {KEY_HOME}, "ab\n|cdef\ngh"},
    {"End", "ab\nc|def\ngh", {KEY_END}, "ab\ncdef|\ngh"},
    {"Up keeps the column", "abcdef\nxyz|w", {KEY_UP}, "abc|def\nxyzw"},
    {"Down to a shorter line", "abcdef|\nxy", {KEY_DOWN}, "abcdef\nxy|"},
    {"Up Up Down keeps the first goal column",
     "x\nabcdef\nabc|def",
     {KEY_UP, KEY_UP, KEY_DOWN},
     "x\nabc|def\nabcdef"},
    {"Up Right Up takes a new goal column",
     "abcdef\nx\nabc|def",
     {KEY_UP, KEY_RIGHT, KEY_UP},
     "abcdef\n|x\nabcdef"},
    {"Down lands on a Tab that passes the goal",
     "abcde|f\nabc\txyz",
     {KEY_DOWN},
     "abcdef\nabc|\txyz"},
    {"Up on the first line goes to the goal column", "ab|cd", {KEY_UP}, "ab|cd"},
    {"Down on the last line stays in it", "x\nab|cd", {KEY_DOWN}, "x\nab|cd"},
    {"PgDn on a short text goes to the last line start",
     "a|b\nc\nde",
     {KEY_PGDN, KEY_PGDN},
     "ab\nc\n|de"},
    {"PgUp goes to the top row", "ab\nc|d", {KEY_PGUP}, "|ab\ncd"},
    {"Ctrl+PgUp and Ctrl+PgDn", "ab|\ncd", {KEY_CTRL_PGDN}, "ab\ncd|"},
    {"Ctrl+PgUp", "ab\nc|d", {KEY_CTRL_PGUP}, "|ab\ncd"},
    {"Ctrl+Left to the start of the word", "one tw|o", {KEY_CTRL_LEFT}, "one |two"},
    {"Ctrl+Left from a word start to the previous word", "one |two", {KEY_CTRL_LEFT}, "|one two"},
    {"Ctrl+Left over blanks", "one  | two", {KEY_CTRL_LEFT}, "|one   two"},
    {"Ctrl+Left at the text start", "|  one", {KEY_CTRL_LEFT}, "|  one"},
    {"Ctrl+Right to the next word", "o|ne  two", {KEY_CTRL_RIGHT}, "one  |two"},
    {"Ctrl+Right in the last word goes to the end", "one t|wo", {KEY_CTRL_RIGHT}, "one two|"},
    {"Shift+Right three times selects",
     "abcde|fghij",
     {KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT},
     "abcde^fgh|ij"},
    {"Right after Shift+Right drops the selection", "ab|cd", {KEY_SHIFT_RIGHT, KEY_RIGHT}, "abcd|"},
    {"Shift+Left backwards", "abc|d", {KEY_SHIFT_LEFT, KEY_SHIFT_LEFT}, "a|bc^d"},
    {"Shift+Down and Shift+Up", "ab|c\nxyz", {KEY_SHIFT_DOWN}, "ab^c\nxy|z"},
    {"Shift+Home", "ab\ncd|e", {KEY_SHIFT_HOME}, "ab\n|cd^e"},
    {"Shift+End", "a|bc\nd", {KEY_SHIFT_END}, "a^bc|\nd"},
    {"Shift+Ctrl+PgDn", "a|b\nc", {KEY_SHIFT_CTRL_PGDN}, "a^b\nc|"},
    {"Shift+Ctrl+PgUp", "ab\nc|", {KEY_SHIFT_CTRL_PGUP}, "|ab\nc^"},
    {"Shift+PgUp", "ab\nc|", {KEY_SHIFT_PGUP}, "|ab\nc^"},
    {"Shift+PgDn", "a|b\nc", {KEY_SHIFT_PGDN}, "a^b\n|c"},
    {"Shift+Ctrl+Right twice selects the next words in turn",
     "|ab cd ef",
     {KEY_SHIFT_CTRL_RIGHT, KEY_SHIFT_CTRL_RIGHT},
     "ab cd |ef^"},
    {"Shift+Ctrl+Left selects the word it stops on",
     "ab cd| ef",
     {KEY_SHIFT_CTRL_LEFT},
     "ab |cd^ ef"},
    {"Shift+Ins selects the word", "ab c|de f", {KEY_SHIFT_INS}, "ab |cde^ f"},
    {"Shift+Ins off a word does nothing", "ab | f", {KEY_SHIFT_INS}, "ab | f"},
    {"typing replaces the selection", "a|bcd", {KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, 'X'}, "aX|d"},
    {"Enter replaces the selection", "a|bcd", {KEY_SHIFT_RIGHT, KEY_ENTER}, "a\n|cd"},
    {"BkSp with a selection deletes it only", "ab|cd", {KEY_SHIFT_RIGHT, KEY_BKSP}, "ab|d"},
    {"Del with a selection deletes it only", "ab|cd", {KEY_SHIFT_LEFT, KEY_DEL}, "a|cd"},
    {"Ctrl+BkSp with a selection deletes it only",
     "x\nab|cd",
     {KEY_SHIFT_RIGHT, KEY_CTRL_BKSP},
     "x\nab|d"},
    {"Shift+Del with a selection deletes it only",
     "ab|cd",
     {KEY_SHIFT_RIGHT, KEY_SHIFT_DEL},
     "ab|d"},
    {"Esc drops a selection and does not quit", "ab|cd", {KEY_SHIFT_RIGHT, KEY_ESC, 'X'}, "abcX|d"},
    {"an unbound key ends a selection", "ab|cd", {KEY_SHIFT_RIGHT, 0x0101, 'X'}, "abcX|d"},
    {"an unbound key ends a goal column",
     "abcdef\nx\nab|c",
     {KEY_UP, 0x0101, KEY_UP},
     "a|bcdef\nx\nabc"},
};

class EditorKeys : public EditorTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(EditorKeys, Binding) {
    const KeyCase& c = GetParam();
    put_text(c.before);
    // The whole sequence is queued before the loop starts, since the run ends at the first key
    // that is missing.
    for (uint16_t key : c.keys)
        vpc::headless::push_keycode(key);
    // A row whose keys made the editor exit fails here, before its text is compared.
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(state_text(), c.after);
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so every other
// character is replaced: "Shift+Ctrl+PgDn" becomes "Shift_Ctrl_PgDn".
std::string case_name(const ::testing::TestParamInfo<KeyCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) {
        // The cast matters where char is signed: isalnum is undefined for negative values other
        // than EOF.
        name += std::isalnum(uint8_t(*p)) ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(AllBindings, EditorKeys, ::testing::ValuesIn(KEY_CASES), case_name);

class EditorLoop : public EditorTest {};

TEST_F(EditorLoop, TypingAtCapacityShowsBufferFull) {
    // TEXT_CAPACITY - 1 letters and the b fill the buffer exactly, with the cursor just before the
    // b.
    put_text(std::string(TEXT_CAPACITY - 1, 'a') + "|b");
    push_keys({'X'});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    // The window waits for its key: 19 x 3 centred gives its first text row at screen row 12.
    EXPECT_EQ(screen_row(12, 30, 19), "ERROR \x04 Buffer full");
    // 11 + 4 + 4 = 19 columns, the same width as the message row above.
    EXPECT_EQ(screen_row(14, 30, 19), "Hit any key    Edit");
    EXPECT_EQ(text_buffer.length, TEXT_CAPACITY);
    // The cursor and the b are where they were, so the X was refused outright and did not
    // overwrite or push out a character.
    EXPECT_EQ(editor_state.cursor, TEXT_CAPACITY - 1);
    EXPECT_EQ(char_at(TEXT_CAPACITY - 1), 'b');
}

TEST_F(EditorLoop, KeyClosingBufferFullIsNotTyped) {
    put_text(std::string(TEXT_CAPACITY - 1, 'a') + "|b");
    // X opens the window, Y closes it and Right moves past the b. If Y were typed as well, it
    // would be refused in turn and Right would go to the second window, leaving the cursor at
    // TEXT_CAPACITY - 1.
    push_keys({'X', 'Y', KEY_RIGHT});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(text_buffer.length, TEXT_CAPACITY);
    EXPECT_EQ(char_at(TEXT_CAPACITY - 1), 'b');
    EXPECT_EQ(editor_state.cursor, TEXT_CAPACITY);
    EXPECT_NE(screen_row(12, 30, 19), "ERROR \x04 Buffer full");  // redrawn without the window
}

// The selected a has to be deleted before the room for X is checked; in the other order the full
// buffer would refuse a replacement that does not make the text longer.
TEST_F(EditorLoop, TypingOverASelectionWorksAtCapacity) {
    put_text("|ab" + std::string(TEXT_CAPACITY - 2, 'a'));
    push_keys({KEY_SHIFT_RIGHT, 'X'});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(text_buffer.length, TEXT_CAPACITY);
    EXPECT_EQ(char_at(0), 'X');
    EXPECT_EQ(char_at(1), 'b');
    EXPECT_EQ(editor_state.cursor, 1);
}

TEST_F(EditorLoop, GlobalCommandsKeepTheSelection) {
    // Alt-I finds no module here; the window closes with a key, and the selection is still
    // active, so typing replaces it. F1 keeps it the same way.
    for (uint16_t command : {KEY_ALT_I, KEY_F1}) {
        put_text("ab|cd");
        // Shift+Right selects the c, the command opens its window and Esc closes it. Had the
        // selection been lost on the way, X would be inserted after the c and give "abcX|d".
        push_keys({KEY_SHIFT_RIGHT, command, KEY_ESC, 'X'});
        ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
        // The key code is printed on failure because both commands share this check.
        EXPECT_EQ(state_text(), "abX|d") << std::hex << command;
    }
}

TEST_F(EditorLoop, EscWithoutSelectionQuitsAnUnchangedText) {
    // put_text clears the modified flag, so Esc can leave without the question about saving.
    put_text("ab|c");
    push_keys({KEY_ESC});
    EXPECT_EQ(run_editor(), RunEnd::Exited);
}

TEST_F(EditorLoop, ModifiedFlagFollowsEdits) {
    put_text("ab|c");
    // Moving and selecting alone must leave the flag clear.
    push_keys({KEY_LEFT, KEY_SHIFT_RIGHT, KEY_CTRL_LEFT});
    run_editor();
    EXPECT_FALSE(editor_state.modified);
    // This second run goes on with the text and cursor of the first. The x is typed and deleted
    // again, so the text equals the original, yet the flag stays set: it records that edits
    // happened and does not compare contents.
    push_keys({'x', KEY_BKSP});
    run_editor();
    EXPECT_EQ(buffer_text(), "abc");
    EXPECT_TRUE(editor_state.modified);
}

TEST_F(EditorLoop, QueuedKeysAreHandledBeforeOneRedraw) {
    put_text("|");
    push_text("abc");
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    // The blank after the c is compared too, so a leftover character there would fail.
    EXPECT_EQ(text_row(0).substr(0, 4), "abc ");
    // Three letters from offset 0 put the cursor at column 3, the blank cell behind the c.
    EXPECT_EQ(text_attribute(3, 0), attribute_of(ATTR_EDIT_CURSOR));
}

}  // namespace
