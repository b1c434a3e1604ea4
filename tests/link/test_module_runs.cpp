// A program downloaded through the link runs in the virtual module on a paced line: its DEBUG
// output reaches the PC at the program's pace, it keeps running when the PC stops listening, the
// next attention stops it and none of its output reaches the next handshake, and an EEPROM file
// follows what WRITE changes.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "link/download.h"
#include "machine/machine_core.h"
#include "tests/compiler/front_fixture.h"
#include "tests/link/link_fixture.h"

using namespace link_test;

namespace {

struct Arrival {
    uint8_t byte;
    uint64_t at_ns;
};

struct ModuleRuns : testing::Test {
    vpc::VirtualModule* module = nullptr;
    void SetUp() override {
        start_link();
        module = &vpc::attach_virtual_module(1, true);
        set_forced_port(1);
    }
    void download(std::string_view source) {
        front::use_code_page(437);
        front::compile_ok(source);
        ASSERT_EQ(link_error_of([] { download_image(); }), "");
    }
    // What the link's ring receives over the next `ms` of test time, with arrival times.
    static std::vector<Arrival> listen(int ms) {
        std::vector<Arrival> got;
        uint64_t end = vpc::headless::now_ns() + uint64_t(ms) * 1'000'000;
        while (vpc::headless::now_ns() < end) {
            vpc::headless::advance_ns(20'000);
            for (PollResult p = poll_byte(); p.status == PollStatus::Byte; p = poll_byte())
                got.push_back({p.byte, vpc::headless::now_ns()});
        }
        return got;
    }
    static std::string text(const std::vector<Arrival>& arrivals) {
        std::string s;
        for (const Arrival& a : arrivals)
            s += char(a.byte);
        return s;
    }
    std::vector<uint8_t> eeprom_file() const {
        std::ifstream in(module->eeprom_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(ModuleRuns, CounterReachesThePcAtItsPace) {
    std::ifstream in(std::string(FT2_SOURCE_DIR) + "/examples/COUNTER.FT2", std::ios::binary);
    download(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    std::vector<Arrival> got = listen(3000);
    std::string expected;
    for (int k = 1; k <= 10; ++k)
        expected += "Counter = " + std::to_string(k) + "\r";
    EXPECT_EQ(text(got), expected + "Sum: 55\r");
    // A line every pass of 263.73 ms (by the program's statements), give or take the listening
    // step and the UART's slightly longer frames.
    std::vector<uint64_t> line_ends;
    for (const Arrival& a : got)
        if (a.byte == '\r') line_ends.push_back(a.at_ns);
    ASSERT_EQ(line_ends.size(), 11u);
    for (size_t k = 1; k + 1 < 9; ++k)
        EXPECT_NEAR(double(line_ends[k] - line_ends[k - 1]), 263'730'000.0, 60'000.0) << k;
    EXPECT_EQ(module->cpu.state, vpc::RunState::Stopped);
}

TEST_F(ModuleRuns, KeepsRunningUnheardAndTheNextAttentionStopsItCleanly) {
    download("Loop: DEBUG \"xyz\"\nGOTO Loop\n");
    EXPECT_EQ(text(listen(20)).substr(0, 6), "xyzxyz");
    close_link(0);  // the DEBUG window is left
    uint64_t statements = module->cpu.statements_run;
    run_for_ns(2'000'000'000);
    EXPECT_GT(module->cpu.statements_run, statements + 400)
        << "the program stopped with the window";
    // Two seconds of output waited on the line; the handshake must see none of it.
    LinkByte version = connect_module();
    ASSERT_TRUE(version.ok) << "stale output reached the handshake";
    EXPECT_EQ(version.byte, vpc::MODULE_VERSION);
    EXPECT_EQ(module->cpu.state, vpc::RunState::Stopped);
    release_module();
    EXPECT_EQ(text(listen(100)), "");
}

TEST_F(ModuleRuns, EepromFileFollowsWrite) {
    module->eeprom_path = vpc::headless::directory() + "/module.eep";
    download("B0 = 0\nLoop: B0 = B0 + 1\nWRITE 100, B0\nIF B0 < 250 THEN Loop\nEND\n");
    std::vector<uint8_t> stored = eeprom_file();
    ASSERT_EQ(stored.size(), 2048u);
    EXPECT_EQ(stored[100], 0) << "as downloaded";
    // Each pass takes about 6 ms (WRITE's 5 ms and three statements): within the first second
    // the file is not rewritten for every WRITE, only once the interval has passed.
    run_for_ns(500'000'000);
    EXPECT_NE(module->cpu.eeprom[100], 0);
    EXPECT_EQ(eeprom_file()[100], 0);
    run_for_ns(1'100'000'000);
    EXPECT_EQ(module->cpu.state, vpc::RunState::Stopped);
    // The program has ended: the file holds the last value it wrote.
    EXPECT_EQ(module->cpu.eeprom[100], 250);
    EXPECT_EQ(eeprom_file()[100], 250);
}

TEST_F(ModuleRuns, EepromFileGetsTheLastWritesAtExit) {
    module->eeprom_path = vpc::headless::directory() + "/module.eep";
    download("Loop: B0 = B0 + 1\nWRITE 7, B0\nGOTO Loop\n");
    run_for_ns(300'000'000);
    EXPECT_EQ(eeprom_file()[7], 0);
    vpc::virtual_module_line(1).shutdown();
    EXPECT_EQ(eeprom_file()[7], module->cpu.eeprom[7]);
    EXPECT_NE(module->cpu.eeprom[7], 0);
}

TEST_F(ModuleRuns, IdleMachineWakesOnlyForTheModulesOwnSteps) {
    download("Loop: PAUSE 100\nGOTO Loop\n");
    close_link(0);
    // The machine asleep: it jumps from one event to the next, as its idle wait would.
    uint64_t start = vpc::headless::now_ns();
    int wake_ups = 0;
    uint64_t statements = module->cpu.statements_run;
    while (vpc::headless::now_ns() - start < 1'000'000'000) {
        bool found = false;
        uint64_t next = vpc::core::next_event_after(vpc::headless::now_ns(), found);
        ASSERT_TRUE(found) << "the running module asked for no wake-up";
        vpc::core::machine.test_clock_ns = next;
        vpc::in8(0x80);
        ++wake_ups;
    }
    // Ten passes of PAUSE 100 and GOTO: a wake-up or two for each, not one per 250 us.
    EXPECT_GE(module->cpu.statements_run - statements, 19u);
    EXPECT_LE(module->cpu.statements_run - statements, 21u);
    EXPECT_GE(wake_ups, 10);
    EXPECT_LE(wake_ups, 25);
}

TEST_F(ModuleRuns, ModuleBehindTheClockCatchesUpInSteps) {
    download("Loop: W1 = W1 + 1\nGOTO Loop\n");
    close_link(0);
    uint64_t statements = module->cpu.statements_run;
    // The process was stopped for 100 s: 400000 statements are due (250 us each).
    vpc::headless::advance_ns(100'000'000'000);
    vpc::in8(0x80);
    // One boundary steps the line twice: its own pump, and the UART looking for a byte.
    EXPECT_LE(module->cpu.statements_run - statements, 2 * vpc::MODULE_STATEMENTS_PER_STEP);
    for (int step = 0; step < 10; ++step) {
        bool found = false;
        uint64_t next = vpc::core::next_event_after(vpc::headless::now_ns(), found);
        ASSERT_TRUE(found) << "a module behind the clock asked for no wake-up";
        vpc::core::machine.test_clock_ns = next;
        vpc::in8(0x80);
    }
    EXPECT_NEAR(double(module->cpu.statements_run - statements), 400'000.0, 200.0);
}

}  // namespace
