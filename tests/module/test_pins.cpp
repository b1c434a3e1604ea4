// RAM views, INS, the pin instructions and their edges, measurements from a pin schedule,
// BUTTON, READ/WRITE, RANDOM and the time each statement takes.
#include "tests/module/module_fixture.h"

using namespace module_test;

namespace {

using Changes = std::vector<PinChange>;

TEST(ModuleRam, ViewsOverlapAndIndexesWrap) {
    Module m;
    m.load(
        "B0 = $12\nB1 = $34\nW1 = $ABCD\nW2 = W1.NIB1\nB0(40) = 7\nW5.BIT3 = 1\n"
        "W6 = W1.HIGHBYTE\nW7 = W1.BIT14\nW8 = W1.BIT9\nEND\n");
    m.run();
    EXPECT_EQ(m.w(0), 0x3412);
    EXPECT_EQ(m.w(2), 0xC);
    EXPECT_EQ(m.w(4), 7);  // byte 6 + 40 = 46, mod 32 = 14: the low byte of W4
    EXPECT_EQ(m.w(5), 8);
    EXPECT_EQ(m.w(6), 0xAB);
    EXPECT_EQ(m.w(7), 0);  // ABCDh = 1010 1011 1100 1101: bit 14 is 0, bit 9 is 1
    EXPECT_EQ(m.w(8), 1);
}

TEST(ModuleRam, InsReadsOutputsAndExternalLevels) {
    Module m;
    m.load("INS = $FFFF\nW0 = INS\nHIGH 5\nLOW 6\nW1 = INS\nW2 = IN3\nEND\n");
    m.world.schedule[3][0] = 1;
    m.world.schedule[6][0] = 1;  // driven low by LOW 6, so its external level is not read
    m.run();
    EXPECT_EQ(m.cpu.ram[0], 0);          // writes to INS are ignored
    EXPECT_EQ(m.w(0), 1 << 3 | 1 << 6);  // all inputs: the external levels
    EXPECT_EQ(m.w(1), 1 << 3 | 1 << 5);
    EXPECT_EQ(m.w(2), 1);
}

TEST(ModulePins, DirectionAndLevelInstructions) {
    Module m;
    m.load(
        "HIGH 1\nLOW 2\nTOGGLE 3\nTOGGLE 1\nOUTPUT 4\nREVERSE 5\nREVERSE 4\nINPUT 2\nHIGH 16\nHIGH "
        "33\nEND\n");
    m.run();
    // HIGH 33 is pin 1 (33 & 15); HIGH 16 touches no pin.
    EXPECT_EQ(m.cpu.ram[1], 1 << 1 | 1 << 3);
    EXPECT_EQ(m.cpu.ram[2], 1 << 1 | 1 << 3 | 1 << 5);
    // Each change comes at the start of its statement, 250 us apart.
    EXPECT_EQ(m.world.changes_of(1), (Changes{{1, 1, 0}, {1, 0, 750}, {1, 1, 2250}}));
    EXPECT_EQ(m.world.changes_of(2), (Changes{{2, 0, 250}, {2, -1, 1750}}));
    EXPECT_EQ(m.world.changes_of(4), (Changes{{4, 0, 1000}, {4, -1, 1500}}));
    EXPECT_EQ(m.world.changes_of(5), (Changes{{5, 0, 1250}}));
}

TEST(ModulePins, WritesToDirsAndOutsAreReported) {
    Module m;
    m.load("OUTS = %101\nDIRS = %110\nEND\n");
    m.run();
    EXPECT_EQ(m.world.changes, (Changes{{1, 0, 250}, {2, 1, 250}}));
}

TEST(ModulePins, PulsoutInvertsAndRestores) {
    Module m;
    m.load("LOW 4\nPULSOUT 4, 100\nHIGH 7\nPULSOUT 7, 5\nEND\n");
    m.run();
    EXPECT_EQ(m.world.changes_of(4), (Changes{{4, 0, 0}, {4, 1, 250}, {4, 0, 450}}));
    // PULSOUT 4 took 200 us: HIGH 7 starts at 450 + 250.
    EXPECT_EQ(m.world.changes_of(7), (Changes{{7, 1, 700}, {7, 0, 950}, {7, 1, 960}}));
}

struct MeasureCase {
    const char* statement;
    std::map<uint64_t, int> schedule;  // of pin 2
    uint16_t expected;                 // W0
    uint64_t end_us;                   // when the END after it starts
};

const MeasureCase MEASURE_CASES[] = {
    // PULSIN waits for the edge into the state, then measures it.
    {"PULSIN 2, 1, W0", {{1000, 1}, {1500, 0}}, 250, 1500 + 250},
    // Already high at the start: the first whole high pulse counts.
    {"PULSIN 2, 1, W0", {{0, 1}, {100, 0}, {300, 1}, {700, 0}}, 200, 700 + 250},
    {"PULSIN 2, 0, W0", {{0, 1}, {100, 0}, {300, 1}}, 100, 300 + 250},
    {"PULSIN 2, 1, W0", {}, 0, 131072 + 250},                      // nothing within 131 ms
    {"PULSIN 2, 1, W0", {{1000, 1}, {1501, 0}}, 250, 1501 + 250},  // whole units of 2 us
    {"RCTIME 2, 1, W0", {{0, 1}, {800, 0}}, 400, 800 + 250},
    {"RCTIME 2, 1, W0", {}, 0, 250},  // not in the state: gone at once
    {"RCTIME 2, 0, W0", {}, 0, 131072 + 250},
    {"COUNT 2, 2, W0", {{100, 1}, {200, 0}, {300, 1}, {400, 0}, {2500, 1}}, 2, 2000 + 250},
    {"COUNT 2, 1, W0", {{0, 1}, {300, 0}, {600, 1}}, 1, 1000 + 250},
};

class MeasureTest : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(MeasureTest, FromTheExternalLevel) {
    const MeasureCase& c = GetParam();
    Module m;
    m.load(std::string(c.statement) + "\nEND\n");
    m.world.schedule[2] = c.schedule;
    vpc::run_module(m.cpu, m.world, vpc::MODULE_NEVER - 1, 1);
    EXPECT_EQ(m.w(0), c.expected) << c.statement;
    EXPECT_EQ(m.cpu.resume_us, c.end_us) << c.statement;
}

INSTANTIATE_TEST_SUITE_P(Measurements, MeasureTest, ::testing::ValuesIn(MEASURE_CASES));

// Ten passes of a BUTTON loop of 12290 us each: BUTTON 250, DEBUG 1290, GOTO 250,
// PAUSE 10250, NEXT 250; the first BUTTON starts at 250, after the FOR.
std::string button_loop(const char* arguments) {
    return std::string("FOR B1 = 0 TO 9\nBUTTON 0, ") + arguments +
           ", hit\nDEBUG \".\"\nGOTO nxt\nhit: DEBUG \"!\"\nGOTO nxt\nnxt: PAUSE 10\nNEXT\nEND\n";
}

struct ButtonCase {
    const char* arguments;  // downstate, delay, rate, (workspace,) targetstate
    std::map<uint64_t, int> schedule;
    const char* passes;
    uint8_t workspace;  // stored back after the last pass
};

const ButtonCase BUTTON_CASES[] = {
    // Held down: the first pass, then after the delay, then every rate passes; the workspace
    // goes 3 2 1 2 1 2 1 2 1 2.
    {"1, 3, 2, 1", {{0, 1}}, "!..!.!.!.!", 2},
    // Released at 55 ms (before pass 5 at 61700) and pressed again at 80 ms (before pass 7).
    {"1, 3, 2, 1", {{0, 1}, {55000, 0}, {80000, 1}}, "!..!...!..", 1},
    {"1, 0, 2, 1", {{0, 1}}, "!!!!!!!!!!", 0},      // delay 0: every pass
    {"1, 255, 2, 1", {{0, 1}}, "!.........", 255},  // delay 255: no repeat, 255 kept
    {"1, 3, 2, 0", {{0, 1}}, ".!!.!.!.!.", 2},      // targetstate 0: jump without an event
    {"0, 3, 2, 1", {{0, 1}}, "..........", 0},      // downstate 0 with the pin high
    {"0, 3, 2, 1", {}, "!..!.!.!.!", 2},
};

class ButtonTest : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(ButtonTest, FollowsThePinSchedule) {
    const ButtonCase& c = GetParam();
    std::string args = c.arguments;
    size_t last = args.rfind(',');
    // BUTTON pin, downstate, delay, rate, workspace, targetstate, label
    Module m;
    m.load(button_loop((args.substr(0, last) + ", B0" + args.substr(last)).c_str()));
    m.world.schedule[0] = c.schedule;
    m.run();
    EXPECT_EQ(m.debug(), c.passes) << c.arguments;
    EXPECT_EQ(m.b(0), c.workspace) << c.arguments;
}

INSTANTIATE_TEST_SUITE_P(Buttons, ButtonTest, ::testing::ValuesIn(BUTTON_CASES));

TEST(ModuleButton, MakesThePinAnInput) {
    Module m;
    m.load("HIGH 0\nBUTTON 0, 1, 3, 2, B0, 1, hit\nhit: END\n");
    m.run();
    EXPECT_EQ(m.cpu.ram[2] & 1, 0);
    // The pin was an output driving 1; as an input it reads its external level 0.
    EXPECT_EQ(m.b(0), 0);
}

TEST(ModuleShift, ShiftoutClocksTheBits) {
    Module m;
    m.load("SHIFTOUT 0, 1, MSBFIRST, [%101\\3]\nEND\n");
    m.run();
    EXPECT_EQ(m.world.changes_of(0), (Changes{{0, 0, 0}, {0, 1, 0}, {0, 0, 28}, {0, 1, 56}}));
    EXPECT_EQ(
        m.world.changes_of(1),
        (Changes{
            {1, 0, 0}, {1, 1, 14}, {1, 0, 28}, {1, 1, 42}, {1, 0, 56}, {1, 1, 70}, {1, 0, 84}}));
    EXPECT_EQ(m.world.starts, (std::vector<uint64_t>{0, 84 + 250}));
}

TEST(ModuleShift, ShiftoutLsbFirstEightBitsByDefault) {
    Module m;
    m.load("SHIFTOUT 0, 1, LSBFIRST, [%110]\nEND\n");
    m.run();
    // 0 1 1 0 0 0 0 0, one bit every 28 us.
    EXPECT_EQ(m.world.changes_of(0), (Changes{{0, 0, 0}, {0, 1, 28}, {0, 0, 84}}));
    EXPECT_EQ(m.world.starts, (std::vector<uint64_t>{0, 8 * 28 + 250}));
}

struct ShiftinCase {
    const char* mode;
    uint16_t expected;
};

// The data pin reads 1, 0, 1, 1, 0 at 0, 28, 56, 84 and 112 us (one bit every 28 us).
constexpr ShiftinCase SHIFTIN_CASES[] = {
    {"MSBPRE", 0b1011},   // sampled before each pulse: 1 0 1 1
    {"LSBPRE", 0b1101},   // the same bits, the first one lowest
    {"MSBPOST", 0b0110},  // sampled after each pulse: 0 1 1 0
    {"LSBPOST", 0b0110},
};

class ShiftinTest : public ::testing::TestWithParam<ShiftinCase> {};

TEST_P(ShiftinTest, SamplesTheDataPin) {
    Module m;
    m.load(std::string("SHIFTIN 0, 1, ") + GetParam().mode + ", [B0\\4]\nEND\n");
    m.world.schedule[0] = {{0, 1}, {28, 0}, {56, 1}, {112, 0}};
    m.run();
    EXPECT_EQ(m.b(0), GetParam().expected) << GetParam().mode;
}

INSTANTIATE_TEST_SUITE_P(Shiftin, ShiftinTest, ::testing::ValuesIn(SHIFTIN_CASES));

TEST(ModuleTones, PwmFreqoutDtmfoutXout) {
    Module m;
    m.load(
        "PWM 2, 51, 3\nFREQOUT 5, 100, 1000\nDTMFOUT 6, [1, 2]\nXOUT 8, 9, [0\\0, 1\\2\\3]\nEND\n");
    m.run();
    // Duty 51 of 255 is 200 us of each of the 3 cycles of 1 ms; PWM leaves the pin an input.
    EXPECT_EQ(m.world.changes_of(2), (Changes{{2, 1, 0},
                                              {2, 0, 200},
                                              {2, 1, 1000},
                                              {2, 0, 1200},
                                              {2, 1, 2000},
                                              {2, 0, 2200},
                                              {2, -1, 3000}}));
    // 1000 Hz: a square wave of 500 us halves for the 100 ms, low at the end.
    uint64_t f = 3000 + 250;
    Changes tone;
    for (int half = 0; half < 200; ++half)
        tone.push_back({5, half % 2 == 0 ? 1 : 0, f + 500 * uint64_t(half)});
    EXPECT_EQ(m.world.changes_of(5), tone);
    uint64_t d = f + 100000 + 250;  // 200 ms on, 50 ms off per tone
    EXPECT_EQ(m.world.changes_of(6),
              (Changes{{6, 1, d}, {6, 0, d + 200000}, {6, 1, d + 250000}, {6, 0, d + 450000}}));
    uint64_t x = d + 500000 + 250;
    EXPECT_EQ(m.world.changes_of(8), (Changes{{8, 0, x}}));
    // Two cycles by default, then three.
    EXPECT_EQ(m.world.starts.back(), x + (2 + 3) * 183000 + 250);
    EXPECT_EQ(m.cpu.ram[2], 1 << 5 | 1 << 6 | 1 << 8 | 1 << 9);
    EXPECT_EQ(m.cpu.ram[1], 0);
}

// Two frequencies: the sign of the sum of their sines. 1000 and 1500 Hz pass zero together
// at 400 us steps (their sum) and at 1000 us (their difference); 1000 and 3000 Hz pass zero
// twice at once at 250 and 750 us, where the sign stays.
TEST(ModuleTones, TwoFrequenciesChangeWhereTheirSumChangesSign) {
    Module m;
    m.load("FREQOUT 4, 2, 1000, 1500\nFREQOUT 4, 1, 1000, 3000\nEND\n");
    m.run();
    uint64_t g = 2000 + 250;
    EXPECT_EQ(m.world.changes_of(4), (Changes{{4, 1, 0},
                                              {4, 0, 400},
                                              {4, 1, 800},
                                              {4, 0, 1000},
                                              {4, 1, 1200},
                                              {4, 0, 1600},
                                              {4, 1, g},
                                              {4, 0, g + 500}}));
}

TEST(ModuleTones, PwmMakesAnOutputAnInput) {
    Module m;
    m.load("HIGH 2\nPWM 2, 0, 1\nEND\n");
    m.run();
    // Duty 0: low for the one cycle from 250, then not driven.
    EXPECT_EQ(m.world.changes_of(2), (Changes{{2, 1, 0}, {2, 0, 250}, {2, -1, 1250}}));
    EXPECT_EQ(m.cpu.ram[2], 0);
}

struct TimeCase {
    const char* statement;
    uint64_t own_us;
};

constexpr TimeCase TIME_CASES[] = {
    {"PAUSE 5", 5000},     {"PAUSE 0", 0},     {"NAP 0", 18000},
    {"NAP 3", 144000},     {"NAP 11", 144000}, {"SLEEP 2", 2000000},
    {"WRITE 10, 1", 5000}, {"READ 10, B0", 0}, {"W0 = 1", 0},
};

class TimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeTest, OwnTimeThen250) {
    Module m;
    m.load(std::string(GetParam().statement) + "\nEND\n");
    EXPECT_EQ(vpc::run_module(m.cpu, m.world, vpc::MODULE_NEVER - 1, 1), GetParam().own_us + 250)
        << GetParam().statement;
}

