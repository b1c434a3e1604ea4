// A noisy serial line under the whole ft2edit: the virtual module behind a peer that flips,
// damages, delays and drops its characters and adds stray ones, or a peer that only babbles,
// during the handshake, the download and the DEBUG terminal (Alt-R) and identify (Alt-I). Every
// run must come back to the editor loop with the link closed, showing one of the fixed link
// messages or the end of a good run, and nothing may crash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <regex>
#include <string>

#include "compiler/compile_driver.h"
#include "compiler/eeprom_image.h"
#include "editor/clipboard.h"
#include "editor/editor_loop.h"
#include "editor/files.h"
#include "editor/find.h"
#include "editor/redraw.h"
#include "editor/text_buffer.h"
#include "link/debug_terminal.h"
#include "link/memory_map.h"
#include "machine/devices.h"
#include "machine/headless.h"
#include "machine/uart_8250.h"
#include "machine/vpc.h"
#include "module/virtual_module.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "serial/serial_link.h"
#include "startup/command_tables.h"
#include "startup/startup.h"
#include "tests/ft2edit_reset.h"

namespace headless = vpc::headless;

namespace {

const char WITH_DEBUG[] =
    "Counter VAR BYTE\r\nTotal VAR WORD\r\n  Total = 0\r\n  FOR Counter = 1 TO 10\r\n"
    "    Total = Total + Counter\r\n    DEBUG ? Counter\r\n    TOGGLE 1\r\n  NEXT\r\n"
    "  DEBUG \"Sum: \", DEC Total, CR\r\n  END\r\n";
const char WITHOUT_DEBUG[] =
    "LED CON 0\r\nMain:\r\n  HIGH LED\r\n  PAUSE 500\r\n  LOW LED\r\n  PAUSE 500\r\n"
    "  DATA 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20\r\n"
    "  GOTO Main\r\n";

const uint8_t LINE_ERRORS[] = {vpc::SERIAL_OVERRUN, vpc::SERIAL_PARITY, vpc::SERIAL_FRAMING,
                               vpc::SERIAL_BREAK};

// Stands between the UART and the module (or nothing): what the module sends is disturbed
// character by character, and now and then stray characters come of their own.
struct NoisyPeer : vpc::LinePeer {
    vpc::VirtualModule* module = nullptr;  // nullptr: the peer only babbles
    std::mt19937* rng = nullptr;
    int noise = 0;          // per mille of characters disturbed
    int hangup_after = -1;  // the terminal hangs up when this many bytes have reached the peer
    int bytes_seen = 0;

    int below(int n) { return int((*rng)() % uint32_t(n)); }

    void line_changed(vpc::InProcessLine& line, uint64_t at, uint8_t outputs,
                      bool breaking) override {
        std::size_t from = line.to_uart.size();
        if (module) module->line_changed(line, at, outputs, breaking);
        babble(line, at);
        disturb(line, from);
    }
    void byte_arrived(vpc::InProcessLine& line, uint64_t at, uint8_t byte) override {
        if (++bytes_seen == hangup_after) headless::signal_hangup();
        std::size_t from = line.to_uart.size();
        if (module) {
            module->byte_arrived(line, at, byte);
        } else if (below(3) != 0) {
            line.send_to_uart(byte, at);  // a cable that only echoes
        }
        babble(line, at);
        disturb(line, from);
    }

    void babble(vpc::InProcessLine& line, uint64_t at) {
        if (module != nullptr && below(1000) >= noise) return;
        for (int i = below(3); i > 0; --i) {
            uint8_t errors = below(4) == 0 ? LINE_ERRORS[below(4)] : 0;
            line.send_to_uart(uint8_t(below(256)), at + uint64_t(below(30'000'000)), errors);
        }
    }

