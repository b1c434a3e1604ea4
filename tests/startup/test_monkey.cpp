// The whole ft2edit on the headless host, as its entry runs it (start-up, the top's key tables,
// the editor loop), with the virtual module on a COM port, fed long seeded random key sequences
// on small sources: it must never crash, end only by the DOS exit with code 0 or by running out
// of keys, keep its text and editor state consistent, and write files only in its own folder,
// also while its terminal is resized.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "compiler/eeprom_image.h"
#include "debugger/debug_view.h"
#include "editor/clipboard.h"
#include "editor/editor_loop.h"
#include "editor/files.h"
#include "editor/find.h"
#include "editor/redraw.h"
#include "editor/text_buffer.h"
#include "link/debug_terminal.h"
#include "link/memory_map.h"
#include "machine/headless.h"
#include "machine/vpc.h"
#include "module/virtual_module.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "serial/serial_link.h"
#include "startup/command_tables.h"
#include "startup/startup.h"
#include "tests/ft2edit_reset.h"

namespace headless = vpc::headless;
namespace fs = std::filesystem;

namespace {

struct ScreenCase {
    int columns;
    int rows;
    bool mono_adapter;
    const char* options;  // command-line options after the file name
};

const ScreenCase SCREENS[] = {
    {80, 25, false, ""}, {80, 50, false, ""}, {40, 12, false, ""},    {255, 128, false, ""},
    {20, 6, false, ""},  {1, 1, false, ""},   {255, 1, false, ""},    {3, 128, false, ""},
    {4, 4, false, ""},   {80, 25, true, ""},  {80, 25, false, " /M"}, {40, 12, true, " /1"},
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << c.columns << "x" << c.rows << (c.mono_adapter ? " mono adapter" : "") << c.options;
}

// Sources the monkey starts from: some compile (with and without DEBUG), some do not.
const char* const SOURCES[] = {
    "",
    "' Counts and reports\r\nCounter VAR BYTE\r\nTotal VAR WORD\r\n  Total = 0\r\n"
    "  FOR Counter = 1 TO 10\r\n    Total = Total + Counter\r\n    DEBUG ? Counter\r\n"
    "    TOGGLE 1\r\n  NEXT\r\n  DEBUG \"Sum: \", DEC Total, CR\r\n  END\r\n",
    "LED CON 0\r\nPeriod CON 500\r\nMain:\r\n  HIGH LED\r\n  PAUSE Period\r\n  LOW LED\r\n"
    "  PAUSE Period\r\n  GOTO Main\r\n",
    "DATA 1, 2, 3, \"abc\"\r\nX CON 7\r\nDEBUG DEC X, CR\r\n",
    "X CON \"\r\nY = $G\r\nZ CON 65536\r\n# ;  after the end\r\n",
    "FOR\r\nNEXT NEXT\r\nGOSUB\r\n\tIF THEN\r\n",
    "a\tb\r\n\r\n\r\n    \t\tlong line with tabs\t\t\t\tand more\r\n",
};

// Every key the top's tables, the editor loop and the dialogs bind.
const uint16_t COMMAND_KEYS[] = {
    KEY_F1,
    KEY_ALT_H,
    KEY_ALT_R,
    KEY_ALT_M,
    KEY_ALT_B,
    KEY_ALT_I,
    KEY_ALT_X,
    KEY_ALT_C,
    KEY_ALT_V,
    KEY_ALT_F,
    KEY_ALT_N,
    KEY_ALT_L,
    KEY_ALT_S,
    KEY_ALT_Q,
    KEY_ESC,
    KEY_Y,
    KEY_N,
    KEY_SPACE,
    KEY_TAB,
    KEY_ENTER,
    KEY_CTRL_ENTER,
    KEY_BKSP,
    KEY_DEL,
    KEY_SHIFT_BKSP,
    KEY_SHIFT_DEL,
    KEY_CTRL_BKSP,
    KEY_LEFT,
    KEY_RIGHT,
    KEY_UP,
    KEY_DOWN,
    KEY_HOME,
    KEY_END,
    KEY_PGUP,
    KEY_PGDN,
    KEY_CTRL_PGUP,
    KEY_CTRL_PGDN,
    KEY_CTRL_LEFT,
    KEY_CTRL_RIGHT,
    KEY_SHIFT_LEFT,
    KEY_SHIFT_RIGHT,
    KEY_SHIFT_UP,
    KEY_SHIFT_DOWN,
    KEY_SHIFT_HOME,
    KEY_SHIFT_END,
    KEY_SHIFT_PGUP,
    KEY_SHIFT_PGDN,
    KEY_SHIFT_CTRL_PGUP,
    KEY_SHIFT_CTRL_PGDN,
    KEY_SHIFT_INS,
    KEY_SHIFT_CTRL_LEFT,
    KEY_SHIFT_CTRL_RIGHT,
    KEY_CTRL_Z,
    KEY_CTRL_Y,
    // The debugger's.
    KEY_F5,
    KEY_F9,
    KEY_F4,
    KEY_F7,
    KEY_F8,
    KEY_SHIFT_F5,
    KEY_SHIFT_F7,
    KEY_SHIFT_F8,
    KEY_ALT_T,
    KEY_CTRL_UP,
    KEY_CTRL_DOWN,
};
// Text for the source and for the dialogs' fields (file names, find strings), with the
// characters that make names odd.
const char TEXT_CHARS[] = "abzAQ019_ :=,\"'$%.*?/\\-~\xE4\x81";

// Another seed or more rounds for a longer run by hand; the suite uses the defaults.
int setting(const char* name, int default_value) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : default_value;
}

