// The stack depth with which each argument of each statement is compiled: an argument compiled
// with d values already on the module's stack holds at most 8 - d values of its own.
#include <gtest/gtest.h>

#include <string>

#include "test_codegen_support.h"

namespace {

using namespace back;

struct PresetCase {
    const char* statement;  // "{}" stands for the argument under test
    int depth;              // the values that earlier arguments leave on the stack
};

std::ostream& operator<<(std::ostream& out, const PresetCase& c) {
    return out << c.statement << " at depth " << c.depth;
}

// An expression that holds n values on the stack at once: 1+(1+(...(1))).
std::string values_at_once(int n) {
    std::string text = "1";
    for (int i = 1; i < n; ++i)
        text = "1+(" + text + ")";
    return text;
}

std::string with_argument(const char* statement, const std::string& argument) {
    std::string text = statement;
    return "top:\n" + text.replace(text.find("{}"), 2, argument);
}

class DepthPresets : public BackTest, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(DepthPresets, LeaveRoomForTheEarlierArguments) {
    const PresetCase& c = GetParam();
    int room = 8 - c.depth;
    front::Outcome fits = front::compile_text(with_argument(c.statement, values_at_once(room)));
    EXPECT_TRUE(fits.ok) << fits.message;
    front::Outcome over = front::compile_text(with_argument(c.statement, values_at_once(room + 1)));
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.message, "Expression is too complex");
}

// B0(...) is an index; a variable's index is compiled with the variable's own depth.
INSTANTIATE_TEST_SUITE_P(
    Simple, DepthPresets,
    ::testing::Values(PresetCase{"PAUSE {}", 0}, PresetCase{"LOW {}", 0}, PresetCase{"SLEEP {}", 0},
                      PresetCase{"READ {}, B0", 0}, PresetCase{"READ 0, B0({})", 1},
                      PresetCase{"WRITE {}, 0", 1}, PresetCase{"WRITE 0, {}", 0},
                      PresetCase{"PULSOUT {}, 0", 1}, PresetCase{"PULSOUT 0, {}", 0},
                      PresetCase{"PULSIN {}, 0, B0", 1}, PresetCase{"PULSIN 0, {}, B0", 0},
                      PresetCase{"PULSIN 0, 0, B0({})", 1}, PresetCase{"COUNT {}, 0, B0", 1},
                      PresetCase{"COUNT 0, {}, B0", 0}, PresetCase{"RCTIME {}, 0, B0", 1},
                      PresetCase{"RCTIME 0, {}, B0", 0}, PresetCase{"PWM {}, 0, 0", 2},
                      PresetCase{"PWM 0, {}, 0", 0}, PresetCase{"PWM 0, 0, {}", 1},
                      PresetCase{"FREQOUT {}, 0, 0", 0}, PresetCase{"FREQOUT 0, {}, 0", 1},
                      PresetCase{"FREQOUT 0, 0, {}", 2}, PresetCase{"FREQOUT 0, 0, 0, {}", 3},
                      PresetCase{"IF {} THEN top", 0}, PresetCase{"B0 = {}", 0},
                      PresetCase{"B0({}) = 0", 1},
                      // The variable of RANDOM is read at depth 0 and written at depth 1.
                      PresetCase{"RANDOM B0({})", 1}));

