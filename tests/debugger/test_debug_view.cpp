// The debugger through ft2edit's key tables on the headless machine: the view of a session,
// its keys, the inputs, and the editor given back as it was. Real time runs on the test clock,
// which the next key reaches after a second of module time; fast mode runs finite programs.
#include "tests/agreement_programs.h"
#include "tests/debugger/debugger_fixture.h"
#include "tools/module_run.h"

namespace {

using namespace debugger_test;

constexpr uint8_t ARROW = 0x10;

class DebugView : public DebuggerTest {
  protected:
    // The screen row where the text pane shows line n (its number in the gutter), or -1.
    int line_row(int n) {
        const DebugLayout& l = current_debug_layout();
        const std::string number = std::to_string(n);
        for (int r = l.source.row; r < l.source.row + l.source.height; ++r) {
            std::string gutter = screen_row(r, l.source.column + 1, l.gutter_width - 1);
            if (gutter.find_first_not_of(' ') != std::string::npos &&
                gutter.substr(gutter.find_first_not_of(' ')) == number)
                return r;
        }
        return -1;
    }
    // The attribute of the second text cell of line n (the first may be the cursor's), and
    // the glyph in the mark column before the text.
    uint8_t line_attribute(int n, int cell = 1) {
        const DebugLayout& l = current_debug_layout();
        return attribute_cell(l.source.column + l.gutter_width + 1 + cell, line_row(n));
    }
    uint8_t line_arrow(int n) {
        const DebugLayout& l = current_debug_layout();
        return char_cell(l.source.column + l.gutter_width, line_row(n));
    }
    uint8_t line_mark(int n) {
        return char_cell(current_debug_layout().source.column, line_row(n));
    }
    // The side pane's row that starts with text (after its blank), without the right end.
    std::string side_row(const std::string& start) {
        const DebugLayout& l = current_debug_layout();
        for (int r = l.side.row; r < l.side.row + l.side.height; ++r) {
            std::string text = screen_row(r, l.side.column, l.side.width);
            if (text.rfind(" " + start, 0) == 0)
                return text.substr(0, text.find_last_not_of(' ') + 1);
        }
        return "";
    }
    std::string title() {
        std::string t = row(1);
        return t.substr(0, t.find_last_not_of(' ') + 1);
    }
    bool title_says(const std::string& text) { return title().find(text) != std::string::npos; }
    // The side pane's attribute under the first character of text in the row starting with
    // start.
    uint8_t side_attribute(const std::string& start, const std::string& text) {
        const DebugLayout& l = current_debug_layout();
        for (int r = l.side.row; r < l.side.row + l.side.height; ++r) {
            std::string row_text = screen_row(r, l.side.column, l.side.width);
            if (row_text.rfind(" " + start, 0) != 0) continue;
            return attribute_cell(l.side.column + int(row_text.find(text)), r);
        }
        return 0;
    }
    // The bit of a pin in a row of the pin block ("DIRS", "INS", ...).
    char pin_bit(const std::string& label, int pin) {
        std::string text = side_row(label);
        const int from_left = 15 - pin;
        const std::size_t column = std::size_t(6 + from_left + from_left / 4);
        return column < text.size() ? text[column] : '?';
    }
    void go_to_line(int n) {
        editor_state.cursor = 0;
        for (int i = 1; i < n; ++i)
            editor_state.cursor = next_line_start(editor_state.cursor);
    }
};

// COUNTER stopped at its first statement: the statement's line in its role with the arrow,
// the variables by their names, the pins, the stack, the time, the keys.
TEST_F(DebugView, StartStopsAtTheFirstStatement) {
    put_text(example("COUNTER.FT2"));
    keys({KEY_F5});
    ASSERT_TRUE(debug_view.active);
    EXPECT_TRUE(title_says("Line 6: the first statement")) << title();
    EXPECT_EQ(line_attribute(6), attribute_of(ATTR_DEBUG_CURRENT));
    EXPECT_EQ(line_attribute(6, 0), attribute_of(ATTR_DEBUG_CURRENT_CURSOR));
    EXPECT_EQ(line_arrow(6), ARROW);
    EXPECT_EQ(line_attribute(7), attribute_of(ATTR_EDIT_TEXT));
    EXPECT_EQ(side_row("Counter"), " Counter = 0                 BYTE");
    EXPECT_EQ(side_row("Total"), " Total = 0                   WORD");
    EXPECT_EQ(side_row("Pins"), " Pins 5432 1098 7654 3210");
    EXPECT_EQ(side_row("DIRS"), " DIRS 0000 0000 0000 0000 1 = out");
    EXPECT_EQ(side_row("GOSUB"), " GOSUB stack empty");
    EXPECT_EQ(side_row("Time"), " Time 0.000000 s  0 statements");
    EXPECT_NE(row(22).find("F7 Step"), std::string::npos);
    EXPECT_NE(row(23).find("Pin 0:"), std::string::npos);
}

// A breakpoint in the loop, hit three times in real time: the loop's values and output of three
// passes, pin 1 toggled twice, the values that changed since the last stop apart.
TEST_F(DebugView, BreakpointInTheLoopHitThreeTimes) {
    put_text(example("COUNTER.FT2"));
    go_to_line(9);
    keys({KEY_F9, KEY_F5, KEY_F5, KEY_F5, KEY_F5});
    EXPECT_TRUE(title_says("Line 9: breakpoint")) << title();
    EXPECT_EQ(side_row("Counter"), " Counter = 3                 BYTE");
    EXPECT_EQ(side_row("Total"), " Total = 6                   WORD");
    EXPECT_EQ(side_row("Counter = 1"), " Counter = 1");
    EXPECT_EQ(side_row("Counter = 2"), " Counter = 2");
    EXPECT_EQ(pin_bit("DIRS", 1), '1');
    EXPECT_EQ(pin_bit("OUTS", 1), '0');
    EXPECT_EQ(line_mark(9), LINE_MARK_GLYPH);
    EXPECT_EQ(line_attribute(9), attribute_of(ATTR_DEBUG_CURRENT));
    EXPECT_EQ(side_attribute("Total", "6"), attribute_of(ATTR_DEBUG_CHANGED));
    // A statement that changes nothing leaves the values plain.
    keys({KEY_F7});
    EXPECT_EQ(side_attribute("Total", "6"), attribute_of(ATTR_DEBUG_PANE));
}

// BLINK: F7 after HIGH shows the pin driven high; Shift+F7 takes it back.
TEST_F(DebugView, StepAndStepBackShowThePin) {
    put_text(example("BLINK.FT2"));
    keys({KEY_F5});
    EXPECT_EQ(pin_bit("INS", 0), '0');
    keys({KEY_F7});
    EXPECT_TRUE(title_says("Line 7")) << title();
    EXPECT_EQ(pin_bit("DIRS", 0), '1');
    EXPECT_EQ(pin_bit("INS", 0), '1');
    keys({KEY_SHIFT_F7});
    EXPECT_TRUE(title_says("Line 6")) << title();
    EXPECT_EQ(pin_bit("DIRS", 0), '0');
    EXPECT_EQ(pin_bit("INS", 0), '0');
}

// In real time a step over a PAUSE takes the PAUSE's time: it ends where the next statement
// starts, not where the slice it began in ended.
TEST_F(DebugView, RealTimeStepOverAPauseEndsAtTheNextStatement) {
    put_text(example("COUNTER.FT2"));
    keys({KEY_F5, KEY_F7, KEY_F7, KEY_F7, KEY_F7, KEY_F7});
    ASSERT_TRUE(title_says("Line 11")) << title();
    ASSERT_TRUE(title_says("Real time")) << title();
    keys({KEY_F7});
    EXPECT_TRUE(title_says("Line 12")) << title();
    // 13.73 ms up to the PAUSE (its DEBUG's bytes included), then 250 ms and its 250 us.
    EXPECT_NE(side_row("Time").find("0.263980 s  6 statements"), std::string::npos)
        << side_row("Time");
}

// Over a GOSUB, into it, out of it; the stack shows the line the RETURN goes back to.
TEST_F(DebugView, StepOverIntoAndOutOfAGosub) {
    put_text(
        "LED CON 2\nMain:\n  GOSUB Flash\n  GOTO Main\nFlash:\n  HIGH LED\n"
        "  PAUSE 50\n  RETURN");
    keys({KEY_F5, KEY_F8});
    EXPECT_TRUE(title_says("Line 4")) << title();
    EXPECT_EQ(pin_bit("OUTS", 2), '1');
    keys({KEY_F7, KEY_F7});
    EXPECT_TRUE(title_says("Line 6")) << title();
    EXPECT_EQ(side_row("GOSUB"), " GOSUB returns to 4");
    keys({KEY_SHIFT_F8});
    EXPECT_TRUE(title_says("Line 4")) << title();
    EXPECT_EQ(side_row("GOSUB"), " GOSUB stack empty");
}

// While debugging the text cannot change: typing, deleting, pasting and undoing say so in one
// line; the cursor keys move; Esc gives back the editor with its cursor, selection and view.
TEST_F(DebugView, EditingIsRefusedAndEscGivesTheEditorBack) {
    put_text(example("COUNTER.FT2"));
    go_to_line(3);
    const uint16_t line_3 = editor_state.cursor;
    keys({KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, KEY_SHIFT_RIGHT, KEY_F5});
    ASSERT_TRUE(debug_view.active);
    const std::string text = buffer_text();
    for (uint16_t key : {uint16_t('x'), KEY_BKSP, KEY_DEL, KEY_ENTER, KEY_TAB, KEY_ALT_V, KEY_ALT_X,
                         KEY_CTRL_Z, KEY_CTRL_BKSP, KEY_ALT_Q}) {
        SCOPED_TRACE(key);
        keys({key});
        EXPECT_TRUE(title_says("Stop debugging to edit")) << title();
        EXPECT_EQ(buffer_text(), text);
        EXPECT_TRUE(debug_view.active);
    }
    // A paste from the terminal is refused the same way, and its text is gone with it.
    vpc::headless::push_paste("HIGH 1\r\n");
    run();
    EXPECT_TRUE(title_says("Stop debugging to edit")) << title();
    EXPECT_EQ(buffer_text(), text);
    uint8_t left[16];
    EXPECT_EQ(vpc::take_pasted_text(left, sizeof left), 0u);
    keys({KEY_DOWN, KEY_DOWN});
    EXPECT_EQ(line_number(editor_state.cursor), 8);
    EXPECT_TRUE(title_says("Line 6: the first statement")) << title();
    // Shift selects as in the editor, and the next plain motion drops the selection.
    keys({KEY_SHIFT_RIGHT});
    EXPECT_EQ(line_attribute(8, 0), attribute_of(ATTR_EDIT_SELECTION));
    keys({KEY_RIGHT});
    EXPECT_NE(line_attribute(8, 0), attribute_of(ATTR_EDIT_SELECTION));
    keys({KEY_ESC});
    EXPECT_FALSE(debug_view.active);
    EXPECT_EQ(buffer_text(), text);
    EXPECT_EQ(TEXT_WIDTH, 76);
    EXPECT_NE(editor_state.selection_age, 0);
    EXPECT_EQ(editor_state.mark, line_3);
    EXPECT_EQ(editor_state.cursor, line_3 + 3);
    EXPECT_EQ(editor_state.top, 0);
    EXPECT_EQ(text_attribute(0, 2), attribute_of(ATTR_EDIT_SELECTION));
    EXPECT_EQ(row(1).substr(1, 8), " F1 Help");
    EXPECT_NE(row(1).find("Ferrotinker II"), std::string::npos);
}

// Debugging needs the virtual module: without one, and with a forced port that is not it, one
// line says how to get it, and nothing is compiled.
TEST_F(DebugView, NeedsTheVirtualModule) {
    for (const char* tail : {"", "/2"}) {
        SCOPED_TRACE(tail);
        start(80, 25, tail, *tail != '\0');
        put_text(example("TYPO.FT2"));
        keys({KEY_F5});
        EXPECT_FALSE(debug_view.active);
        EXPECT_TRUE(screen_has("Debugging needs FT2_COMn=module"));
        EXPECT_EQ(editor_state.selection_age, 0);  // no compile error selected its text
    }
}

// A compile error is shown as Alt-R shows it, its text selected; no session starts.
TEST_F(DebugView, CompileErrorSelectsItsText) {
    put_text(example("TYPO.FT2"));
    keys({KEY_F5});
    EXPECT_FALSE(debug_view.active);
    EXPECT_TRUE(screen_has("Undefined symbol"));
    EXPECT_NE(editor_state.selection_age, 0);
    std::string selected;
    for (uint16_t p = editor_state.cursor; p < editor_state.mark; ++p)
        selected += char(char_at(p));
    EXPECT_EQ(selected, "Perod");
}

// F9 on a line without a statement: while editing the mark stays where it is put, and moves
// to the next statement's line when the session starts; while debugging it goes there at once.
// After the last statement there is none to take it.
TEST_F(DebugView, BreakpointsOnLinesWithoutStatements) {
    put_text(example("COUNTER.FT2") + "\n' the end");
    go_to_line(1);
    keys({KEY_F9});
    EXPECT_EQ(line_marks.count, 1);
    EXPECT_EQ(line_marks.lines[0], 1);
    keys({KEY_F5});
    EXPECT_EQ(line_marks.lines[0], 6);
    EXPECT_EQ(line_mark(6), LINE_MARK_GLYPH);
    go_to_line(5);
    keys({KEY_F9});  // the statement of line 6 has one: it goes
    EXPECT_EQ(line_marks.count, 0);
    go_to_line(12);
    keys({KEY_F9});
    go_to_line(14);
    keys({KEY_F9});
    EXPECT_EQ(line_marks.count, 2);
    EXPECT_EQ(line_marks.lines[1], 14);
    keys({KEY_CTRL_PGDN, KEY_F9});
    EXPECT_TRUE(title_says("No statement on this line or after it")) << title();
    EXPECT_EQ(line_marks.count, 2);
    keys({KEY_SHIFT_F5});
    EXPECT_FALSE(debug_view.active);
    EXPECT_EQ(line_marks.count, 2);  // kept for the next session, shown by the editor
    EXPECT_EQ(char_cell(1, 3 + 11), LINE_MARK_GLYPH);
}

// Fast mode runs a program to its end at once; F5 at the end runs it again from the start, to
// the same end at the same module time. Run to the cursor stops at the cursor's line.
TEST_F(DebugView, FastRunToTheEndAndToTheCursor) {
    put_text(example("COUNTER.FT2"));
    keys({KEY_F5, KEY_ALT_T, KEY_F5});
    EXPECT_TRUE(title_says("Line 14: the program has ended")) << title();
    EXPECT_TRUE(title_says("Fast")) << title();
    EXPECT_EQ(side_row("Sum"), " Sum: 55");
    const std::string time = side_row("Time");
    // 54 statements: the first two, five in each of the ten passes, the last two.
    EXPECT_NE(time.find(" s  54 statements"), std::string::npos) << time;
    keys({KEY_F5});
    EXPECT_TRUE(title_says("Line 14: the program has ended")) << title();
    EXPECT_EQ(side_row("Time"), time);
    keys({KEY_ESC, KEY_F5});
    go_to_line(13);
    keys({KEY_F4});
    EXPECT_TRUE(title_says("Line 13: the cursor's line")) << title();
    EXPECT_EQ(side_row("Counter"), " Counter = 11                BYTE");
}

// A run error stops at the failing statement with its message.
TEST_F(DebugView, RunErrorStopsWithItsMessage) {
    put_text("  HIGH 0\n  RETURN\n  LOW 0");
    keys({KEY_F5, KEY_F5});
    EXPECT_TRUE(title_says("Line 2: RETURN without GOSUB")) << title();
    EXPECT_EQ(attribute_cell(12, 1), attribute_of(ATTR_DIALOG_ERROR));
    EXPECT_EQ(line_attribute(2), attribute_of(ATTR_DEBUG_CURRENT));
}

// PRESSES counts a press of pin 7 made from the keyboard (high for the press time, then low);
// two digits choose pins 10 to 15; - and + change the press time.
TEST_F(DebugView, PressAPinFromTheKeyboard) {
    put_text(example("PRESSES.FT2"));
    keys({KEY_F5, '1', '2'});
    EXPECT_NE(row(23).find("Pin 12:"), std::string::npos);
    keys({'7', '-', '-', '+'});
    EXPECT_NE(row(23).find("Pin 7:"), std::string::npos);
    EXPECT_NE(row(23).find("press 50 ms"), std::string::npos);
    keys({'+', 'p'});
    EXPECT_EQ(vpc::debug_pin(debug_engine, 7).external, 1);
    keys({KEY_F5, KEY_F5});  // a second of the program, then a pause
    EXPECT_TRUE(title_says("paused")) << title();
    EXPECT_EQ(side_row("Presses"), " Presses = 1                 WORD");
    EXPECT_EQ(side_row("Presses:"), " Presses: 1");
    EXPECT_EQ(pin_bit("Ext", 7), '0');
    // H holds it high: a press that lasts.
    keys({'h', KEY_F5, KEY_F5});
    EXPECT_EQ(pin_bit("Ext", 7), '1');
    EXPECT_GE(vpc::debug_read_variable(debug_engine, 0x0303), 2);
    // While it runs, the passes between two keys do not count: 1 and 3 still make pin 13.
    keys({KEY_F5, '1', '3'});
    EXPECT_TRUE(title_says("Running")) << title();
    EXPECT_NE(row(23).find("Pin 13:"), std::string::npos) << row(23);
}

// S types a line for SERIN 16: ECHO gives each byte back in brackets, and its CR the count.
TEST_F(DebugView, SendALineToSerin) {
    put_text(example("ECHO.FT2"));
    push_keys({KEY_F5, 's'});
    push_text("ab");
    keys({KEY_ENTER, KEY_F5, KEY_F5});
    EXPECT_EQ(side_row("[a]"), " [a][b]");
    EXPECT_EQ(side_row("3 received"), " 3 received");
    // Fast mode: the program waits for SERIN 16 without a timeout until a line comes.
    keys({KEY_ALT_T, KEY_F5});
    EXPECT_TRUE(title_says("Waiting for SERIN 16")) << title();
    push_keys({'s'});
    push_text("c");
    keys({KEY_ENTER, KEY_F5});
    EXPECT_EQ(side_row("5 received"), " 5 received");
}

// The view follows a resize: laid out afresh for the new size, the text pane stacked over the
// side pane on a narrow screen.
TEST_F(DebugView, FollowsAResize) {
    put_text(example("COUNTER.FT2"));
    keys({KEY_F5});
    vpc::headless::push_resize(132, 43);
    keys({KEY_F7});
    EXPECT_EQ(screen.columns, 132);
    EXPECT_EQ(current_debug_layout().side.column, 97);
    EXPECT_EQ(side_row("Counter"), " Counter = 0                 BYTE");
    EXPECT_NE(row(40).find("F7 Step"), std::string::npos);
    vpc::headless::push_resize(50, 30);
    keys({KEY_F7});
    EXPECT_FALSE(current_debug_layout().side_by_side);
    EXPECT_TRUE(title_says("Line 8")) << title();
    EXPECT_EQ(line_attribute(8), attribute_of(ATTR_DEBUG_CURRENT));
    const int width = current_debug_layout().side.width;
    EXPECT_EQ(side_row("Counter"),
              " Counter = 1" + std::string(std::size_t(width - 17), ' ') + "BYTE");
    // Screens too small for the panes draw what fits and go on.
    for (const auto& [columns, rows] : {std::pair{1, 1}, {20, 6}, {255, 128}, {80, 25}}) {
        vpc::headless::push_resize(columns, rows);
        keys({KEY_DOWN});
        EXPECT_EQ(screen.columns, columns);
        EXPECT_TRUE(debug_view.active);
    }
    EXPECT_TRUE(title_says("Line 8")) << title();
}

// In the monochrome scheme the statement about to run is reverse, a breakpoint's line
// underlined and marked by its glyph.
TEST_F(DebugView, MonochromeShowsTheCurrentLineAndBreakpoints) {
    start(80, 25, "/M");
    put_text(example("COUNTER.FT2"));
    go_to_line(9);
    keys({KEY_F9, KEY_F5});
    EXPECT_EQ(line_attribute(6), 0x70);
    EXPECT_EQ(line_attribute(9), 0x01);
    EXPECT_EQ(line_mark(9), LINE_MARK_GLYPH);
    EXPECT_EQ(line_attribute(7), 0x07);
}

// F1 while debugging shows the debugger's keys in a window of their own; after it the session
// goes on.
TEST_F(DebugView, HelpOfItsOwn) {
    put_text(example("COUNTER.FT2"));
    keys({KEY_F5, KEY_F1});
    EXPECT_TRUE(screen_has("Debug Help"));
    EXPECT_TRUE(screen_has("Back: one statement back in time"));
    EXPECT_FALSE(screen_has("Cursor Keys"));  // the editor's help
    keys({KEY_F7});
    EXPECT_FALSE(screen_has("Debug Help"));
    EXPECT_TRUE(title_says("Line 7")) << title();
}

}  // namespace

