// The module reads the stream as the compiler's decoder does: every statement it starts is one
// that the decoder finds, on programs that use every instruction and item form.
#include <set>

#include "compiler/codegen.h"
#include "compiler/stream_decoder.h"
#include "tests/module/module_fixture.h"

using namespace module_test;

namespace {

// A program of every kind of item, talking to the PC on pin 16.
const char* const SERIAL_LOOP =
    "s VAR BYTE(4)\n"
    "top: SERIN 16, 84, 100, quiet, [DEC W0, STR s\\3\\\"!\", WAIT(\"ok\"), SKIP 1, B2, "
    "SNUM W3, ISHEX W4, WAITSTR s\\1]\n"
    "DEBUG SDEC W0, HEX4 W1, STR s\\3, REP \"x\"\\3, ? W2, ISBIN W3, STR s, ASC ? B2, CR\n"
    "quiet: GOSUB sub\n"
    "FOR B9 = 1 TO 5 STEP 2\n"
    "  LOOKUP B9, [1, 2, 3], W5\n"
    "  LOOKDOWN W5, < [1, 2], W6\n"
    "NEXT\n"
    "SEROUT 16, 84, 1, [DEC W5]\n"
    "SEROUT 16\\4, 84, 10, top, [\"z\"]\n"
    "IF W7 < 20 THEN top\n"
    "END\n"
    "sub: RANDOM W8\nW7 = W7 + 1\nBUTTON 0, 1, 3, 2, B20, 1, top\nRETURN\n";

struct Program {
    const char* name;
    std::string source;
};

std::vector<Program> programs() {
    std::vector<Program> list = {{"serial loop", SERIAL_LOOP}};
    for (const char* f : {"tests/compiler/programs/io.ft2", "tests/compiler/programs/serial.ft2",
                          "tests/compiler/programs/blink.ft2", "examples/COUNTER.FT2",
                          "examples/BLINK.FT2", "examples/BUTTON.FT2", "examples/MELODY.FT2",
                          "examples/ECHO.FT2", "examples/PRESSES.FT2"})
        list.push_back({f, source_file(f)});
    // serial.ft2 listens on pin 3, where nothing arrives: let it hear the PC instead; io.ft2
    // branches on a variable that stays 0: let its random value choose.
    auto replace_all = [&](const std::string& from, const std::string& to) {
        for (Program& p : list) {
            for (size_t at; (at = p.source.find(from)) != std::string::npos;)
                p.source.replace(at, from.size(), to);
        }
    };
    replace_all("SERIN 3", "SERIN 16");
    replace_all("BRANCH n,", "BRANCH x // 3,");
    return list;
}

TEST(ModuleStream, StartsOnlyStatementsTheDecoderFinds) {
    for (const Program& p : programs()) {
        Module m;
        m.load(p.source);
        ASSERT_TRUE(decode_stream(eeprom_image.image, stream_end())) << p.name;
        std::set<uint16_t> starts;
        for (uint16_t i = 0; i < decoded_stream.statement_count; ++i)
            starts.insert(decoded_stream.statements[i].bit_address);
        // Pins 0 and 5 change now and then, so that BUTTON and PULSIN see something.
        for (uint64_t t = 0; t < 200000000; t += 7000) {
            m.world.schedule[0][t] = int(t / 7000 % 2);
            m.world.schedule[5][t + 300] = int(t / 7000 % 2);
        }
        struct Tracer : RecordingWorld {
            std::vector<uint16_t> addresses;
            void statement_started(uint16_t a, uint64_t) override { addresses.push_back(a); }
        };
        Tracer world;
        for (int pin = 0; pin < vpc::MODULE_PINS; ++pin)
            world.schedule[pin] = m.world.schedule[pin];
        for (int round = 0; round < 20; ++round) {
            m.send("12 ab!okxy-7 $1F z", uint64_t(round) * 10000000);
            vpc::run_module(m.cpu, world, uint64_t(round + 1) * 10000000, 5000);
        }
        EXPECT_NE(m.cpu.state, vpc::RunState::Failed)
            << p.name << ": " << vpc::run_error_text(m.cpu);
        EXPECT_GT(world.addresses.size(), 5u) << p.name;
        std::set<uint16_t> distinct(world.addresses.begin(), world.addresses.end());
        for (uint16_t a : distinct)
            EXPECT_TRUE(starts.count(a)) << p.name << ": a statement started at bit " << a;
    }
}

}  // namespace

namespace {

// Serial items, pin edges and timeouts that span many calls of run_module.
const char* const SPLIT_PROGRAM =
    "s VAR BYTE(4)\n"
    "top: SERIN 16, 84, 100, quiet, [DEC W0, STR s\\3\\\"!\", WAIT(\"ok\"), SKIP 1, B2]\n"
    "DEBUG SDEC W0, STR s\\3, ? W2, ASC ? B2, CR, DEC INS, STR B25\\3\n"
    "DIRL = $F0\nSERIN 16, 84, 50, quiet, [OUTL, B5(IN0)]\n"
    "quiet: SEROUT 3, 84, 1, [\"ab\", DEC W0]\n"
    "PULSOUT 4, 30\nPWM 5, 100, 3\nSHIFTOUT 6, 7, MSBFIRST, [W8\\16]\n"
    "SEROUT 16, 84, 1, [DEC W7]\n"
    "W7 = W7 + 1\nRANDOM W8\nIF W7 < 8 THEN top\nEND\n";

// Everything the module told its world, as text.
std::string run_in_slices(uint64_t longest_slice, unsigned seed) {
    Module m;
    m.load(SPLIT_PROGRAM);
    for (uint64_t t = 0; t < 4000000; t += 1700)
        m.world.schedule[t / 1700 % 4][t] = int(t / 6800 % 2);  // pins 0 to 3 change
    const char* const rounds[] = {"12 ab!okxy\xF0\x01", "5 q!ok.Z\xA0\x02", "x"};
    for (uint64_t r = 0; r < 3; ++r) {
        for (uint64_t i = 0; rounds[r][i] != 0; ++i)
            vpc::receive_from_pc(m.cpu, uint8_t(rounds[r][i]), 200000 * r + 3000 * i);
    }
    uint64_t t = 0;
    unsigned x = seed;
    while (m.cpu.state == vpc::RunState::Running && t < 4000000) {
        x = x * 1103515245 + 12345;
        t += longest_slice == 0 ? 4000000 : 1 + (x >> 8) % longest_slice;
        vpc::run_module(m.cpu, m.world, t);
    }
    std::string out;
    for (const SentByte& b : m.world.bytes)
        out += std::to_string(b.pin) + ":" + std::to_string(b.byte) + "@" +
               std::to_string(b.at_us) + " ";
    for (const PinChange& c : m.world.changes)
        out += std::to_string(c.pin) + "=" + std::to_string(c.level) + "@" +
               std::to_string(c.at_us) + " ";
    for (uint64_t start : m.world.starts)
        out += std::to_string(start) + " ";
    return out + (m.cpu.state == vpc::RunState::Stopped ? "stopped" : "not stopped");
}

TEST(ModuleStream, RunsAlikeInOneCallOrInSlices) {
    std::string whole = run_in_slices(0, 0);
    ASSERT_NE(whole.find("stopped"), std::string::npos);
    ASSERT_EQ(whole.find("not stopped"), std::string::npos);
    for (uint64_t slice : {7, 100, 1000, 50000}) {
        for (unsigned seed : {1u, 2u})
            EXPECT_EQ(run_in_slices(slice, seed), whole) << "slices up to " << slice << " us";
    }
}

}  // namespace