INSTANTIATE_TEST_SUITE_P(Times, TimeTest, ::testing::ValuesIn(TIME_CASES));

TEST(ModuleTime, RunsOnlyWhatStartsBeforeTheLimit) {
    Module m;
    m.load("loop: PAUSE 10\nW0 = W0 + 1\nGOTO loop\n");
    // Statement starts: 0, 10250, 10500, 10750, 21000, ...
    EXPECT_EQ(m.run(10500), 10500u);
    EXPECT_EQ(m.w(0), 1);
    EXPECT_EQ(m.run(10501), 10750u);
    // The PAUSE of pass 93 starts at 999750; the next start is 10250 later.
    EXPECT_EQ(m.run(1000000), 1010000u);
}

TEST(ModuleEeprom, ReadAndWrite) {
    Module m;
    m.load(
        "table DATA 5, 6, 7\nREAD table + 1, B0\nREAD $802, B1\nWRITE 10, $1FF\nREAD 10, "
        "B2\nEND\n");
    m.run();
    EXPECT_EQ(m.b(0), 6);
    EXPECT_EQ(m.b(1), 7);  // addresses are taken & 7FFh
    EXPECT_EQ(m.b(2), 0xFF);
    EXPECT_EQ(m.cpu.eeprom[10], 0xFF);  // WRITE stores the low byte into the module's EEPROM
}

TEST(ModuleRandom, GaloisStepsFromAceOne) {
    Module m;
    m.load("RANDOM W0\nW1 = W0\nRANDOM W1\nRANDOM B4\nRANDOM B4\nEND\n");
    m.run();
    // 0 -> ACE1h -> shift, xor B400h: 5670h ^ B400h = E270h; then 7138h (bit out 0).
    EXPECT_EQ(m.w(0), 0xE270);
    EXPECT_EQ(m.w(1), 0x7138);
    EXPECT_EQ(m.b(4), 0x38);  // the byte keeps 70h, whose step gives 38h
}

}  // namespace
