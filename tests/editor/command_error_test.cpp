#include "editor/command_error.h"

#include <gtest/gtest.h>

#include "editor_fixture.h"

namespace {

using namespace editor_test;

// A command bound to an unused key that fails the way the compile commands do.
CompileError pending_error;
void failing_command(uint16_t) {
    throw pending_error;
}
const KeyEntry FAILING_ENTRIES[] = {{0x0101, failing_command}, {KEY_TABLE_END, nullptr}};
const KeyTable FAILING_KEYS = {FAILING_ENTRIES, search_edit_keys};

// Like run_editor, with FAILING_KEYS in place of GLOBAL_KEYS. A CompileError that left the loop
// would match neither handler and fail the test.
RunEnd run_with_failing_command() {
    try {
        editor_loop(FAILING_KEYS, EDIT_KEYS);
    } catch (const vpc::headless::KeyboardExhausted&) {
        return RunEnd::WaitingForKey;
    } catch (const vpc::headless::DosExit&) {
        return RunEnd::Exited;
    }
}

class CommandErrorTest : public EditorTest {};

TEST_F(CommandErrorTest, CompileErrorSelectsItsSpanAndShowsTheWindow) {
    struct Case {
        CompileCommand command;
        const char* title;
    };
    for (Case c : {Case{CompileCommand::Run, "Run"}, Case{CompileCommand::Map, "Map"},
                   Case{CompileCommand::Object, "Map"}}) {
        put_text("CON x = |y\nHIGH 1");
        compile_command = c.command;
        pending_error = {"Undefined symbol", true, {8, 9}};
        // No key follows for the window, so the run ends with it still on the screen.
        push_keys({0x0101});
        ASSERT_EQ(run_with_failing_command(), RunEnd::WaitingForKey);
        EXPECT_EQ(editor_state.cursor, 8);
        EXPECT_EQ(editor_state.mark, 9);
        // Width 16 + 8 = 24 on 80 x 25: text columns 28 to 51, window row 0 at screen row 12.
        EXPECT_EQ(screen_row(12, 28, 24), "ERROR \x04 Undefined symbol");
        // 11 + 10 + 3 = 24 columns, which holds because both titles have three letters.
        EXPECT_EQ(screen_row(14, 28, 24),
                  std::string("Hit any key") + std::string(10, ' ') + c.title);
        EXPECT_EQ(attribute_cell(28, 12), attribute_of(ATTR_DIALOG_ERROR));
        // The offending text is shown selected under the window.
        EXPECT_EQ(text_attribute(8, 0), attribute_of(ATTR_EDIT_SELECTION));
    }
}

TEST_F(CommandErrorTest, KeyClosingTheWindowIsDroppedAndTheSpanStaysSelected) {
    put_text("CON x = |y\nHIGH 1");
    pending_error = {"Undefined symbol", true, {8, 9}};
    push_keys({0x0101, 'q', 'z'});  // q closes the window; z replaces the selected y
    ASSERT_EQ(run_with_failing_command(), RunEnd::WaitingForKey);
    EXPECT_EQ(state_text(), "CON x = z|\nHIGH 1");
}

TEST_F(CommandErrorTest, LinkErrorLeavesCursorAndSelection) {
    put_text("ab|cd");
    compile_command = CompileCommand::Run;
    // If this span were applied, the cursor would move from 2 to 0.
    pending_error = {"Hardware not found", false, {0, 0}};
    push_keys({0x0101, 'q'});
    ASSERT_EQ(run_with_failing_command(), RunEnd::WaitingForKey);
    EXPECT_EQ(state_text(), "ab|cd");
}

// A link error's advice goes on the bottom row, under the window, until the next redraw.
TEST_F(CommandErrorTest, AdviceShowsOnTheBottomRow) {
    put_text("ab|cd");
    pending_error = {"Hardware not found", false, {0, 0}, "Map a port"};
    push_keys({0x0101});
    ASSERT_EQ(run_with_failing_command(), RunEnd::WaitingForKey);
    EXPECT_EQ(screen_row(24, 1, 78), "Map a port" + std::string(68, ' '));
    EXPECT_EQ(attribute_cell(1, 24), attribute_of(ATTR_DIALOG_TEXT));
    push_keys({'q'});
    ASSERT_EQ(run_with_failing_command(), RunEnd::WaitingForKey);
    EXPECT_EQ(char_cell(1, 24), attribute_of(GLYPH_HORIZONTAL)) << "the bottom edge again";
}

}  // namespace