class Monkey : public testing::TestWithParam<ScreenCase> {
  protected:
    std::mt19937 rng{20261223};
    std::string saved_tmpdir;
    bool had_tmpdir = false;
    fs::path parent;          // holds the run directories and nothing else
    int runs_that_wrote = 0;  // a file of its own beside the sources it was given
    bool resizes = false;     // the terminal is resized now and then between the keys

    void SetUp() override {
        if (const char* t = std::getenv("TMPDIR")) {
            had_tmpdir = true;
            saved_tmpdir = t;
        }
        std::string templ = (fs::temp_directory_path() / "ft2-monkey-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        parent = templ;
        ::setenv("TMPDIR", parent.c_str(), 1);
    }
    void TearDown() override {
        if (had_tmpdir) {
            ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        headless::reset();  // leaves our folder's run directory
        std::error_code ignored;
        fs::remove_all(parent, ignored);
    }

    int below(int n) { return int(rng() % uint32_t(n)); }

    void push_random_key() {
        if (resizes && below(40) == 0) {
            headless::push_resize(below(300), below(300));
            return;
        }
        int kind = below(100);
        if (kind < 35) {
            headless::push_keycode(uint8_t(TEXT_CHARS[below(int(sizeof TEXT_CHARS) - 1)]));
        } else if (kind < 42) {
            headless::push_keycode(KEY_ENTER);
        } else if (kind < 94) {
            uint16_t key = COMMAND_KEYS[below(int(std::size(COMMAND_KEYS)))];
            // Esc and Alt-Q end most runs at once; keep them rarer.
            if ((key == KEY_ESC || key == KEY_ALT_Q) && below(4) != 0) key = KEY_LEFT;
            headless::push_keycode(key);
        } else if (kind < 97) {
            headless::push_keycode(uint16_t(below(3) << 8 | below(256)));
        } else {
            headless::push_key(uint8_t(below(256)), uint8_t(below(256)), uint8_t(below(256)));
        }
    }

    std::string random_bytes(int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += char(below(256));
        return s;
    }

    // A text of about `size` bytes in buffer form: lines of up to 70 characters.
    std::string long_text(int size) {
        std::string s;
        while (int(s.size()) < size) {
            s += std::string(size_t(below(70)), char('a' + below(26)));
            s += "\r\n";
        }
        return s;
    }

    std::string random_source() {
        int n = int(std::size(SOURCES));
        int pick = below(n + 4);
        if (pick < n) return SOURCES[pick];
        if (pick == n) return random_bytes(below(300));
        // Close to the text's capacity, and past it.
        if (pick == n + 1) return long_text(int(TEXT_CAPACITY) - 400 - below(600));
        if (pick == n + 2) return long_text(int(TEXT_CAPACITY) + 2000);
        std::string s;  // source-like text with stray control bytes
        for (int i = 0, count = below(400); i < count; ++i)
            s += below(20) == 0 ? char(below(32)) : TEXT_CHARS[below(int(sizeof TEXT_CHARS) - 1)];
        return s;
    }

    static void write_file(const std::string& name, const std::string& bytes) {
        std::ofstream out(headless::directory() + "/" + name, std::ios::binary);
        out << bytes;
    }

    // Everything the entry of ft2edit does, then the editor loop until it exits or waits for a
    // key that is not there. Returns the exit code, or -1 for an exhausted keyboard.
    static int run_ft2edit() {
        return run_until_exit_or_exhausted([] {
            start_ft2edit();
            set_text_area_size();
            editor_state.cursor = 0;
            install_unsaved_text_rescue();
            editor_loop(GLOBAL_KEYS, EDIT_KEYS);
        });
    }
    // The loop entered again, for the next burst of keys typed ahead (a debugging session
    // goes on where it waited).
    static int run_editor_loop() {
        return run_until_exit_or_exhausted([] {
            if (debug_view.active) continue_debug_session();
            editor_loop(GLOBAL_KEYS, EDIT_KEYS);
        });
    }
    template <typename Run>
    static int run_until_exit_or_exhausted(Run run) {
        try {
            run();
        } catch (const headless::KeyboardExhausted&) {
            return -1;
        } catch (const headless::DosExit& exit) {
            return exit.code;
        }
        return -2;  // cannot happen: the loop never returns
    }

    // top describes the screen as last drawn: a command that edits and then waits in a window
    // leaves it for the next redraw to bring up to date, so it is checked only after one.
    void check_invariants(bool redrawn = true) {
        const TextBuffer& t = text_buffer;
        const EditorState& e = editor_state;
        EXPECT_LE(t.length, TEXT_CAPACITY);
        EXPECT_LE(t.gap, t.length);
        EXPECT_LE(e.cursor, t.length);
        if (redrawn) {
            EXPECT_LE(e.top, t.length);
            if (e.top <= t.length) {
                EXPECT_EQ(line_start(e.top), e.top);
            }
        }
        if (e.selection_age != 0) {
            EXPECT_LE(e.mark, t.length);
        }
        EXPECT_LE(e.selection_age, 2);
        EXPECT_LE(e.goal_age, 2);
    }

    // Only the current run's directory, and nothing of ours beside it.
    void check_files_stay_inside() {
        std::vector<std::string> entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(parent))
            entries.push_back(entry.path().string());
        ASSERT_EQ(entries.size(), 1u) << "files written outside the run's directory";
        EXPECT_EQ(fs::path(entries[0]), fs::path(headless::directory()));
        for (const fs::directory_entry& entry : fs::directory_iterator(headless::directory())) {
            std::string name = entry.path().filename().string();
            if (name == "CODE.OBJ" || name.find(".SAV") != std::string::npos ||
                (entry.file_size() > 0 && name != "MONKEY.FT2" && name != "OTHER.FT2")) {
                ++runs_that_wrote;
                break;
            }
        }
    }

    // One run: a fresh machine of the given shape, a source file named on the command line (or
    // none), the module on a random port, `keys` random keys.
    void expect_normal_end(int end) {
        SCOPED_TRACE(testing::Message()
                     << "ended by " << end << " with " << headless::keys_left() << " keys left");
        EXPECT_TRUE(end == -1 || end == 0);
        if (end == -1) {
            EXPECT_EQ(headless::keys_left(), 0u);
        }
    }

    void run_once(const ScreenCase& shape, int keys, bool typed_ahead) {
        headless::Options options;
        options.columns = shape.columns;
        options.rows = shape.rows;
        options.mono_adapter = shape.mono_adapter;
        options.code_page = below(2) == 0 ? 437 : 850;
        options.dos_names_only = true;  // as the real ft2edit names its files
        bool named = below(4) != 0;
        options.command_tail = std::string(named ? "MONKEY" : "") + shape.options;
        headless::reset(options);
        reset_ft2edit_subsystems();
        if (named) write_file("MONKEY.FT2", random_source());
        write_file("OTHER.FT2", SOURCES[1]);
        // Sometimes a folder with more sources than the file list holds, some with names
        // that are no DOS names.
        if (below(10) == 0) {
            for (int i = 0, n = 250 + below(10); i < n; ++i) {
                std::string name = std::to_string(i);
                if (below(5) == 0) name += " long name " + std::to_string(below(1000));
                if (below(8) == 0) name += "\xC3\xA9";
                write_file(name + (below(3) == 0 ? ".ft2" : ".FT2"), "");
            }
        }
        int port = below(5);  // 0: no module
        if (port != 0) {
            vpc::VirtualModule& module = vpc::attach_virtual_module(port, below(2) == 0);
            std::string output = random_bytes(below(200));
            module.debug_output.assign(output.begin(), output.end());
        }
        // Often a compile or link command first, while the source is still as it was loaded.
        if (below(2) == 0) {
            const uint16_t first[] = {KEY_ALT_R, KEY_ALT_M, KEY_ALT_B, KEY_ALT_I};
            headless::push_keycode(first[below(4)]);
        }
        if (!typed_ahead) {
            for (int i = 0; i < keys; ++i)
                push_random_key();
            expect_normal_end(run_ft2edit());
            check_invariants();
        } else {
            // Bursts of keys typed before the program asks: they run without a redraw between
            // them. Each burst ends the loop when it is used up; the next one enters it again.
            int end = -1;
            for (int left = keys, burst = 0; left > 0 && end == -1; ++burst) {
                int n = 1 + below(40);
                for (int i = 0; i < n; ++i)
                    push_random_key();
                left -= n;
                headless::deliver_keys();
                end = burst == 0 ? run_ft2edit() : run_editor_loop();
                expect_normal_end(end);
                check_invariants(false);
                if (HasFailure()) return;
            }
            // After an exit top is as the last redraw left it; otherwise it is checked as the
            // next pass would show it.
            if (end == -1) redraw_editor();
            check_invariants(end == -1);
        }
        check_files_stay_inside();
    }
};

TEST_P(Monkey, RandomKeysOnRandomSources) {
    const ScreenCase& shape = GetParam();
    rng.seed(uint32_t(setting("FT2_MONKEY_SEED", 20261223) + shape.columns * 1000 +
                      shape.rows * 10 + (shape.mono_adapter ? 7 : 0) +
                      int(std::string(shape.options).size())));
    const int rounds = setting("FT2_MONKEY_ROUNDS", 12);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        run_once(shape, 400, false);
        if (HasFailure()) return;
    }
    if (rounds >= 12) {
        EXPECT_GT(runs_that_wrote, 0);  // the saves and Alt-B were reached
    }
}

