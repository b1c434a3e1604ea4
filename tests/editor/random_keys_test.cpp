// Long random key sequences typed into random texts: after every key the buffer and the editor
// state must be consistent and the redraw must show the cursor where it is; at the end, saving
// and loading again must give the same text.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "editor_fixture.h"

namespace {

using namespace editor_test;

// Everything the loop binds except the commands that open a dialog and wait (files, quit,
// help, find, compile, identify), which have their own tests.
const uint16_t COMMAND_KEYS[] = {
    KEY_TAB,
    KEY_ENTER,
    KEY_BKSP,
    KEY_DEL,
    KEY_SHIFT_BKSP,
    KEY_SHIFT_DEL,
    KEY_CTRL_BKSP,
    KEY_LEFT,
    KEY_RIGHT,
    KEY_UP,
    KEY_DOWN,
    KEY_HOME,
    KEY_END,
    KEY_PGUP,
    KEY_PGDN,
    KEY_CTRL_PGUP,
    KEY_CTRL_PGDN,
    KEY_CTRL_LEFT,
    KEY_CTRL_RIGHT,
    KEY_SHIFT_LEFT,
    KEY_SHIFT_RIGHT,
    KEY_SHIFT_UP,
    KEY_SHIFT_DOWN,
    KEY_SHIFT_HOME,
    KEY_SHIFT_END,
    KEY_SHIFT_PGUP,
    KEY_SHIFT_PGDN,
    KEY_SHIFT_CTRL_PGUP,
    KEY_SHIFT_CTRL_PGDN,
    KEY_SHIFT_CTRL_LEFT,
    KEY_SHIFT_CTRL_RIGHT,
    KEY_SHIFT_INS,
    KEY_ALT_X,
    KEY_ALT_C,
    KEY_ALT_V,
    KEY_ALT_N,
    KEY_CTRL_Z,
    KEY_CTRL_Y,
    0x0101,  // unbound
};
const char TEXT_CHARS[] = "ab_1 x\t\n\n\xE4";

class RandomKeys : public EditorTest {
  protected:
    std::mt19937 rng{20261223};
    int keys_handled = 0;

    int below(int n) { return int(rng() % uint32_t(n)); }

    std::string random_text(int length) {
        std::string s;
        for (int i = 0; i < length; ++i)
            s += TEXT_CHARS[below(int(sizeof TEXT_CHARS) - 1)];
        return s;
    }

    uint16_t random_key() {
        if (below(3) == 0) return uint8_t(TEXT_CHARS[below(6)]);
        return COMMAND_KEYS[below(int(std::size(COMMAND_KEYS)))];
    }

    void check_invariants(uint16_t key) {
        SCOPED_TRACE(testing::Message() << "after key " << std::hex << key);
        const TextBuffer& t = text_buffer;
        const EditorState& e = editor_state;
        ASSERT_LE(t.gap, t.length);
        ASSERT_LE(e.cursor, t.length);
        ASSERT_LE(e.selection_age, 2);
        ASSERT_LE(e.goal_age, 2);
        if (e.selection_age != 0) {
            ASSERT_LE(e.mark, t.length);
        }
        for (uint16_t p = 0; p < t.length; ++p) {
            uint8_t c = char_at(p);
            ASSERT_TRUE(c == 0 || c == 0x09 || c >= 0x20) << "byte " << int(c) << " at " << p;
        }
        redraw_editor();
        ASSERT_LE(e.top, t.length);
        ASSERT_EQ(line_start(e.top), e.top);
        ASSERT_LE(e.top, e.cursor);
        // The cursor's line is on screen, and with no selection its cell is the cursor cell.
        int row = 0;
        for (uint16_t p = e.top; p < line_start(e.cursor); p = next_line_start(p))
            ++row;
        ASSERT_LT(row, TEXT_HEIGHT);
        int column = display_column(e.cursor) - e.hscroll;
        ASSERT_GE(column, 0);
        ASSERT_LT(column, TEXT_WIDTH);
        if (e.selection_age == 0) {
            ASSERT_EQ(text_attribute(column, row), attribute_of(ATTR_EDIT_CURSOR));
        }
    }

    void run_round(const std::string& text, int keys) {
        put_text(text);
        editor_state.cursor = uint16_t(below(text_buffer.length + 1));
        run_editor();  // hands the loop its tables; ends at once, no key is waiting
        for (int i = 0; i < keys; ++i) {
            uint16_t key = random_key();
            vpc::headless::push_keycode(key);
            try {
                editor_pass();
            } catch (const vpc::headless::KeyboardExhausted&) {
                // A window ("Buffer full") waited for the next key: closing it is a key too.
            }
            ASSERT_EQ(vpc::headless::keys_left(), 0u);  // every key was taken
            check_invariants(key);
            if (HasFatalFailure()) return;
            ++keys_handled;
        }
        std::string before = buffer_text();
        set_file_name("ROUND.FT2");
        uint8_t saved = save_source();
        if (before.size() + std::count(before.begin(), before.end(), '\n') > TEXT_CAPACITY) {
            EXPECT_EQ(saved, FILE_TOO_LONG);
            return;
        }
        ASSERT_EQ(saved, FILE_OK);
        put_text("");
        ASSERT_EQ(load_source(), FILE_OK);
        EXPECT_EQ(buffer_text(), before);
    }
};

TEST_F(RandomKeys, SmallTexts) {
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        run_round(random_text(below(400)), 2000);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(keys_handled, 30 * 2000);
}

TEST_F(RandomKeys, NarrowScreenAndLongLines) {
    start(30, 8);
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += std::string(size_t(below(120)), 'w') + "\t\n";
    run_round(text, 5000);
}

TEST_F(RandomKeys, TextAtCapacity) {
    std::string text = random_text(int(TEXT_CAPACITY) - 40);
    run_round(text, 3000);
    EXPECT_EQ(keys_handled, 3000);
}

}  // namespace
