// Output items of DEBUG and SEROUT, input items of SERIN, byte timing, the PC link's queue and
// SERIN timeouts.
#include "tests/module/module_fixture.h"

using namespace module_test;

namespace {

struct OutputCase {
    const char* items;
    const char* sent;
};

// Set before each: W0 = 5, W1 = $FFFB (-5), B4.. = "Hi" then a 0 byte, W6 = $ABC.
const OutputCase OUTPUT_CASES[] = {
    {"\"AB\"", "AB"},
    {"W0 + 60", "A"},
    {"$141", "A"},  // the low byte
    {"DEC 0", "0"},
    {"DEC 65535", "65535"},
    {"DEC W1", "65531"},
    {"DEC5 42", "00042"},
    {"DEC2 1234", "34"},  // the two lowest digits
    {"SDEC W1", "-5"},
    {"SDEC3 W1", "-005"},
    {"SDEC W0", "5"},
    {"SDEC $8000", "-32768"},
    {"HEX W6", "ABC"},
    {"HEX4 $AB", "00AB"},
    {"HEX1 W6", "C"},
    {"IHEX $AB", "$AB"},
    {"ISHEX -1", "-$1"},
    {"ISHEX2 -1", "-$01"},
    {"BIN 5", "101"},
    {"BIN4 5", "0101"},
    {"BIN 0", "0"},
    {"IBIN 5", "%101"},
    {"SBIN -2", "-10"},
    {"ISBIN1 -3", "-%1"},
    {"? W0", "W0 = 5\r"},
    {"HEX ? W6", "W6 = $ABC\r"},
    {"STR B8", "Hi"},
    {"STR B8\\2", "Hi"},
    {"REP \"x\"\\3", "xxx"},
    {"REP \"x\"\\0", ""},
    {"ASC ? W0 + 60", "W0 + 60 = \"A\"\r"},
};

class OutputItemTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputItemTest, SendsItsBytes) {
    const OutputCase& c = GetParam();
    Module m;
    m.load(std::string("W0 = 5\nW1 = -5\nB8 = \"H\"\nB9 = \"i\"\nW6 = $ABC\nDEBUG ") + c.items +
           "\nEND\n");
    m.run();
    ASSERT_EQ(m.cpu.state, vpc::RunState::Stopped) << c.items << ": " << vpc::run_error_text(m.cpu);
    EXPECT_EQ(m.debug(), c.sent) << c.items;
}

INSTANTIATE_TEST_SUITE_P(Output, OutputItemTest, ::testing::ValuesIn(OUTPUT_CASES));

TEST(ModuleOutput, ControlCharactersAndCountedStringsWithZeros) {
    Module m;
    m.load(
        "B8 = \"H\"\nB9 = \"i\"\nW5 = $BC00\nDEBUG CLS, HOME, BELL, BKSP, TAB, CR, STR "
        "B8\\4\nEND\n");
    m.run();
    // Counted bytes go past the 0 byte.
    EXPECT_EQ(m.debug(), std::string("\x00\x01\x07\x08\x09\x0DHi\x00\xBC", 10));
}

TEST(ModuleOutput, CountedStringsWrapWithinTheRam) {
    Module m;
    m.load("B25 = \"z\"\nDEBUG STR B25\\3\nEND\n");
    m.run();
    // B25 is RAM byte 31; then bytes 0 and 1, INS, which read 0 with every pin low.
    EXPECT_EQ(m.debug(), std::string("z\0\0", 3));
}

TEST(ModuleTiming, DebugBytesAtTheLinePace) {
    Module m;
    m.load("PAUSE 5\nDEBUG \"AB\"\nSEROUT 16, 396, 2, [\"CD\"]\nEND\n");
    m.run();
    ASSERT_EQ(m.world.bytes.size(), 4u);
    // DEBUG starts at 5250; a byte is ten bits of 104 us.
    EXPECT_EQ(m.world.bytes[0].at_us, 5250u);
    EXPECT_EQ(m.world.bytes[1].at_us, 5250u + 1040);
    // SEROUT starts 250 after the last byte ended; bits of 396 + 20 us, 2 ms between bytes.
    uint64_t s = 5250 + 2 * 1040 + 250;
    EXPECT_EQ(m.world.bytes[2].at_us, s);
    EXPECT_EQ(m.world.bytes[3].at_us, s + 4160 + 2000);
    EXPECT_EQ(m.world.starts.back(), s + 4160 + 2000 + 4160 + 250);
}

TEST(ModuleTiming, OutputWaitsForItsTime) {
    Module m;
    m.load("DEBUG \"ABC\"\nEND\n");
    EXPECT_EQ(m.run(1), 1040u);  // A sent at 0; B is due at 1040
    EXPECT_EQ(m.debug(), "A");
    EXPECT_EQ(m.run(2081), 2080u + 1040 + 250);
    EXPECT_EQ(m.debug(), "ABC");
}