    // The characters queued from index `from` on: each may be flipped, damaged, held back
    // (a silence: it and all behind it come later) or lost.
    void disturb(vpc::InProcessLine& line, std::size_t from) {
        for (std::size_t i = from; i < line.to_uart.size();) {
            int roll = below(1000);
            if (roll >= noise) {
                ++i;
                continue;
            }
            vpc::LineCharacter& c = line.to_uart[i];
            switch (roll % 4) {
                case 0:
                    c.value.byte = uint8_t(c.value.byte ^ (1 + below(255)));
                    break;
                case 1:
                    c.value.errors = LINE_ERRORS[below(4)];
                    if (c.value.errors == vpc::SERIAL_BREAK) c.value.byte = 0;
                    break;
                case 2: {
                    uint64_t silence = uint64_t(1 + below(60)) * 1'000'000;
                    for (std::size_t j = i; j < line.to_uart.size(); ++j)
                        line.to_uart[j].at_ns += silence;
                    line.to_uart_free_ns =
                        std::max(line.to_uart_free_ns, line.to_uart.back().at_ns);
                    vpc::schedule_event(line.to_uart[i].at_ns);
                    break;
                }
                default:
                    line.to_uart.erase(line.to_uart.begin() + std::ptrdiff_t(i));
                    continue;
            }
            ++i;
        }
    }
};

struct Outcome {
    const char* name;
    const char* pattern;  // on one screen row after the command
};
// Every way a link command may end: the fixed messages, or the window of a run that went well.
const Outcome OUTCOMES[] = {
    {"not found", "Hardware not found"},
    {"communication failed", "Hardware communication failed"},
    {"EEPROM failed", "Hardware EEPROM failed"},
    {"version refused", "Found Hardware Version [0-?]\\.[0-?] - only Version 1\\.x is supported"},
    {"identified", "Found Hardware Version [0-?]\\.[0-?]"},
    {"DEBUG ended", "SPACE (Pause |Resume)  Other Exit   DEBUG"},
    {"downloaded", "\xDB{32}"},
};

struct Shape {
    int columns;
    int rows;
};
const Shape SHAPES[] = {{80, 25}, {80, 50}, {40, 12}, {20, 6}, {255, 128}};

// Another seed or more rounds for a longer run by hand; the suite uses the defaults.
int setting(const char* name, int default_value) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : default_value;
}

class LineNoise : public testing::Test {
  protected:
    std::mt19937 rng{5150};
    NoisyPeer peer;
    int seen[std::size(OUTCOMES)] = {};
    int programs_started = 0;

    int below(int n) { return int(rng() % uint32_t(n)); }

    static std::string visible_rows() {
        std::string all;
        const uint8_t* video = vpc::video_segment(screen.video_segment);
        for (int r = 0; r < screen.rows; ++r) {
            for (int c = 0; c < screen.columns; ++c)
                all += char(video[uint16_t(screen.row_offsets[r] + 2 * c)]);
            all += '\n';
        }
        return all;
    }

    // The first outcome whose text is on the screen, or -1.
    static int outcome_on_screen() {
        std::string text = visible_rows();
        for (std::size_t i = 0; i < std::size(OUTCOMES); ++i) {
            if (std::regex_search(text, std::regex(OUTCOMES[i].pattern))) return int(i);
        }
        return -1;
    }

    static void expect_link_closed(int port) {
        EXPECT_EQ(serial_link.link_open, 0);
        EXPECT_EQ(vpc::com_uarts[port - 1].ier, 0);
        EXPECT_EQ(vpc::com_uarts[port - 1].mcr & 0x0B, 0);  // DTR, RTS, OUT2
    }

    // ft2edit started on a source named on the command line, waiting in the editor loop.
    // forced_port: the /n option, 0 for none.
    void start(const std::string& source, int forced_port, const Shape& shape) {
        headless::Options options;
        options.columns = shape.columns;
        options.rows = shape.rows;
        options.dos_names_only = true;  // as the real ft2edit names its files
        options.command_tail = forced_port ? "PROG /" + std::to_string(forced_port) : "PROG";
        headless::reset(options);
        reset_ft2edit_subsystems();
        std::ofstream(headless::directory() + "/PROG.FT2", std::ios::binary) << source;
        try {
            start_ft2edit();
            set_text_area_size();
            editor_state.cursor = 0;
            install_unsaved_text_rescue();
            editor_loop(GLOBAL_KEYS, EDIT_KEYS);
        } catch (const headless::KeyboardExhausted&) {
        }
    }

    void run_once(int noise, bool babbler) {
        int port = 1 + below(4);
        int forced_port = below(4) == 0 ? (below(3) == 0 ? 1 + below(4) : port) : 0;
        const char* source = below(3) == 0 ? WITHOUT_DEBUG : WITH_DEBUG;
        start(source, forced_port, SHAPES[below(int(std::size(SHAPES)))]);
        vpc::VirtualModule& module = vpc::attach_virtual_module(port, below(2) == 0);
        if (below(8) == 0) module.faults.version = uint8_t(below(256));
        std::string output;
        for (int i = 0, n = below(1500); i < n; ++i)
            output += below(4) == 0 ? char(below(32)) : char(0x20 + below(224));
        module.debug_output.assign(output.begin(), output.end());
        vpc::InProcessLine& line = vpc::virtual_module_line(port);
        line.rts_to_dsr = below(10) != 0;
        peer.module = babbler ? nullptr : &module;
        peer.rng = &rng;
        peer.noise = noise;
        line.peer = &peer;

        headless::push_keycode(below(3) == 0 ? KEY_ALT_I : KEY_ALT_R);
        for (int i = below(4); i > 0; --i)
            headless::push_keycode(KEY_SPACE);
        headless::push_keycode('z');  // ends the DEBUG terminal, or closes a message
        headless::push_keycode('z');

        for (int pass = 0; headless::keys_left() > 0; ++pass) {
            SCOPED_TRACE(testing::Message() << "pass " << pass);
            try {
                editor_pass();
            } catch (const headless::KeyboardExhausted&) {
                ADD_FAILURE() << "still waiting for a key after the last one";
                return;
            }
            expect_link_closed(port);
            // Windows wider than the screen wrap over each other, so the message is read only
            // where every window fits.
            if (pass == 0 && screen.columns >= 80) {
                int outcome = outcome_on_screen();
                ASSERT_GE(outcome, 0) << "no link message on the screen:\n" << visible_rows();
                ++seen[outcome];
            }
        }
        programs_started += module.programs_started;
        EXPECT_LE(editor_state.cursor, text_buffer.length);
    }
};