INSTANTIATE_TEST_SUITE_P(
    Lists, DepthPresets,
    ::testing::Values(
        PresetCase{"BRANCH {}, [top]", 0}, PresetCase{"LOOKUP {}, [0], B0", 0},
        PresetCase{"LOOKUP 0, [{}], B0", 2}, PresetCase{"LOOKUP 0, [0], B0({})", 1},
        PresetCase{"LOOKDOWN {}, [0], B0", 0}, PresetCase{"LOOKDOWN 0, [{}], B0", 3},
        PresetCase{"LOOKDOWN 0, [0], B0({})", 1}, PresetCase{"DTMFOUT {}, [0]", 0},
        PresetCase{"DTMFOUT 0, {}, 0, [0]", 2}, PresetCase{"DTMFOUT 0, 0, {}, [0]", 1},
        PresetCase{"DTMFOUT 0, [{}]", 3}, PresetCase{"XOUT {}, 0, [0\\0]", 0},
        PresetCase{"XOUT 0, {}, [0\\0]", 1}, PresetCase{"XOUT 0, 0, [{}\\0]", 2},
        PresetCase{"XOUT 0, 0, [0\\{}]", 3}, PresetCase{"XOUT 0, 0, [0\\0\\{}]", 3},
        PresetCase{"SHIFTOUT {}, 0, 0, [0]", 1}, PresetCase{"SHIFTOUT 0, {}, 0, [0]", 2},
        PresetCase{"SHIFTOUT 0, 0, {}, [0]", 0}, PresetCase{"SHIFTOUT 0, 0, 0, [{}]", 4},
        PresetCase{"SHIFTOUT 0, 0, 0, [0\\{}]", 3}, PresetCase{"SHIFTIN {}, 0, 0, [B0]", 1},
        PresetCase{"SHIFTIN 0, {}, 0, [B0]", 2}, PresetCase{"SHIFTIN 0, 0, {}, [B0]", 0},
        PresetCase{"SHIFTIN 0, 0, 0, [B0({})]", 5}, PresetCase{"SHIFTIN 0, 0, 0, [B0\\{}]", 3},
        PresetCase{"BUTTON {}, 0, 0, 0, B0, 0, top", 5},
        PresetCase{"BUTTON 0, {}, 0, 0, B0, 0, top", 0},
        PresetCase{"BUTTON 0, 0, {}, 0, B0, 0, top", 1},
        PresetCase{"BUTTON 0, 0, 0, {}, B0, 0, top", 2},
        PresetCase{"BUTTON 0, 0, 0, 0, B0, {}, top", 3},
        // The workspace is read at depth 4 and written at depth 1.
        PresetCase{"BUTTON 0, 0, 0, 0, B0({}), 0, top", 4}));

// NEXT compiles the FOR's elements again: the start at depth 1, the loop variable read at 2
// and written at 3, the step at 3; FOR itself checks the end and the step at depth 0.
INSTANTIATE_TEST_SUITE_P(Loops, DepthPresets,
                         ::testing::Values(PresetCase{"FOR B0 = {} TO 1\nNEXT", 1},
                                           PresetCase{"FOR B0 = 1 TO {}\nNEXT", 0},
                                           PresetCase{"FOR B0 = 1 TO 1 STEP {}\nNEXT", 3},
                                           PresetCase{"FOR B0({}) = 1 TO 1\nNEXT", 3}));

INSTANTIATE_TEST_SUITE_P(
    Serial, DepthPresets,
    ::testing::Values(PresetCase{"SEROUT {}, 0, [0]", 3}, PresetCase{"SEROUT 0\\{}, 0, [0]", 4},
                      PresetCase{"SEROUT 0, {}, [0]", 2}, PresetCase{"SEROUT 0, 0, {}, [0]", 1},
                      PresetCase{"SEROUT 0\\0, 0, {}, top, [0]", 1},
                      PresetCase{"SERIN {}, 0, [B0]", 4}, PresetCase{"SERIN 0\\{}, 0, [B0]", 5},
                      PresetCase{"SERIN 0, {}, [B0]", 3},
                      PresetCase{"SERIN 0, 0, {}, top, [B0]", 2},
                      PresetCase{"SERIN 0, 0, top, {}, top, [B0]", 2}));

INSTANTIATE_TEST_SUITE_P(
    Items, DepthPresets,
    ::testing::Values(
        PresetCase{"DEBUG {}", 1}, PresetCase{"DEBUG ASC ? {}", 1},
        PresetCase{"DEBUG STR B0\\{}", 1}, PresetCase{"DEBUG REP {}\\0", 0},
        PresetCase{"DEBUG REP 0\\{}", 2}, PresetCase{"DEBUG HEX2 {}", 1},
        PresetCase{"DEBUG ? {}", 1}, PresetCase{"SERIN 0, 0, [B0({})]", 1},
        PresetCase{"SERIN 0, 0, [DEC B0({})]", 1}, PresetCase{"SERIN 0, 0, [STR B0\\{}]", 2},
        PresetCase{"SERIN 0, 0, [STR B0\\0\\{}]", 0}, PresetCase{"SERIN 0, 0, [SKIP {}]", 1},
        PresetCase{"SERIN 0, 0, [WAITSTR B0\\{}]", 1},
        // WAIT checks value j at depth 5 - j before it writes them all at depth 0.
        PresetCase{"SERIN 0, 0, [WAIT({})]", 5}, PresetCase{"SERIN 0, 0, [WAIT(0, {})]", 4},
        PresetCase{"SERIN 0, 0, [WAIT(0, 0, 0, 0, 0, {})]", 0}));

}  // namespace
