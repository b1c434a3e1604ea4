// The compile commands as the user reaches them: Alt-R, Alt-M and Alt-B in the editor loop.
#include <string>

#include "compiler/eeprom_image.h"
#include "screen/case_tables.h"
#include "tests/editor/editor_fixture.h"

namespace {

using namespace editor_test;

// Drives the editor loop with queued key codes, then checks the screen, the text, the cursor and
// mark, and a written file. Each test puts its text in place, where "|" gives the cursor position
// and is not part of the text, then queues keys and runs the loop. The loop ends with
// WaitingForKey once the queue is used up, so a window that no key has closed can still be read
// from the screen.
constexpr uint16_t KEY_ALT_R_CODE = 0x0113;
constexpr uint16_t KEY_ALT_M_CODE = 0x0132;
constexpr uint16_t KEY_ALT_B_CODE = 0x0130;

class CompileKeys : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        build_case_tables_for(case_pairs_for_code_page(437));
    }
};

const char* const FIFTH_LINE_ERROR = "' one\n' two\n' three\nA CON 1\nB CON A + Oops\n";

TEST_F(CompileKeys, ErrorOnTheFifthLineIsSelectedUnderTheWindowWithTheCommandsTitle) {
    struct Case {
        uint16_t key;
        const char* title;
    };
    for (Case c :
         {Case{KEY_ALT_R_CODE, "Run"}, Case{KEY_ALT_M_CODE, "Map"}, Case{KEY_ALT_B_CODE, "Map"}}) {
        // Puts text and cursor back for each key, because the pass before left Oops selected.
        put_text(std::string("|") + FIFTH_LINE_ERROR);
        push_keys({c.key});
        ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
        // "Oops" is at offsets 38 to 41.
        EXPECT_EQ(editor_state.cursor, 38);
        EXPECT_EQ(editor_state.mark, 42);
        EXPECT_EQ(screen_row(12, 28, 24), "ERROR \x04 Undefined symbol");
        EXPECT_EQ(screen_row(14, 28, 24),
                  std::string("Hit any key") + std::string(10, ' ') + c.title);
        EXPECT_EQ(text_row(4).substr(0, 14), "B CON A + Oops");
        EXPECT_EQ(text_attribute(10, 4), attribute_of(ATTR_EDIT_SELECTION));
        EXPECT_FALSE(vpc::headless::keys_left());
    }
}

TEST_F(CompileKeys, TheKeyClosingTheWindowIsNotPassedOnAndTypingReplacesTheSpan) {
    put_text(std::string("|") + FIFTH_LINE_ERROR);
    // The q only closes the window; had it reached the text too, the last line would end in "q2".
    push_keys({KEY_ALT_B_CODE, 'q', '2'});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(buffer_text(), "' one\n' two\n' three\nA CON 1\nB CON A + 2\n");
}

TEST_F(CompileKeys, TooManyElementsPutsTheCursorAtTheTopWithNothingSelected) {
    std::string source = "' lots\nDATA 1";
    for (int i = 0; i < 5461; ++i)
        source += ",1";
    // The cursor starts at the end of the text, so finding it at 0 proves that the failed compile
    // moved it.
    put_text(source + "|");
    push_keys({KEY_ALT_B_CODE});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(editor_state.cursor, 0);
    EXPECT_EQ(editor_state.mark, 0);
    EXPECT_NE(screen_row(12).find("ERROR \x04 Too many elements"), std::string::npos);
}

TEST_F(CompileKeys, AltBOnACorrectProgramWritesCodeObjAndLeavesTheEditorAsItWas) {
    put_text("X CON 1\nDATA X, |2\n");
    editor_state.mark = 3;
    push_keys({KEY_ALT_B_CODE});
    ASSERT_EQ(run_editor(), RunEnd::WaitingForKey);
    EXPECT_EQ(editor_state.cursor, 16);
    EXPECT_EQ(editor_state.mark, 3);
    // The 0x7D brings the byte sum to a multiple of 256: 0x80 + 1 + 2 + 0x7D = 0x100.
    EXPECT_EQ(read_file("CODE.OBJ"), std::string("\x80\x01\x02", 3) + std::string(14, '\0') +
                                         "\x7D" + std::string(1, '\0'));
}

}  // namespace
