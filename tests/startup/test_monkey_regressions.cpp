// Faults the monkey found in the whole ft2edit, each pinned down by a small script.
#include <gtest/gtest.h>

#include <string>

#include "editor/clipboard.h"
#include "tests/editor/editor_fixture.h"

namespace {

using namespace editor_test;

// Forty lines "line 00" to "line 39", each 8 positions long with its end.
std::string forty_lines() {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
    return text;
}

class MonkeyRegressions : public EditorTest {};

// A selection from the end of the line above the top row into the top row, replaced by a typed
// character or by a paste: the two lines become one, and the top row must show it from its start.
TEST_F(MonkeyRegressions, ReplacingASelectionThatJoinsTheTopRowToTheLineAbove) {
    struct Case {
        const char* name;
        uint16_t key;
        std::string first_row;
    };
    const Case cases[] = {
        {"typed", '"', "line 09\"ine 10"},
        {"pasted", KEY_ALT_V, "line 09XYine 10"},
    };
    for (const Case& c : cases) {
        start();
        reset_clipboard();
        clipboard.text[0] = 'X';
        clipboard.text[1] = 'Y';
        clipboard.clipboard_length = 2;
        put_text(forty_lines());
        editor_state.cursor = 30 * 8;  // line 30 becomes the bottom row
        run_editor();
        ASSERT_EQ(editor_state.top, 10 * 8) << c.name;
        editor_state.mark = uint16_t(editor_state.top - 1);
        editor_state.cursor = uint16_t(editor_state.top + 1);
        editor_state.selection_age = 2;
        push_keys({c.key});
        run_editor();
        EXPECT_EQ(editor_state.top, line_start(editor_state.top)) << c.name;
        EXPECT_EQ(text_row(0).substr(0, c.first_row.size()), c.first_row) << c.name;
    }
}

}  // namespace

namespace {

// Keys typed ahead are handled without a redraw between them: after the whole text is deleted,
// the paging keys must not take the cursor to where the top row was.
TEST_F(MonkeyRegressions, PagingKeysTypedAheadAfterTheTextShrank) {
    struct Case {
        const char* name;
        uint16_t key;
    };
    const Case cases[] = {
        {"PgUp", KEY_PGUP},
        {"PgDn", KEY_PGDN},
        {"Shift+PgUp", KEY_SHIFT_PGUP},
        {"Shift+PgDn", KEY_SHIFT_PGDN},
    };
    for (const Case& c : cases) {
        start();
        put_text(forty_lines());
        editor_state.cursor = 30 * 8;
        redraw_editor();
        ASSERT_EQ(editor_state.top, 10 * 8) << c.name;
        push_keys({KEY_SHIFT_CTRL_PGUP, KEY_DEL, KEY_SHIFT_CTRL_PGDN, KEY_DEL, c.key, 'x'});
        vpc::headless::deliver_keys();
        run_editor();
        EXPECT_EQ(buffer_text(), "x") << c.name;
        EXPECT_EQ(editor_state.cursor, 1) << c.name;
        EXPECT_EQ(editor_state.top, 0) << c.name;
    }
}

}  // namespace
