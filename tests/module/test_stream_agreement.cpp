// The module reads the stream as the compiler's decoder does: every statement it starts is one
// that the decoder finds, on programs that use every instruction and item form.
#include <fstream>
#include <set>
#include <sstream>

#include "compiler/codegen.h"
#include "compiler/stream_decoder.h"
#include "tests/module/module_fixture.h"

using namespace module_test;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text;
    for (char c : s.str())
        if (c != '\r') text += c;
    return text;
}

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
    std::string dir = FT2_SOURCE_DIR;
    std::vector<Program> list = {{"serial loop", SERIAL_LOOP}};
    for (const char* f : {"tests/compiler/programs/io.ft2", "tests/compiler/programs/serial.ft2",
                          "tests/compiler/programs/blink.ft2", "examples/COUNTER.FT2",
                          "examples/BLINK.FT2", "examples/BUTTON.FT2", "examples/MELODY.FT2"})
        list.push_back({f, read_file(dir + "/" + f)});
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
