// Undo and redo through the keys: every kind of change, the grouping of typed characters, the
// modified flag, the journal's bounds and loading.
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "editor/clipboard.h"
#include "editor/find.h"
#include "editor_fixture.h"

namespace {

using namespace editor_test;

constexpr uint8_t SHIFT = 0x02;  // left Shift in the BIOS shift flags

struct UndoCase {
    const char* name;
    const char* before;  // '|' the cursor
    std::vector<uint16_t> keys;
    const char* undone;  // after Ctrl-Z: '|' the cursor, '^' the mark of a selection shown
    const char* redone;  // after Ctrl-Y
};

const UndoCase UNDO_CASES[] = {
    {"typed run", "ab|cd", {'X', 'Y', 'Z'}, "ab|cd", "abXYZ|cd"},
    {"typing over a selection", "ab|cd", {KEY_SHIFT_RIGHT, 'X', 'Y'}, "ab^c|d", "abXY|d"},
    {"Tab is typed", "a|b", {'x', KEY_TAB}, "a|b", "ax\t|b"},
    {"Enter", "ab|cd", {KEY_ENTER}, "ab|cd", "ab\n|cd"},
    {"Enter over a selection", "a|bcd", {KEY_SHIFT_END, KEY_ENTER}, "a^bcd|", "a\n|"},
    {"BkSp", "abc|d", {KEY_BKSP}, "abc|d", "ab|d"},
    {"BkSp joining lines", "ab\n|cd", {KEY_BKSP}, "ab\n|cd", "ab|cd"},
    {"Del", "a|bcd", {KEY_DEL}, "a|bcd", "a|cd"},
    {"Shift+BkSp", "xy\nab|cd", {KEY_SHIFT_BKSP}, "xy\nab|cd", "xy\n|cd"},
    {"Shift+Del", "ab|cd\nxy", {KEY_SHIFT_DEL}, "ab|cd\nxy", "ab|\nxy"},
    {"Ctrl+BkSp", "xy\nab|cd\nz", {KEY_CTRL_BKSP}, "xy\nab|cd\nz", "xy\n|z"},
    {"Ctrl+BkSp on the last line", "xy\nab|cd", {KEY_CTRL_BKSP}, "xy\nab|cd", "xy\n|"},
    {"BkSp on a backward selection",
     "abc|de",
     {KEY_SHIFT_LEFT, KEY_SHIFT_LEFT, KEY_BKSP},
     "a|bc^de",
     "a|de"},
    {"Del on a selection", "a|bcd", {KEY_SHIFT_RIGHT, KEY_DEL}, "a^b|cd", "a|cd"},
    {"cut", "ab|cd", {KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, KEY_ALT_X}, "ab^cd|", "ab|"},
    {"paste", "|ab", {KEY_SHIFT_RIGHT, KEY_ALT_C, KEY_END, KEY_ALT_V}, "ab|", "aba|"},
    {"paste over a selection",
     "|abc",
     {KEY_SHIFT_RIGHT, KEY_ALT_C, KEY_END, KEY_SHIFT_LEFT, KEY_ALT_V},
     "ab|c^",
     "aba|"},
    {"paste of a line break",
     "a|b",
     {KEY_ENTER, KEY_SHIFT_LEFT, KEY_ALT_C, KEY_CTRL_PGDN, KEY_ALT_V},
     "a\nb|",
     "a\nb\n|"},
    {"empty clipboard pasted over a selection",
     "ab|cd",
     {KEY_SHIFT_RIGHT, KEY_ALT_V},
     "ab^c|d",
     "ab|d"},
    {"replace of a found match",
     "|ab cd ef cd",
     {KEY_ALT_F, 'c', 'd', KEY_ENTER, 'X', KEY_ENTER, KEY_ALT_V},
     "ab ^cd| ef cd",
     "ab X| ef cd"},
};

// The clipboard and the find strings outlive a test otherwise.
class UndoTest : public EditorTest {
  protected:
    void SetUp() override {
        start();
        reset_clipboard();
        reset_find();
    }
};

class UndoKeys : public UndoTest, public ::testing::WithParamInterface<UndoCase> {};

TEST_P(UndoKeys, UndoRestoresAndRedoRepeats) {
    const UndoCase& c = GetParam();
    put_text(c.before);
    for (uint16_t key : c.keys)
        vpc::headless::push_keycode(key);
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    std::string changed = buffer_text();
    push_keys({KEY_CTRL_Z});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(state_text(), c.undone);
    push_keys({KEY_CTRL_Y});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(state_text(), c.redone);
    EXPECT_EQ(buffer_text(), changed);
    // Nothing further either way: one step only.
    push_keys({KEY_CTRL_Y});
    run_editor();
    EXPECT_EQ(buffer_text(), changed);
    std::string original = c.before;
    original.erase(original.find('|'), 1);
    push_keys({KEY_CTRL_Z, KEY_CTRL_Z, KEY_CTRL_Z});
    run_editor();
    EXPECT_EQ(buffer_text(), original);
}

std::string case_name(const ::testing::TestParamInfo<UndoCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(uint8_t(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryChange, UndoKeys, ::testing::ValuesIn(UNDO_CASES), case_name);

class Undo : public UndoTest {
  protected:
    // The text after each Ctrl-Z in turn.
    std::vector<std::string> undo_each(int times) {
        std::vector<std::string> texts;
        for (int i = 0; i < times; ++i) {
            push_keys({KEY_CTRL_Z});
            run_editor();
            texts.push_back(state_text());
        }
        return texts;
    }
};

TEST_F(Undo, TypedRunsEndAtEveryOtherKey) {
    const struct {
        const char* name;
        std::vector<uint16_t> keys;
        std::vector<std::string> undone;
    } cases[] = {
        {"a motion", {'a', 'b', KEY_RIGHT, 'c', 'd'}, {"abx|y", "|xy", "|xy"}},
        {"a line end", {'a', 'b', KEY_ENTER, 'c'}, {"ab\n|xy", "ab|xy", "|xy"}},
        {"a deletion", {'a', 'b', KEY_BKSP, 'c'}, {"a|xy", "ab|xy", "|xy"}},
        {"a key bound to nothing", {'a', 0x0101, 'b'}, {"a|xy", "|xy"}},
        {"an undo", {'a', 'b', KEY_CTRL_Z, 'c', 'd'}, {"|xy", "|xy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put_text("|xy");
        for (uint16_t key : c.keys)
            vpc::headless::push_keycode(key);
        run_editor();
        EXPECT_EQ(undo_each(int(c.undone.size())), c.undone);
    }
}

TEST_F(Undo, ModifiedFlagFollowsTheSavedState) {
    put_text("|");
    push_text("a");
    push_keys({KEY_ALT_S});
    push_text("NEW");
    push_keys({KEY_ENTER});
    run_editor();
    ASSERT_EQ(read_file("NEW.FT2"), "a");
    ASSERT_FALSE(editor_state.modified);
    const struct {
        std::vector<uint16_t> keys;
        const char* text;
        bool modified;
    } steps[] = {
        {{KEY_ENTER, 'b'}, "a\nb", true},
        {{KEY_CTRL_Z, KEY_CTRL_Z}, "a", false},  // back at the saved text
        {{KEY_CTRL_Z}, "", true},                // before the save
        {{KEY_CTRL_Y}, "a", false},
        {{KEY_CTRL_Z, 'c'}, "c", true},  // the saved text can no longer be redone
        {{KEY_CTRL_Z}, "", true},
        {{KEY_CTRL_Y}, "c", true},
    };
    for (const auto& s : steps) {
        for (uint16_t key : s.keys)
            vpc::headless::push_keycode(key);
        run_editor();
        EXPECT_EQ(buffer_text(), s.text);
        EXPECT_EQ(editor_state.modified, s.modified) << s.text;
    }
}

TEST_F(Undo, QuitAfterUndoingEveryChangeAsksNothing) {
    put_text("ab|");
    push_keys({'c', KEY_CTRL_Z, KEY_ALT_Q});
    EXPECT_EQ(run_editor(), RunEnd::Exited);
}

TEST_F(Undo, LoadingEmptiesTheJournal) {
    write_file("A.FT2", "file");
    put_text("|");
    push_text("typed");
    // Saved where the file list does not show it, so that the load asks nothing.
    push_keys({KEY_ALT_S});
    push_text("OLD.TXT");  // the first key leaves OLD.FT2 in the field, then .TXT goes in
    push_keys({KEY_SHIFT_DEL, KEY_ENTER, KEY_ALT_L, KEY_ENTER});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    ASSERT_EQ(read_file("OLD.TXT"), "typed");
    ASSERT_EQ(buffer_text(), "file");
    push_keys({KEY_CTRL_Z, KEY_CTRL_Z, KEY_CTRL_Y});
    run_editor();
    EXPECT_EQ(buffer_text(), "file");
    EXPECT_FALSE(editor_state.modified);
    // The loaded text is the saved state: a change and its undo leave it unmodified.
    push_keys({KEY_DEL, KEY_CTRL_Z});
    run_editor();
    EXPECT_EQ(state_text(), "|file");
    EXPECT_FALSE(editor_state.modified);
}

TEST_F(Undo, CtrlShiftZRedoes) {
    put_text("ab|");
    push_keys({'c', KEY_CTRL_Z});
    run_editor();
    ASSERT_EQ(buffer_text(), "ab");
    vpc::headless::push_key(0x1A, 0x2C, SHIFT);
    run_editor();
    EXPECT_EQ(state_text(), "abc|");
}

// The oldest steps go first once JOURNAL_STEPS changes are kept.
TEST_F(Undo, StepCountIsBounded) {
    put_text("|");
    const int changes = int(JOURNAL_STEPS) + 50;
    for (int i = 0; i < changes; ++i)
        push_keys({'x', KEY_LEFT});  // the motion ends each step
    run_editor();
    ASSERT_EQ(text_buffer.length, changes);
    for (int i = 0; i < changes; ++i)
        push_keys({KEY_CTRL_Z});
    run_editor();
    EXPECT_EQ(text_buffer.length, changes - int(JOURNAL_STEPS));
    for (int i = 0; i < changes; ++i)
        push_keys({KEY_CTRL_Y});
    run_editor();
    EXPECT_EQ(text_buffer.length, changes);
}

// Steps of 60000 bytes each: four fit in the ring of 256 KiB, a fifth drops the oldest.
TEST_F(Undo, RingOfTextBytesIsBounded) {
    static_assert(JOURNAL_RING_SIZE == 262144);
    put_text(std::string(60000, 'a') + "|");
    const std::vector<uint16_t> select_all = {KEY_CTRL_PGUP, KEY_SHIFT_CTRL_PGDN};
    for (int i = 0; i < 2; ++i) {
        for (uint16_t key : select_all)
            vpc::headless::push_keycode(key);
        push_keys({KEY_ALT_X, KEY_ALT_V});
    }
    for (uint16_t key : select_all)
        vpc::headless::push_keycode(key);
    push_keys({KEY_ALT_X});  // the fifth step
    run_editor();
    ASSERT_EQ(text_buffer.length, 0);
    std::vector<size_t> lengths;
    for (int i = 0; i < 6; ++i) {
        push_keys({KEY_CTRL_Z});
        run_editor();
        lengths.push_back(text_buffer.length);
    }
    // Undone: the cut, the paste, the cut, the paste; the first cut was dropped.
    EXPECT_EQ(lengths, (std::vector<size_t>{60000, 0, 60000, 0, 0, 0}));
}

// A large text costs a step only the bytes it changes: typing, undoing and redoing at the end
// of a text at capacity.
TEST_F(Undo, TextAtCapacity) {
    std::string text(TEXT_CAPACITY - 3, 'w');
    put_text(text + "|");
    push_keys({'a', 'b', 'c', KEY_CTRL_PGUP, KEY_SHIFT_CTRL_PGDN, KEY_ALT_X, KEY_CTRL_Z});
    run_editor();
    EXPECT_EQ(buffer_text(), text + "abc");
    push_keys({KEY_CTRL_Z});
    run_editor();
    EXPECT_EQ(buffer_text(), text);
    EXPECT_FALSE(editor_state.modified);
}

// Random edits, with undos and redos among them: undoing every step gives back the text the
// round started from, redoing every step the text of the newest one.
TEST_F(Undo, RandomEditsUndoToTheStartAndRedoToTheEnd) {
    const uint16_t keys[] = {KEY_ENTER,      KEY_BKSP,       KEY_DEL,        KEY_SHIFT_BKSP,
                             KEY_SHIFT_DEL,  KEY_CTRL_BKSP,  KEY_LEFT,       KEY_RIGHT,
                             KEY_UP,         KEY_DOWN,       KEY_SHIFT_LEFT, KEY_SHIFT_RIGHT,
                             KEY_SHIFT_DOWN, KEY_SHIFT_HOME, KEY_ALT_X,      KEY_ALT_C,
                             KEY_ALT_V,      KEY_CTRL_Z,     KEY_CTRL_Z,     KEY_CTRL_Y,
                             KEY_SHIFT_INS,  KEY_TAB,        KEY_CTRL_LEFT,  KEY_SHIFT_CTRL_RIGHT};
    std::mt19937 rng(20261224);
    auto below = [&](size_t n) { return size_t(rng() % n); };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::string start_text;
        for (size_t i = below(200); i > 0; --i)
            start_text += "ab \n"[below(4)];
        put_text(start_text);
        editor_state.cursor = uint16_t(below(start_text.size() + 1));
        for (int i = 0; i < 400; ++i)
            vpc::headless::push_keycode(below(3) == 0 ? uint16_t("xyz"[below(3)])
                                                      : keys[below(std::size(keys))]);
        for (int i = 0; i < 500; ++i)
            push_keys({KEY_CTRL_Y});  // to the newest step, past the undos at the end
        run_editor();
        ASSERT_EQ(undo_journal.first, 0u);  // nothing dropped, or the start is out of reach
        std::string end_text = buffer_text();
        for (int i = 0; i < 500; ++i)
            push_keys({KEY_CTRL_Z});
        run_editor();
        EXPECT_EQ(buffer_text(), start_text);
        EXPECT_FALSE(editor_state.modified);
        for (int i = 0; i < 500; ++i)
            push_keys({KEY_CTRL_Y});
        run_editor();
        EXPECT_EQ(buffer_text(), end_text);
    }
}

// ---------------------------------------------------------------- paging typed ahead

std::vector<std::string> whole_screen() {
    std::vector<std::string> rows;
    for (int r = 0; r < screen.rows; ++r)
        rows.push_back(screen_row(r));
    return rows;
}

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line " + std::to_string(i) + (i + 1 < count ? "\n" : "");
    return text;
}

class TypedAhead : public EditorTest {};

// The line the cursor is in.
std::string cursor_line() {
    std::string text = buffer_text();
    size_t start = line_start(editor_state.cursor);
    return text.substr(start, text.find('\n', start) - start);
}

// Five PgDn in one burst page as far as five spaced out, with a redraw after each. On 21 text
// rows the first goes to the bottom row (line 20), each further one 21 lines on, and the redraw
// brings the cursor's line to the bottom row: lines 41, 62, 83, 104. From the end (the top row
// at line 179) PgUp goes to the top row, then 21 lines back each time: 158, 137, 116, 95.
TEST_F(TypedAhead, BurstOfPagesMovesAsFarAsSpacedOut) {
    const struct {
        uint16_t key;
        bool from_end;
        const char* top_line;
        const char* cursor_line;
    } cases[] = {
        {KEY_PGDN, false, "line 84", "line 104"},
        {KEY_SHIFT_PGDN, false, "line 84", "line 104"},
        {KEY_PGUP, true, "line 95", "line 95"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.key);
        std::vector<std::string> screens[2];
        uint16_t cursors[2];
        for (int burst = 0; burst < 2; ++burst) {
            put_text("|" + numbered_lines(200));
            if (c.from_end) editor_state.cursor = text_buffer.length;
            run_editor();
            for (int i = 0; i < 5; ++i) {
                push_keys({c.key});
                if (!burst) run_editor();
            }
            if (burst) vpc::headless::deliver_keys();  // all five in the BIOS buffer at once
            run_editor();
            screens[burst] = whole_screen();
            cursors[burst] = editor_state.cursor;
        }
        EXPECT_EQ(screens[1], screens[0]);
        EXPECT_EQ(cursors[1], cursors[0]);
        EXPECT_EQ(text_row(0).substr(0, 7), c.top_line);
        EXPECT_EQ(cursor_line(), c.cursor_line);
    }
}

}  // namespace
