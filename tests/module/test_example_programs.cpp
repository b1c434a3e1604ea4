// Every program in examples/ compiled from its file and run in the module: its DEBUG output, or
// the pins it drives, against what each statement should do by hand (250 us per statement after
// its own time, 1040 us per DEBUG byte).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tests/module/module_fixture.h"

using namespace module_test;

namespace {

std::string example(const std::string& name) {
    std::ifstream in(std::string(FT2_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Module times at which a DEBUG line starts (the byte after each CR, and the first).
std::vector<uint64_t> line_starts(const RecordingWorld& world) {
    std::vector<uint64_t> starts;
    bool at_start = true;
    for (const SentByte& b : world.bytes) {
        if (b.pin != vpc::MODULE_PC_PIN) continue;
        if (at_start) starts.push_back(b.at_us);
        at_start = b.byte == '\r';
    }
    return starts;
}

TEST(ExamplePrograms, EveryExampleIsTestedHere) {
    const std::set<std::string> tested = {"BLINK.FT2", "BUTTON.FT2", "COUNTER.FT2",
                                          "ECHO.FT2",  "MELODY.FT2", "PRESSES.FT2"};
    std::set<std::string> found;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(FT2_SOURCE_DIR) + "/examples"))
        found.insert(entry.path().filename().string());
    EXPECT_EQ(found, tested);
}

TEST(ExamplePrograms, CounterCountsAtItsPace) {
    Module m;
    m.load(example("COUNTER.FT2"));
    m.run();
    EXPECT_EQ(m.cpu.state, vpc::RunState::Stopped) << vpc::run_error_text(m.cpu);
    std::string expected;
    for (int k = 1; k <= 10; ++k)
        expected += "Counter = " + std::to_string(k) + "\r";
    EXPECT_EQ(m.debug(), expected + "Sum: 55\r");
    // One pass: Total (250), DEBUG of 12 bytes (12 x 1040 + 250), TOGGLE (250), PAUSE 250
    // (250000 + 250), NEXT (250).
    std::vector<uint64_t> starts = line_starts(m.world);
    ASSERT_EQ(starts.size(), 11u);
    for (size_t k = 1; k + 2 < starts.size(); ++k)
        EXPECT_EQ(starts[k] - starts[k - 1], 263'730u) << k;
    // TOGGLE 1 in every pass: ten changes, starting with the pin driven high.
    std::vector<PinChange> toggles = m.world.changes_of(1);
    ASSERT_EQ(toggles.size(), 10u);
    for (size_t k = 0; k < toggles.size(); ++k)
        EXPECT_EQ(toggles[k].level, k % 2 == 0 ? 1 : 0) << k;
}

TEST(ExamplePrograms, BlinkDrivesPinZeroHalfASecondEach) {
    Module m;
    m.load(example("BLINK.FT2"));
    m.run(3'100'000);
    // HIGH (250), PAUSE (500000 + 250), LOW (250), PAUSE (500000 + 250), GOTO (250).
    std::vector<PinChange> expected;
    for (uint64_t pass = 0; pass < 3; ++pass) {
        expected.push_back({0, 1, pass * 1'001'250});
        expected.push_back({0, 0, pass * 1'001'250 + 500'500});
    }
    std::vector<PinChange> changes = m.world.changes_of(0);
    ASSERT_GE(changes.size(), expected.size());
    changes.resize(expected.size());
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(m.cpu.state, vpc::RunState::Running);
}

TEST(ExamplePrograms, ButtonLightsTheLedWhileTheSwitchIsDown) {
    Module m;
    m.world.schedule[7] = {{0, 1}, {100'000, 0}, {300'000, 1}};  // pressed from 0.1 s to 0.3 s
    m.load(example("BUTTON.FT2"));
    m.run(600'000);
    std::vector<PinChange> led = m.world.changes_of(2);
    ASSERT_EQ(led.size(), 3u);
    EXPECT_EQ(led[0].level, 0);
    EXPECT_LT(led[0].at_us, 1000u);
    EXPECT_EQ(led[1].level, 1);
    EXPECT_GE(led[1].at_us, 100'000u);
    EXPECT_LE(led[1].at_us, 101'500u);
    // The flash of 50 ms that is running when the switch is let go ends first.
    EXPECT_EQ(led[2].level, 0);
    EXPECT_GE(led[2].at_us, 300'000u);
    EXPECT_LE(led[2].at_us, 352'000u);
}

TEST(ExamplePrograms, MelodyPlaysFourNotesOf200Ms) {
    Module m;
    m.load(example("MELODY.FT2"));
    m.run();
    EXPECT_EQ(m.cpu.state, vpc::RunState::Stopped) << vpc::run_error_text(m.cpu);
    std::vector<PinChange> pin3 = m.world.changes_of(3);
    std::vector<uint64_t> tone_starts, tone_lengths;
    for (size_t i = 0; i < pin3.size(); ++i) {
        if (pin3[i].level != 1) continue;
        tone_starts.push_back(pin3[i].at_us);
        if (i + 1 < pin3.size()) tone_lengths.push_back(pin3[i + 1].at_us - pin3[i].at_us);
    }
    EXPECT_EQ(tone_starts.size(), 4u);
    EXPECT_EQ(tone_lengths, (std::vector<uint64_t>(4, 200'000)));
    EXPECT_EQ(m.debug(), "");
}

TEST(ExamplePrograms, EchoAnswersWhatThePcSends) {
    Module m;
    m.load(example("ECHO.FT2"));
    m.run(10'000);
    EXPECT_EQ(m.debug(), "");  // waits in SERIN
    m.send("ab\r", 10'000);
    m.run(200'000);
    EXPECT_EQ(m.debug(), "[a][b]\r3 received\r");
    m.send("x", 200'000);
    m.run(300'000);
    EXPECT_EQ(m.debug(), "[a][b]\r3 received\r[x]");
}

TEST(ExamplePrograms, PressesCountsEachPressAndRepeatsWhileHeld) {
    struct Case {
        const char* name;
        std::map<uint64_t, int> switch_levels;
        int presses;
    };
    // A pass without an event: BUTTON (250), PAUSE 5 (5000 + 250), GOTO (250) = 5750 us; with
    // one, the count and its DEBUG line add about 13.5 ms. Held, the first repeat comes 200
    // passes after the press (about 1.26 s), then one every 40 passes (about 0.24 s).
    const Case cases[] = {
        {"two short presses", {{100'000, 1}, {600'000, 0}, {1'000'000, 1}, {1'300'000, 0}}, 2},
        {"held for two seconds", {{100'000, 1}, {2'100'000, 0}}, 5},
        {"never pressed", {}, 0},
    };
    for (const Case& c : cases) {
        Module m;
        m.world.schedule[7] = c.switch_levels;
        m.load(example("PRESSES.FT2"));
        m.run(2'500'000);
        std::string expected;
        for (int k = 1; k <= c.presses; ++k)
            expected += "Presses: " + std::to_string(k) + "\r";
        EXPECT_EQ(m.debug(), expected) << c.name;
    }
}

}  // namespace
