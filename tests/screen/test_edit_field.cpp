/*
 * Drives the one-line field editor with scripted keys and pastes, then checks the text in the
 * buffer and the cells in video memory. A test fills a Field, start() sets up the screen, queues
 * the keys and places the output position, and edit_field works on the buffer in place. A script
 * that ends in Enter or Esc makes edit_field return; one that runs out raises KeyboardExhausted,
 * which leaves the field as it was in mid-edit for inspection. show_field is also tested by
 * itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "screen/edit_field.h"
#include "tests/screen/video_cells.h"

using namespace test_screen;
namespace headless = vpc::headless;

namespace {

constexpr int FIELD_COLUMN = 10;
constexpr int FIELD_ROW = 5;

// The parameter is a reference to the array, so sizeof covers the whole buffer. At most FIELD_SIZE
// characters are copied, which leaves the byte at index FIELD_SIZE as the closing 00h even for a
// full field.
void set_field(Field& field, const std::string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min<size_t>(text.size(), FIELD_SIZE));
}

// Stops at the first 00h or after 32 characters, so a full field is read without its closing byte.
std::string field_text(const Field& field) {
    return std::string(reinterpret_cast<const char*>(field), strnlen((const char*)field, 32));
}

// The screen set-up resets the machine, so it has to come before the keys are queued and the
// position is set. The field is drawn from that position on.
void start(std::initializer_list<KeyCode> keys) {
    start_direct_screen();
    for (KeyCode key : keys)
        headless::push_keycode(key);
    position(FIELD_COLUMN, FIELD_ROW);
}

// The cursor cell as the field last showed it, or -1 when none is shown.
int shown_cursor() {
    int found = -1;
    for (int i = 0; i < FIELD_SIZE; ++i) {
        // The cursor is recognised by its attribute alone, so this works as long as the cursor and
        // text attributes differ.
        if (cell(FIELD_COLUMN + i, FIELD_ROW).attr == attribute_of(ATTR_FIELD_CURSOR)) {
            EXPECT_EQ(found, -1) << "two cursor cells";
            found = i;
        }
    }
    return found;
}

// Keys that end without Enter or Esc leave the field in mid-edit, with the cursor shown.
struct MidEditCase {
    const char* what;
    FieldMode mode;
    const char* before;
    // An initializer_list does not own its keys. Those in the table below live as long as the
    // table; a case built from a temporary list and kept longer would dangle.
    std::initializer_list<KeyCode> keys;
    const char* after;
    int cursor;
};

// Editing starts with the cursor at 0 and the text "fresh": a character typed first replaces it,
// while another key keeps it. So X on PROG.FT2 gives X.FT2, but Right then X inserts at index 1
// and gives PXROG.FT2 with the cursor at 2. The cursor never passes index 31: of 33 typed
// characters the 32nd, '5', lands there and the 33rd, '6', takes its place.
const MidEditCase MID_EDIT_CASES[] = {
    {"a typed first key replaces the name", FIELD_FILE_NAME, "PROG.FT2", {'X'}, "X.FT2", 1},
    {"lower case is upper-cased", FIELD_FILE_NAME, "PROG.FT2", {'x', 'y'}, "XY.FT2", 2},
    {"a motion first key keeps the name",
     FIELD_FILE_NAME,
     "PROG.FT2",
     {KEY_RIGHT, 'X'},
     "PXROG.FT2",
     2},
    {"Ctrl+BkSp in a file name", FIELD_FILE_NAME, "PROG.FT2", {KEY_END, KEY_CTRL_BKSP}, ".FT2", 0},
    {"Ctrl+BkSp in a text", FIELD_TEXT, "abc", {KEY_END, KEY_CTRL_BKSP}, "", 0},
    {"a blank is ignored in a file name but ends freshness",
     FIELD_FILE_NAME,
     "PROG.FT2",
     {' ', 'A'},
     "APROG.FT2",
     1},
    {"a blank goes into a text", FIELD_TEXT, "ab", {KEY_END, ' ', 'c'}, "ab c", 4},
    {"Tab and Ctrl+Enter go into a text",
     FIELD_TEXT,
     "",
     {'a', KEY_TAB, KEY_CTRL_ENTER},
     "a\t\n",
     3},
    {"a typed Tab replaces the text like any character", FIELD_TEXT, "abc", {KEY_TAB}, "\t", 1},
    {"Tab and Ctrl+Enter are ignored in a file name",
     FIELD_FILE_NAME,
     "PROG.FT2",
     {KEY_TAB, KEY_CTRL_ENTER, 'a'},
     "APROG.FT2",
     1},
    {"case is kept in a text", FIELD_TEXT, "", {'a', 'B'}, "aB", 2},
    {"an unbound first key keeps the text", FIELD_TEXT, "abc", {KEY_F1, 'x'}, "xabc", 1},
    {"Right stops at the text end",
     FIELD_TEXT,
     "ab",
     {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, 'x'},
     "abx",
     3},
    {"Left stops at 0", FIELD_TEXT, "ab", {KEY_LEFT, 'x'}, "xab", 1},
    {"Home and End", FIELD_TEXT, "abc", {KEY_END, 'x', KEY_HOME, 'y'}, "yabcx", 1},
    {"BkSp deletes before the cursor", FIELD_TEXT, "abc", {KEY_END, KEY_BKSP}, "ab", 2},
    {"BkSp at 0 does nothing", FIELD_TEXT, "abc", {KEY_BKSP}, "abc", 0},
    {"Del at the cursor", FIELD_TEXT, "abc", {KEY_RIGHT, KEY_DEL}, "ac", 1},
    {"Del at the end changes nothing", FIELD_TEXT, "abc", {KEY_END, KEY_DEL}, "abc", 3},
    {"Shift+BkSp deletes up to the cursor",
     FIELD_TEXT,
     "abcdef",
     {KEY_RIGHT, KEY_RIGHT, KEY_SHIFT_BKSP},
     "cdef",
     0},
    {"Shift+Del deletes to the end",
     FIELD_TEXT,
     "abcdef",
     {KEY_RIGHT, KEY_RIGHT, KEY_SHIFT_DEL},
     "ab",
     2},
    {"in a full field the last character falls off",
     FIELD_TEXT,
     "0123456789ABCDEFGHIJKLMNOPQRSTUV",
     {KEY_HOME, 'x'},
     "x0123456789ABCDEFGHIJKLMNOPQRSTU",
     1},
    {"at index 31 each character replaces the last",
     FIELD_TEXT,
     "0123456789ABCDEFGHIJKLMNOPQRSTUV",
     {KEY_END, 'x', 'y'},
     "0123456789ABCDEFGHIJKLMNOPQRSTUy",
     31},
    {"typing 33 characters fills the field",
     FIELD_TEXT,
     "",
     {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q',
      'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', '0', '1', '2', '3', '4', '5', '6'},
     "abcdefghijklmnopqrstuvwxyz012346",
     31},
};

TEST(EditField, KeyRules) {
    for (const MidEditCase& c : MID_EDIT_CASES) {
        SCOPED_TRACE(c.what);
        Field field;
        set_field(field, c.before);
        start(c.keys);
        // None of these scripts holds Enter or Esc, so the exception is the expected way out, and
        // the checks below read what the keys did up to then.
        EXPECT_THROW(edit_field(field, c.mode), headless::KeyboardExhausted);
        EXPECT_EQ(field_text(field), c.after);
        EXPECT_EQ(shown_cursor(), c.cursor);
        // The closing 00h must survive even when the text fills all 32 cells.
        EXPECT_EQ(field[FIELD_SIZE], 0);
    }
}

// A paste from the terminal is typed into the field by the mode's rules: upper-cased without
// blanks and line ends for a file name, line ends as Ctrl+Enter in free text; a first paste
// replaces the old text as a typed key does.
TEST(EditField, PasteIsTypedIntoTheField) {
    const struct {
        const char* what;
        FieldMode mode;
        std::initializer_list<KeyCode> keys_before;
        std::string pasted;
        const char* after;
        int cursor;
    } cases[] = {
        {"a file name", FIELD_FILE_NAME, {}, "my prog.ft2\r\n", "MYPROG.FT2", 10},
        {"a name without extension", FIELD_FILE_NAME, {}, "new", "NEW.FT2", 3},
        {"into a name being edited", FIELD_FILE_NAME, {KEY_HOME}, "a", "APROG.FT2", 1},
        {"free text with line ends", FIELD_TEXT, {}, "a\r\nb\nc\td", "a\nb\nc\td", 7},
        {"longer than the field", FIELD_TEXT, {}, std::string(40, 'x'), "", 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Field field;
        set_field(field, "PROG.FT2");
        start(c.keys_before);
        // Queued behind keys_before, so Home has already ended the freshness when the paste "a"
        // arrives: it is inserted and gives APROG.FT2.
        headless::push_paste(c.pasted);
        EXPECT_THROW(edit_field(field, c.mode), headless::KeyboardExhausted);
        // An empty after stands for the 40-character paste, of which 32 x's remain.
        EXPECT_EQ(field_text(field), *c.after ? std::string(c.after) : std::string(32, 'x'));
        EXPECT_EQ(shown_cursor(), c.cursor);
    }
}

// A paste larger than any program takes comes without its text: nothing of it is typed, in
// either mode, not even what a paste before it left.
TEST(EditField, APasteTooLargeTypesNothing) {
    for (FieldMode mode : {FIELD_FILE_NAME, FIELD_TEXT}) {
        SCOPED_TRACE(int(mode));
        Field field;
        set_field(field, "PROG.FT2");
        start({});
        headless::push_paste("ab");
        headless::push_paste("", true);
        EXPECT_THROW(edit_field(field, mode), headless::KeyboardExhausted);
        // The first paste replaces the old text as usual. Had the second one typed the first's
        // text again, the result would be ABAB.FT2 or "abab".
        EXPECT_EQ(field_text(field), mode == FIELD_FILE_NAME ? "AB.FT2" : "ab");
    }
}

TEST(EditField, EnterAcceptsAndShowsTheFieldWithoutCursor) {
    Field field;
    set_field(field, "PROG.FT2");
    // The 'z' behind Enter is there to be left over: the count of 1 at the end proves that reading
    // stopped.
    start({'n', 'e', 'w', KEY_ENTER, 'z'});
    EXPECT_EQ(edit_field(field, FIELD_FILE_NAME), FIELD_ACCEPTED);
    EXPECT_EQ(field_text(field), "NEW.FT2");
    EXPECT_EQ(shown_cursor(), -1);
    // Eight cells are compared for a name of seven characters: the last one, where PROG.FT2 had
    // its '2', must be blank.
    EXPECT_EQ(chars_at(FIELD_COLUMN, FIELD_ROW, 8), "NEW.FT2 ");
    EXPECT_EQ(headless::keys_left(), 1u);  // nothing read after Enter
}

TEST(EditField, EscRestoresExactlyTheTextFromBefore) {
    Field field;
    set_field(field, "hello");
    field[20] = 'q';  // bytes behind the first 00h come back as well
    Field before;
    std::memcpy(before, field, sizeof field);
    // Following the key rules above, the text goes from "hello" to "hXello", "hXllo", "hX", "" and
    // "y", so Esc has real changes to undo.
    start({KEY_RIGHT, 'X', KEY_DEL, KEY_SHIFT_DEL, KEY_CTRL_BKSP, 'y', KEY_ESC});
    EXPECT_EQ(edit_field(field, FIELD_TEXT), FIELD_CANCELLED);
    // Compares the whole buffer, since a string comparison would stop at the first 00h and miss
    // the byte at index 20.
    EXPECT_EQ(std::memcmp(field, before, sizeof field), 0);
    EXPECT_EQ(shown_cursor(), -1);
    EXPECT_EQ(chars_at(FIELD_COLUMN, FIELD_ROW, 5), "hello");
}

TEST(ShowField, BlanksLineFeedsAndEmptyCells) {
    start_direct_screen();
    Field field;
    set_field(field, "a b\n\t");
    position(FIELD_COLUMN, FIELD_ROW);
    show_field(field, 1);
    // A blank shows as 07h and a line feed as 19h, while a tab keeps its code 09h and the cells
    // behind the text are blank. The literal is split because "\x07b" would be read as one hex
    // escape.
    EXPECT_EQ(chars_at(FIELD_COLUMN, FIELD_ROW, 7),
              "a\x07"
              "b\x19\x09  ");
    std::string attrs(FIELD_SIZE, char(attribute_of(ATTR_FIELD_TEXT)));
    attrs[1] = char(attribute_of(ATTR_FIELD_CURSOR));
    EXPECT_EQ(attrs_at(FIELD_COLUMN, FIELD_ROW, FIELD_SIZE), attrs);
    EXPECT_EQ(cell(FIELD_COLUMN + FIELD_SIZE, FIELD_ROW).attr, 0);  // 32 cells, no more
    // The output position must come back unchanged; the second show_field below relies on it to
    // draw over the same cells.
    EXPECT_EQ(screen.output_column, FIELD_COLUMN);
    EXPECT_EQ(screen.output_row, FIELD_ROW);

    // The cells are 0 to 31, so a cursor of FIELD_SIZE lies outside them and none is shown.
    show_field(field, FIELD_SIZE);
    EXPECT_EQ(attrs_at(FIELD_COLUMN, FIELD_ROW, FIELD_SIZE),
              std::string(FIELD_SIZE, char(attribute_of(ATTR_FIELD_TEXT))));
}

}  // namespace