TEST(ModuleSerout, FramesTheByteOnAPin) {
    Module m;
    m.load("SEROUT 3, 84, [\"A\"]\nSEROUT 4, $4054, [\"A\"]\nEND\n");
    m.run();
    EXPECT_EQ(m.world.text(3), "A");
    // 41h, least significant bit first after the start bit: 0 1 0 0 0 0 0 1 0, then stop 1.
    EXPECT_EQ(m.world.changes_of(3), (std::vector<PinChange>{
                                         {3, 1, 0},
                                         {3, 0, 0},
                                         {3, 1, 104},
                                         {3, 0, 208},
                                         {3, 1, 728},
                                         {3, 0, 832},
                                         {3, 1, 936},
                                     }));
    // Inverted: idle 0, start 1.
    uint64_t t = 1040 + 250;
    EXPECT_EQ(m.world.changes_of(4), (std::vector<PinChange>{
                                         {4, 0, t},
                                         {4, 1, t},
                                         {4, 0, t + 104},
                                         {4, 1, t + 208},
                                         {4, 0, t + 728},
                                         {4, 1, t + 832},
                                         {4, 0, t + 936},
                                     }));
}

struct InputCase {
    const char* items;
    const char* received;
    const char* shown;  // DEBUG after the SERIN
};

const InputCase INPUT_CASES[] = {
    {"B0", "A", "DEC B0"},
    {"B0, B1", "xy", "B1, B0"},
    {"STR B2\\3", "xyzw", "STR B2\\3"},
    {"STR B2\\5\\\"!\", B0", "ab!c", "STR B2\\2, \"|\", B0"},  // ends early, the "!" taken
    {"SKIP 2, B0", "abc", "B0"},
    {"WAITSTR B6, B0", "xOOKy", "B0"},  // B6 holds "OK"
    {"WAITSTR B6\\1, B0", "xOy", "B0"},
    {"WAIT(\"AB\"), B0", "xAAB7", "B0"},
    {"WAIT(\"aab\"), B0", "aaab!", "B0"},  // a match that overlaps a false start
    {"DEC W0", "ab123x", "DEC W0"},
    {"DEC W0, B2", "12,z", "DEC W0, B2"},  // the "," ends the number and is taken
    {"SDEC W0", "x-42 ", "SDEC W0"},
    {"SDEC W0", "-a7 ", "SDEC W0"},  // "-" then not a digit: seek again
    {"HEX W0", "zF0g", "HEX W0"},
    {"HEX W0", "ab ", "HEX W0"},  // lower case hex digits
    {"BIN W0", "21101.", "DEC W0"},
    {"DEC3 W0, B2", "12345", "DEC W0, B2"},  // three digits, then the next byte
    {"IHEX W0", "12$1F,", "HEX W0"},         // digits before the "$" are skipped
    {"ISHEX W0", "-$1F,", "SDEC W0"},
    {"NUM W0", "77\r", "DEC W0"},
    {"SNUM W0", "-77\r", "SDEC W0"},
    {"DEC W0", "70000 ", "DEC W0"},  // wraps: 70000 - 65536
};

class InputItemTest : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputItemTest, ReceivesFromThePc) {
    const InputCase& c = GetParam();
    Module m;
    m.load(std::string("B6 = \"O\"\nB7 = \"K\"\nSERIN 16, 84, [") + c.items + "]\nDEBUG " +
           c.shown + "\nEND\n");
    m.send(c.received, 0);
    m.run();
    ASSERT_EQ(m.cpu.state, vpc::RunState::Stopped) << c.items << ": " << vpc::run_error_text(m.cpu);
    EXPECT_EQ(m.debug(),
              (std::map<std::string, std::string>{
                  {"A", "65"},       {"xy", "yx"},       {"xyzw", "xyz"},  {"ab!c", "ab|c"},
                  {"abc", "c"},      {"xOOKy", "y"},     {"xOy", "y"},     {"xAAB7", "7"},
                  {"aaab!", "!"},    {"ab123x", "123"},  {"12,z", "12z"},  {"x-42 ", "-42"},
                  {"-a7 ", "7"},     {"zF0g", "F0"},     {"ab ", "AB"},    {"21101.", "13"},
                  {"12345", "1234"}, {"12$1F,", "1F"},   {"-$1F,", "-31"}, {"77\r", "77"},
                  {"-77\r", "-77"},  {"70000 ", "4464"},
              })[c.received])
        << c.items << " <- " << c.received;
}

INSTANTIATE_TEST_SUITE_P(Input, InputItemTest, ::testing::ValuesIn(INPUT_CASES));

