// The compiler's sample programs run in the module: their DEBUG output and pin activity, worked
// out statement by statement (250 us each after its own time, 1040 us per DEBUG byte).
#include "tests/module/module_fixture.h"

using namespace module_test;

namespace {

using Changes = std::vector<PinChange>;

TEST(SamplePrograms, NestedLoopsAndASubroutine) {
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

TEST(SamplePrograms, EveryOutputItemOfTheSerialSample) {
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