namespace {

std::string ft2run_output;
void take_output(const std::string& text) {
    ft2run_output += text;
}

// The same programs as the debug adapter's agreement test: the debug view run to the end in
// fast mode gives what ft2run gives, byte for byte, at the same module time and statement count.
TEST_F(DebugView, RunsAProgramAsFt2runDoes) {
    const std::vector<std::string> programs = agreement_programs(example);
    for (const std::string& source : programs) {
        SCOPED_TRACE(source);
        start();
        put_text(source);
        keys({KEY_F5, KEY_ALT_T, KEY_F5});
        ASSERT_EQ(debug_engine.last_stop.reason, vpc::DebugStopReason::Stopped) << title();

        ft2run_output.clear();
        RunSetup setup;
        setup.limit_us = RUN_UNLIMITED;
        setup.feed_input = false;
        setup.write_output = take_output;
        const RunResult run = run_in_virtual_module(eeprom_image.image, setup);
        ASSERT_EQ(run.end, ::RunEnd::Stopped);

        std::string lines;  // as ft2run writes them: CR as a newline
        for (char c : vpc::debug_output_tail(debug_engine, vpc::MODULE_PC_PIN, 1 << 20))
            lines += c == '\r' ? '\n' : c;
        EXPECT_EQ(lines, ft2run_output);
        EXPECT_EQ(debug_engine.time_us, run.module_us);
        EXPECT_EQ(debug_engine.cpu.statements_run, run.statements);
        keys({KEY_ESC});
    }
}

}  // namespace