TEST_P(Monkey, KeysTypedAhead) {
    const ScreenCase& shape = GetParam();
    rng.seed(uint32_t(setting("FT2_MONKEY_SEED", 20261223) + 77 + shape.columns * 1000 +
                      shape.rows * 10 + (shape.mono_adapter ? 7 : 0) +
                      int(std::string(shape.options).size())));
    const int rounds = setting("FT2_MONKEY_ROUNDS", 12);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        run_once(shape, 400, true);
        if (HasFailure()) return;
    }
    if (rounds >= 12) {
        EXPECT_GT(runs_that_wrote, 0);  // the saves and Alt-B were reached
    }
}

// Any size at any moment, also while a window or dialog waits (it follows when that ends).
TEST_P(Monkey, ResizedWhileItRuns) {
    const ScreenCase& shape = GetParam();
    rng.seed(uint32_t(setting("FT2_MONKEY_SEED", 20261223) + 33 + shape.columns * 1000 +
                      shape.rows * 10 + (shape.mono_adapter ? 7 : 0) +
                      int(std::string(shape.options).size())));
    resizes = true;
    const int rounds = setting("FT2_MONKEY_ROUNDS", 12);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        run_once(shape, 400, round % 2 == 1);
        if (HasFailure()) return;
    }
}

std::string shape_name(const testing::TestParamInfo<ScreenCase>& info) {
    std::string name = std::to_string(info.param.columns) + "x" + std::to_string(info.param.rows);
    if (info.param.mono_adapter) name += "_mono_adapter";
    for (const char* c = info.param.options; *c; ++c) {
        if (std::isalnum(uint8_t(*c))) name += std::string("_") + *c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, Monkey, testing::ValuesIn(SCREENS), shape_name);

}  // namespace
