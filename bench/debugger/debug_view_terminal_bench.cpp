// The debugger's view on a pseudo-terminal of 80 x 25, as a user's terminal sees it: the bytes
// ft2edit writes for a step (F7), a step back (Shift+F7) and a breakpoint hit (F5), and the time
// from the key to the last byte of the new view; and, in the process on the headless machine,
// the time one redraw of the view takes. Fast mode, so that the module's own time (a PAUSE of
// the loop) does not count in a step.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/pty_program.h"
#include "debugger/debug_view.h"
#include "editor/editor_loop.h"
#include "editor/redraw.h"
#include "editor/text_buffer.h"
#include "machine/headless.h"
#include "module/virtual_module.h"
#include "screen/screen.h"
#include "startup/command_tables.h"
#include "startup/startup.h"
#include "tests/ft2edit_reset.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// COUNTER with a loop that never ends, so that every step has a statement to go to.
constexpr char PROGRAM[] =
    "Counter VAR BYTE\r\nTotal VAR WORD\r\nLoop:\r\n  FOR Counter = 1 TO 10\r\n"
    "    Total = Total + Counter\r\n    DEBUG ? Counter\r\n    TOGGLE 1\r\n    PAUSE 250\r\n"
    "  NEXT\r\n  GOTO Loop\r\n";

// ft2edit on D.FT2, with the virtual module on COM1.
pty_program::Child start_program(const fs::path& directory) {
    std::ofstream(directory / "D.FT2", std::ios::binary) << PROGRAM;
    return pty_program::start("ft2edit", directory, {"D", "/1"}, {"FT2_COM1", "module"});
}

struct Answer {
    long bytes = 0;
    double ms = 0;  // from the key to the last byte
};

// Writes the key and reads what comes until the terminal has been quiet for quiet_ms.
Answer answer_to(int fd, const char* keys, int quiet_ms = 150) {
    Answer answer;
    const Clock::time_point sent = Clock::now();
    if (write(fd, keys, std::char_traits<char>::length(keys)) < 0) return answer;
    Clock::time_point last = sent;
    char buffer[4096];
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0) break;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        answer.bytes += n;
        last = Clock::now();
    }
    answer.ms = std::chrono::duration<double, std::milli>(last - sent).count();
    return answer;
}

constexpr char F5[] = "\x1b[15~";
constexpr char F7[] = "\x1b[18~";
constexpr char F9[] = "\x1b[20~";
constexpr char SHIFT_F7[] = "\x1b[18;2~";
constexpr char ALT_T[] = "\x1bt";
constexpr char DOWN[] = "\x1b[B";

struct Summary {
    long most_bytes = 0;
    double total_bytes = 0;
    double most_ms = 0;
    double total_ms = 0;
    int count = 0;
    void add(const Answer& a) {
        most_bytes = std::max(most_bytes, a.bytes);
        total_bytes += double(a.bytes);
        most_ms = std::max(most_ms, a.ms);
        total_ms += a.ms;
        ++count;
    }
    void report(benchmark::State& state, const std::string& name) const {
        state.counters[name + "_bytes_mean"] = total_bytes / count;
        state.counters[name + "_bytes_max"] = double(most_bytes);
        state.counters[name + "_ms_mean"] = total_ms / count;
        state.counters[name + "_ms_max"] = most_ms;
    }
};

void BM_DebugViewOnTerminal(benchmark::State& state) {
    const pty_program::WorkDirectory work("ft2-debug-bench");
    pty_program::Child child = start_program(work.path);
    answer_to(child.fd, "", 1000);
    const Answer session = answer_to(child.fd, F5, 500);
    answer_to(child.fd, ALT_T);
    Summary steps, backs, hits;
    for (auto _ : state) {
        for (int i = 0; i < 30; ++i)
            steps.add(answer_to(child.fd, F7));
        for (int i = 0; i < 10; ++i)
            backs.add(answer_to(child.fd, SHIFT_F7));
    }
    // A breakpoint on "DEBUG ? Counter" (line 6), hit again and again.
    for (int i = 0; i < 30; ++i)
        answer_to(child.fd, "\x1b[A");  // up to line 1
    for (int i = 0; i < 5; ++i)
        answer_to(child.fd, DOWN);
    answer_to(child.fd, F9);
    for (int i = 0; i < 10; ++i)
        hits.add(answer_to(child.fd, F5));

    answer_to(child.fd, "\x1b", 300);  // Esc: back to the editor
    answer_to(child.fd, "\x1bq");      // Alt-Q
    int status = 0;
    waitpid(child.pid, &status, 0);
    close(child.fd);

    state.counters["session_start_bytes"] = double(session.bytes);
    steps.report(state, "step");
    backs.report(state, "step_back");
    hits.report(state, "breakpoint_hit");
}
BENCHMARK(BM_DebugViewOnTerminal)->Iterations(1)->Unit(benchmark::kMillisecond);

// One redraw of the view into video memory, COUNTER stopped in its loop on the headless machine.
void BM_DebugViewRedraw(benchmark::State& state) {
    vpc::headless::Options options;
    options.columns = int(state.range(0));
    options.rows = int(state.range(1));
    vpc::headless::reset(options);
    reset_ft2edit_subsystems();
    start_ft2edit();
    set_text_area_size();
    vpc::attach_virtual_module(1, false);
    reset_text_buffer();
    uint16_t p = 0;
    for (const char* c = PROGRAM; *c; ++c)
        if (*c != '\r') p = insert_char(p, *c == '\n' ? 0 : uint8_t(*c));
    for (uint16_t key : {KEY_F5, KEY_F7, KEY_F7, KEY_F7, KEY_F7})
        vpc::headless::push_keycode(key);
    try {
        editor_loop(GLOBAL_KEYS, EDIT_KEYS);
    } catch (const vpc::headless::KeyboardExhausted&) {
    }
    for (auto _ : state)
        draw_debug_view();
    debug_view = DebugView{};
}
BENCHMARK(BM_DebugViewRedraw)->Args({80, 25})->Args({200, 60})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
