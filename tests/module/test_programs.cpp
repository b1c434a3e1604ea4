// The example programs and the compiler's sample programs run in the module: their DEBUG
// output and pin activity, worked out statement by statement (250 us each after its own time,
// 1040 us per DEBUG byte).
#include "tests/module/module_fixture.h"

using namespace module_test;

namespace {

using Changes = std::vector<PinChange>;

TEST(ModulePrograms, CounterCountsAndToggles) {
    Module m;
    m.load(source_file("examples/COUNTER.FT2"));
    m.run();
    std::string expected;
    for (int i = 1; i <= 10; ++i)
        expected += "Counter = " + std::to_string(i) + "\r";
    EXPECT_EQ(m.debug(), expected + "Sum: 55\r");
    EXPECT_EQ(m.cpu.state, vpc::RunState::Stopped);
    // Total = 0, FOR, Total = ... take 250 each; "Counter = 1\r" is 12 bytes: TOGGLE at
    // 750 + 12480 + 250. A pass is NEXT, Total, DEBUG, TOGGLE and PAUSE 250: 263730.
    Changes pin1 = m.world.changes_of(1);
    ASSERT_EQ(pin1.size(), 10u);
    EXPECT_EQ(pin1[0], (PinChange{1, 1, 13480}));
    EXPECT_EQ(pin1[1], (PinChange{1, 0, 13480 + 263730}));
    EXPECT_EQ(pin1[9], (PinChange{1, 0, 13480 + 9 * 263730 + 1040}));  // "10" has two digits
}

TEST(ModulePrograms, BlinkHalfASecondEach) {
    Module m;
    m.load(source_file("examples/BLINK.FT2"));
    m.run(2000000);
    // HIGH 0, PAUSE 250; LOW 500500, PAUSE 500750; GOTO 1001000, HIGH 1001250.
    EXPECT_EQ(m.world.changes_of(0),
              (Changes{{0, 1, 0}, {0, 0, 500500}, {0, 1, 1001250}, {0, 0, 1501750}}));
}

TEST(ModulePrograms, ButtonLightsWhileHeld) {
    Module m;
    m.load(source_file("examples/BUTTON.FT2"));
    // The switch pulls pin 7 low while held: from 10 ms to 100 ms.
    m.world.schedule[7] = {{0, 1}, {10000, 0}, {100000, 1}};
    m.run(200000);
    // Released: IF at 250 + 750 k, LOW at 500. The IF at 10000 sees the switch: GOSUB 10250,
    // HIGH 10500, PAUSE 10750, RETURN 61000, GOTO 61250, IF 61500 (held), ..., RETURN 112500,
    // GOTO 112750, IF 113000 (released), LOW 113250.
    EXPECT_EQ(m.world.changes_of(2), (Changes{{2, 0, 500}, {2, 1, 10500}, {2, 0, 113250}}));
    EXPECT_EQ(m.world.changes_of(7), Changes{});  // only ever an input
}

TEST(ModulePrograms, MelodyPlaysTheFourNotes) {
    Module m;
    m.load(source_file("examples/MELODY.FT2"));
    m.run();
    // Index = 0, READ, IF; FREQOUT at 750 for 200 ms; then Index, GOTO, READ, IF: 1250 later.
    EXPECT_EQ(m.world.changes_of(3), (Changes{{3, 1, 750},
                                              {3, 0, 200750},
                                              {3, 1, 202000},
                                              {3, 0, 402000},
                                              {3, 1, 403250},
                                              {3, 0, 603250},
                                              {3, 1, 604500},
                                              {3, 0, 804500}}));
    // The fifth READ finds the 0: IF at 805500, END at 805750.
    EXPECT_EQ(m.cpu.state, vpc::RunState::Stopped);
    EXPECT_EQ(m.world.starts.back(), 805750u);
}

TEST(ModulePrograms, NestedLoopsAndASubroutine) {
    Module m;
    m.load(source_file("tests/compiler/programs/blink.ft2"));
    m.run();
    ASSERT_EQ(m.cpu.state, vpc::RunState::Stopped);
    // total = total + i * 2 is (total + i) * 2: 2, 8, 22 in the first round, 46, 96, 198,
    // then 398, 800, 1606, which ends the program.
    EXPECT_EQ(m.w(0), 1606);
    // OUTPUT, then three rounds of 3 x 3 toggles: the pin ends high.
    Changes pin3 = m.world.changes_of(3);
    ASSERT_EQ(pin3.size(), 28u);
    EXPECT_EQ(pin3.front(), (PinChange{3, 0, 0}));
    EXPECT_EQ(pin3.back().level, 1);
}

TEST(ModulePrograms, EveryOutputItemOfTheSerialSample) {
    Module m;
    m.load(source_file("tests/compiler/programs/serial.ft2"));
    m.run();
    // All variables 0. CLS, "Hi", ? b, HEX2 w, BIN ? w.LOWBYTE (with "%"), STR s\2, STR s
    // (empty), REP, ASC ? b, SDEC w.
    EXPECT_EQ(m.debug(), std::string("\0Hib = 0\r00w.LOWBYTE = %0\r\0\0***b = \"\0\"\r0", 40));
    // DEC b, then b, then the name of STR ? s and the empty string in quotes, on pin 1.
    EXPECT_EQ(m.world.text(1), std::string("0\0s = \"\"\r", 9));
    // SERIN 3 hears nothing and has no timeout: it waits.
    EXPECT_EQ(m.cpu.state, vpc::RunState::Running);
    EXPECT_EQ(m.cpu.phase, vpc::ModulePhase::Input);
}

}  // namespace