struct NoiseLevel {
    int per_mille;
    bool downloads_expected;  // some runs still get through to the running program
    bool failures_expected;   // some runs lose the link
};

void PrintTo(const NoiseLevel& level, std::ostream* os) {
    *os << level.per_mille << " per mille";
}

class DisturbedModule : public LineNoise, public testing::WithParamInterface<NoiseLevel> {};

TEST_P(DisturbedModule, EveryRunEndsInTheEditorWithTheLinkClosed) {
    const NoiseLevel& level = GetParam();
    rng.seed(uint32_t(setting("FT2_NOISE_SEED", 5150) + level.per_mille));
    for (int round = 0, rounds = setting("FT2_NOISE_ROUNDS", 12); round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        run_once(level.per_mille, false);
        if (HasFatalFailure()) return;
    }
    if (level.downloads_expected) {
        EXPECT_GT(programs_started, 0);
    }
    if (level.failures_expected) {
        EXPECT_GT(seen[1], 0);  // "Hardware communication failed"
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, DisturbedModule,
                         testing::Values(NoiseLevel{0, true, false}, NoiseLevel{2, true, false},
                                         NoiseLevel{10, false, true}, NoiseLevel{40, false, true},
                                         NoiseLevel{150, false, false},
                                         NoiseLevel{600, false, false}),
                         [](const testing::TestParamInfo<NoiseLevel>& info) {
                             return "per_mille_" + std::to_string(info.param.per_mille);
                         });

// The terminal hangs up at a random moment of the handshake, the download or the DEBUG terminal:
// the edited text is written beside its file, which stays as it was. The hang-up is often taken
// where the serial driver turns interrupts back on.
TEST_F(LineNoise, HangUpDuringTheLinkKeepsTheEditedText) {
    int rescued = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        int port = 1 + below(4);
        start(WITH_DEBUG, 0, SHAPES[0]);
        vpc::VirtualModule& module = vpc::attach_virtual_module(port, below(2) == 0);
        module.debug_output.assign(300, uint8_t('A' + below(26)));
        peer.module = &module;
        peer.rng = &rng;
        peer.noise = below(2) == 0 ? 0 : 5;
        peer.bytes_seen = 0;
        peer.hangup_after = 1 + below(120);
        vpc::virtual_module_line(port).peer = &peer;
        headless::push_keycode(KEY_ENTER);  // an empty first line: edited, and still compiles
        headless::push_keycode(below(3) == 0 ? KEY_ALT_I : KEY_ALT_R);
        headless::push_keycode('z');
        headless::push_keycode('z');
        try {
            while (headless::keys_left() > 0)
                editor_pass();
        } catch (const headless::DosExit& exit) {
            EXPECT_EQ(exit.code, 129);
            std::ifstream in(headless::directory() + "/PROG.SAV", std::ios::binary);
            std::string saved{std::istreambuf_iterator<char>(in), {}};
            EXPECT_EQ(saved, std::string("\r\n") + WITH_DEBUG);
            std::ifstream original(headless::directory() + "/PROG.FT2", std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(original), {}), WITH_DEBUG);
            ++rescued;
            continue;
        } catch (const headless::KeyboardExhausted&) {
            ADD_FAILURE() << "still waiting for a key after the last one";
        }
        EXPECT_LT(peer.bytes_seen, peer.hangup_after);  // the link ended before the hang-up
    }
    EXPECT_GT(rescued, 0);
}

TEST_F(LineNoise, BabblingPeerIsNeverTakenForTheModule) {
    const int rounds = 15;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        run_once(0, true);
        if (HasFatalFailure()) return;
    }
    // "Hardware not found" every time a message was read.
    int read = 0;
    for (int n : seen)
        read += n;
    EXPECT_GT(seen[0], 0);
    EXPECT_EQ(seen[0], read);
}

}  // namespace