TEST(ModuleSerin, WaitsForThePcWithoutATimeout) {
    Module m;
    m.load("SERIN 16, 84, [B0, B1]\nDEBUG B1, B0\nEND\n");
    EXPECT_EQ(m.run(100000), vpc::MODULE_NEVER);
    m.send("a", 3000);
    EXPECT_EQ(m.run(100000), vpc::MODULE_NEVER);
    EXPECT_EQ(m.b(0), 'a');
    m.send("b", 150000);
    m.run(200000);
    EXPECT_EQ(m.debug(), "ba");
    // DEBUG starts 250 after the last byte was taken.
    EXPECT_EQ(m.world.bytes[0].at_us, 150250u);
}

TEST(ModuleSerin, TimeoutRunsForEachByte) {
    Module m;
    m.load("SERIN 16, 84, 100, late, [B0, B1]\nDEBUG \"ok\"\nEND\nlate: DEBUG \"late\", B0\nEND\n");
    m.send("A", 50000);
    EXPECT_EQ(m.run(60000), 150000u);  // the wait for the second byte began at 50 ms
    m.run();
    EXPECT_EQ(m.debug(), "lateA");
    EXPECT_EQ(m.world.bytes[0].at_us, 150250u);
}

TEST(ModuleSerin, ByteBeforeTheTimeoutIsTaken) {
    Module m;
    m.load("SERIN 16, 84, 100, late, [B0]\nDEBUG \"ok\"\nEND\nlate: DEBUG \"late\"\nEND\n");
    m.send("A", 99999);
    m.run();
    EXPECT_EQ(m.debug(), "ok");
}

TEST(ModuleSerin, OtherPinsReceiveNothing) {
    Module m;
    m.load("HIGH 3\nSERIN 3, 84, 20, late, [B0]\nEND\nlate: DEBUG \"late\"\nEND\n");
    m.send("A", 0);
    m.run();
    EXPECT_EQ(m.debug(), "late");
    EXPECT_EQ(m.cpu.ram[2] & 8, 0);  // the pin was made an input
    EXPECT_EQ(m.cpu.input_count, 1);
}

TEST(ModuleSerin, ParityLabelAloneGivesNoTimeout) {
    Module m;
    m.load("SERIN 16, 84, bad, [B0]\nDEBUG B0\nEND\nbad: DEBUG \"bad\"\nEND\n");
    EXPECT_EQ(m.run(10000000), vpc::MODULE_NEVER);
    m.send("k", 10000000);
    m.run();
    EXPECT_EQ(m.debug(), "k");
}

TEST(ModuleSerin, QueueHoldsAtMost256Bytes) {
    Module m;
    m.load("FOR W0 = 1 TO 300\nSERIN 16, 84, 1, done, [B10]\nW1 = W1 + 1\nNEXT\ndone: END\n");
    for (int i = 0; i < 300; ++i)
        vpc::receive_from_pc(m.cpu, uint8_t(i), 0);
    m.run();
    EXPECT_EQ(m.w(1), 256);
    EXPECT_EQ(m.b(10), 255);  // the last byte kept
}

TEST(ModuleSerin, ResetEmptiesTheQueue) {
    Module m;
    m.load("SERIN 16, 84, [B0]\nEND\n");
    m.send("x", 0);
    vpc::reset_module(m.cpu);
    EXPECT_EQ(m.cpu.input_count, 0);
    EXPECT_EQ(m.cpu.state, vpc::RunState::Stopped);
    EXPECT_EQ(m.run(), vpc::MODULE_NEVER);
}

}  // namespace

namespace {

TEST(ModuleFlowControl, SeroutWithAFlowPinSendsAtOnce) {
    Module m;
    m.load(
        "SEROUT 16\\4, 84, 100, never, [\"ok\"]\nSEROUT 16\\4, 84, [\"!\"]\nEND\nnever: DEBUG "
        "\"late\"\nEND\n");
    m.run();
    EXPECT_EQ(m.debug(), "ok!");  // no pace with a flow pin: the bytes follow each other
    EXPECT_EQ(m.world.bytes[1].at_us, 1040u);
}

TEST(ModuleFlowControl, SerinWithAFlowPinReceivesAndTimesOut) {
    Module m;
    m.load(
        "SERIN 16\\4, 84, [B0]\nSERIN 16\\4, 84, bad, 50, late, [B1]\nDEBUG B0, B1\nEND\n"
        "bad: END\nlate: DEBUG \"late\", B0\nEND\n");
    m.send("x", 0);
    m.run();
    EXPECT_EQ(m.debug(), "latex");
    // The second SERIN starts at 250; its timeout runs out 50 ms later.
    EXPECT_EQ(m.world.bytes[0].at_us, 250u + 50000 + 250);
}

}  // namespace
