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
    // PRESSES.yaml, the scenario of PRESSES.FT2, is run in tests/tools/test_ft2run_checks.cpp.
    const std::set<std::string> tested = {"BLINK.FT2",  "BUTTON.FT2",  "COUNTER.FT2",  "ECHO.FT2",
                                          "MELODY.FT2", "PRESSES.FT2", "PRESSES.yaml", "TYPO.FT2"};
    std::set<std::string> found;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(FT2_SOURCE_DIR) + "/examples")) {
        const std::string name = entry.path().filename().string();
        if (name[0] != '.') found.insert(name);  // .gitignore is no example
    }
    EXPECT_EQ(found, tested);
}

// TYPO.FT2 shows how a compile error looks: it stops at its one typing error.
TEST(ExamplePrograms, TypoStopsAtItsTypingError) {
    front::use_code_page(437);
    const front::Outcome outcome = front::compile_text(example("TYPO.FT2"));
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, "Undefined symbol");
    EXPECT_EQ(outcome.span_text, "Perod");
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

// Notes 60, 64, 67 and 72 times 20 Hz, 200 ms each: square waves of 240, 256, 268 and 288
// periods, each low again by the end of its 200 ms.
TEST(ExamplePrograms, MelodyPlaysFourNotesOf200Ms) {
    Module m;
    m.load(example("MELODY.FT2"));
    m.run();
    EXPECT_EQ(m.cpu.state, vpc::RunState::Stopped) << vpc::run_error_text(m.cpu);
    std::vector<PinChange> pin3 = m.world.changes_of(3);
    struct Tone {
        uint64_t start, end;
        int periods;
    };
    std::vector<Tone> tones;
    uint64_t last_change = 0;
    for (const PinChange& change : pin3) {
        if (change.level == 1) {
            if (tones.empty() || change.at_us - last_change > 1000)
                tones.push_back({change.at_us, 0, 0});
            ++tones.back().periods;
        } else if (!tones.empty()) {
            tones.back().end = change.at_us;
        }
        last_change = change.at_us;
    }
    ASSERT_EQ(tones.size(), 4u);
    const int periods[] = {240, 256, 268, 288};
    for (size_t i = 0; i < tones.size(); ++i) {
        EXPECT_EQ(tones[i].periods, periods[i]) << "note " << i;
        // The last half period is low: the final fall comes at most one half period early.
        const uint64_t half = 1'000'000 / (2 * 5 * uint64_t(periods[i])) + 1;
        EXPECT_LT(tones[i].end - tones[i].start, 200'000u) << "note " << i;
        EXPECT_GE(tones[i].end - tones[i].start, 200'000u - half) << "note " << i;
    }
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
