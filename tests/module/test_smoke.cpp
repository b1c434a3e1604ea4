/*
 * Loads one short program, runs it and checks output, variable and state.
 */
#include "tests/module/module_fixture.h"

using namespace module_test;

TEST(ModuleSmoke, DebugHello) {
    Module m;
    m.load("DEBUG \"Hi\", DEC 123, CR\nW1 = 7\nEND\n");
    m.run();
    EXPECT_EQ(m.debug(), "Hi123\r");
    EXPECT_EQ(m.w(1), 7);
    // A failed run shows its error and bit address here.
    EXPECT_EQ(m.cpu.state, vpc::RunState::Stopped) << vpc::run_error_text(m.cpu);
}
