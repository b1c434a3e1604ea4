// ft2edit beside nano and vim, each on a pseudo-terminal of its own with the same 40-line file,
// measured in the same run: the bytes of the full redraw after a resize to 80 x 25 (nano's
// anchor) and to 200 x 60 (vim's), the bytes of the start, the key echo latency (from writing a
// typed character to the first byte of the answer; median of keys typed in turn into ft2edit and
// nano), and the wake-ups while idle. The terminal answers the question for its device
// attributes as xterm does. And the DEBUG window: the bytes ft2edit sends to the
// terminal for each byte a program sends that prints a line every statement. An anchor that is
// not installed is left out (its counters are 0).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/pty_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path work_directory() {
    static const pty_program::WorkDirectory work("ft2-anchors");
    static const fs::path directory = [] {
        const fs::path& d = work.path;
        std::ofstream out(d / "B.FT2", std::ios::binary);
        for (int i = 1; i <= 40; ++i) {
            out << "LINE" << i << " HIGH 1 PAUSE 500 LOW 1 PAUSE 500";
            for (int k = 0; k < i % 5; ++k)
                out << " ' x";
            out << "\r\n";
        }
        return d;
    }();
    return directory;
}

std::string find_program(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        fs::path p = fs::path(dir) / name;
        if (access(p.c_str(), X_OK) == 0) return p.string();
    }
    return "";
}

std::string ft2edit_path() {
    return (fs::read_symlink("/proc/self/exe").parent_path() / "ft2edit").string();
}

struct Program {
    pid_t pid = -1;
    int fd = -1;
    bool running() const { return pid > 0; }
};

// The terminal answers the question for its device attributes as xterm does.
void answer_questions(const Program& p, const char* bytes, ssize_t n) {
    static const std::string QUESTION = "\x1b[c";
    static const std::string ANSWER = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
    if (std::string(bytes, size_t(n)).find(QUESTION) == std::string::npos) return;
    if (write(p.fd, ANSWER.data(), ANSWER.size()) < 0) return;
}

// Reads what the program writes until it has been quiet for quiet_ms; returns the count.
long drain(const Program& p, int quiet_ms) {
    long total = 0;
    char buffer[65536];
    for (;;) {
        pollfd fd{p.fd, POLLIN, 0};
        if (poll(&fd, 1, quiet_ms) <= 0) return total;
        ssize_t n = read(p.fd, buffer, sizeof buffer);
        if (n <= 0) return total;
        answer_questions(p, buffer, n);
        total += n;
    }
}

// Reads what the program writes for ms milliseconds, however busy it is; returns the count.
long read_for(const Program& p, int ms) {
    long total = 0;
    char buffer[65536];
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
        pollfd fd{p.fd, POLLIN, 0};
        const int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
        if (poll(&fd, 1, std::max(left, 1)) <= 0) continue;
        ssize_t n = read(p.fd, buffer, sizeof buffer);
        if (n <= 0) break;
        answer_questions(p, buffer, n);
        total += n;
    }
    return total;
}

// The program at argv[0] with the rest of argv, in the work directory on a pty of the size
// given, HOME the work directory too.
Program start(const std::vector<std::string>& argv, int columns, int rows,
              const char* variable = nullptr, const char* value = nullptr) {
    Program p;
    if (argv.empty() || argv[0].empty()) return p;
    std::vector<const char*> arguments;
    for (std::size_t i = 1; i < argv.size(); ++i)
        arguments.push_back(argv[i].c_str());
    const std::string home = work_directory().string();
    const pty_program::Child child =
        variable
            ? pty_program::start_program(argv[0], work_directory(), arguments,
                                         {"HOME", home.c_str(), variable, value}, columns, rows)
            : pty_program::start_program(argv[0], work_directory(), arguments,
                                         {"HOME", home.c_str()}, columns, rows);
    p.pid = child.pid;
    p.fd = child.fd;
    return p;
}

void stop(Program& p) {
    if (!p.running()) return;
    kill(p.pid, SIGKILL);
    waitpid(p.pid, nullptr, 0);
    close(p.fd);
    p = Program{};
}

void send(const Program& p, const std::string& keys) {
    if (write(p.fd, keys.data(), keys.size()) < 0) return;
}

// The three programs on the file, in their ordinary form: vim without a vimrc or viminfo, nano
// without its rc files.
Program start_ft2edit(int columns, int rows) {
    return start({ft2edit_path(), "B"}, columns, rows);
}
Program start_nano(int columns, int rows) {
    std::string nano = find_program("nano");
    return nano.empty() ? Program{} : start({nano, "-I", "B.FT2"}, columns, rows);
}
Program start_vim(int columns, int rows) {
    std::string vim = find_program("vim");
    return vim.empty() ? Program{}
                       : start({vim, "-u", "NONE", "-i", "NONE", "-N", "B.FT2"}, columns, rows);
}

// The bytes a program sends for a redraw after the terminal became columns x rows.
long redraw_after_resize(Program& p, int columns, int rows) {
    if (!p.running()) return 0;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(p.fd, TIOCSWINSZ, &size);
    return drain(p, 300);
}

// Full redraws: each program starts at a size a little smaller and is resized to the measured
// one; the start's bytes are counted too.
void redraw(benchmark::State& state, int columns, int rows, const char* anchor_name,
            Program (*start_anchor)(int, int)) {
    long ours = 0, anchor = 0, ours_start = 0, anchor_start = 0;
    for (auto _ : state) {
        Program ft2edit = start_ft2edit(columns - 10, rows - 5);
        Program other = start_anchor(columns - 10, rows - 5);
        ours_start = drain(ft2edit, 500);
        anchor_start = other.running() ? drain(other, 500) : 0;
        ours = redraw_after_resize(ft2edit, columns, rows);
        anchor = redraw_after_resize(other, columns, rows);
        stop(ft2edit);
        stop(other);
    }
    state.counters["ft2edit_bytes"] = double(ours);
    state.counters[std::string(anchor_name) + "_bytes"] = double(anchor);
    state.counters["ratio"] = anchor ? double(ours) / double(anchor) : 0;
    state.counters["ft2edit_start_bytes"] = double(ours_start);
    state.counters[std::string(anchor_name) + "_start_bytes"] = double(anchor_start);
}

void BM_FullRedraw80x25(benchmark::State& state) {
    redraw(state, 80, 25, "nano", start_nano);
}
BENCHMARK(BM_FullRedraw80x25)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FullRedraw200x60(benchmark::State& state) {
    redraw(state, 200, 60, "vim", start_vim);
}
BENCHMARK(BM_FullRedraw200x60)->Iterations(1)->Unit(benchmark::kMillisecond);

// Microseconds from writing the key to the first byte of the answer.
double echo_us(const Program& p, const std::string& key) {
    const Clock::time_point sent = Clock::now();
    send(p, key);
    pollfd fd{p.fd, POLLIN, 0};
    if (poll(&fd, 1, 1000) <= 0) return 1e6;
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - sent).count();
    drain(p, 30);
    return us;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A character typed in mid-line and taken back, again and again, in ft2edit and nano by turns.
void BM_KeyEchoLatency(benchmark::State& state) {
    std::vector<double> ours, anchor;
    for (auto _ : state) {
        Program ft2edit = start_ft2edit(80, 25);
        Program nano = start_nano(80, 25);
        for (Program* p : {&ft2edit, &nano}) {
            if (!p->running()) continue;
            drain(*p, 500);
            for (int i = 0; i < 5; ++i)
                send(*p, "\x1b[B");
            for (int i = 0; i < 10; ++i)
                send(*p, "\x1b[C");
            drain(*p, 200);
        }
        for (int k = 0; k < 200; ++k) {
            const std::string key = k % 2 == 0 ? "x" : "\x7f";
            ours.push_back(echo_us(ft2edit, key));
            if (nano.running()) anchor.push_back(echo_us(nano, key));
        }
        stop(ft2edit);
        stop(nano);
    }
    state.counters["ft2edit_us"] = median(ours);
    state.counters["nano_us"] = median(anchor);
    state.counters["ratio"] = anchor.empty() ? 0 : median(ours) / median(anchor);
}
BENCHMARK(BM_KeyEchoLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

long context_switches(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    long total = 0;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

// Wake-ups (context switches) in 5 s without a key.
void BM_IdleWakeups(benchmark::State& state) {
    long counts[3] = {};
    for (auto _ : state) {
        Program programs[3] = {start_ft2edit(80, 25), start_nano(80, 25), start_vim(80, 25)};
        long before[3] = {};
        for (int i = 0; i < 3; ++i) {
            if (!programs[i].running()) continue;
            drain(programs[i], 500);
            before[i] = context_switches(programs[i].pid);
        }
        std::this_thread::sleep_for(std::chrono::seconds(5));
        for (int i = 0; i < 3; ++i) {
            if (programs[i].running()) counts[i] = context_switches(programs[i].pid) - before[i];
            stop(programs[i]);
        }
    }
    state.counters["ft2edit"] = double(counts[0]);
    state.counters["nano"] = double(counts[1]);
    state.counters["vim"] = double(counts[2]);
}
BENCHMARK(BM_IdleWakeups)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- the DEBUG window

const char PRINTING[] =
    "N VAR WORD\r\n"
    "Again:\r\n"
    "  N = N + 1\r\n"
    "  DEBUG DEC N, CR\r\n"
    "  GOTO Again\r\n";

// The bytes the program sends in `seconds` of module time, from ft2run on the same program.
long module_bytes(double seconds) {
    const std::string ft2run =
        (fs::read_symlink("/proc/self/exe").parent_path() / "ft2run").string();
    const std::string command = "cd '" + work_directory().string() + "' && '" + ft2run +
                                "' --raw --time " + std::to_string(seconds) +
                                " PRINT </dev/null | wc -c";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    long count = 0;
    if (fscanf(pipe, "%ld", &count) != 1) count = 0;
    pclose(pipe);
    return count;
}

void BM_DebugWindowBytesPerModuleByte(benchmark::State& state) {
    std::ofstream(work_directory() / "PRINT.FT2", std::ios::binary) << PRINTING;
    const double seconds = 10;
    long terminal = 0;
    for (auto _ : state) {
        Program p = start({ft2edit_path(), "PRINT", "/1"}, 80, 25, "FT2_COM1", "module");
        drain(p, 500);
        send(p, "\x1br");
        read_for(p, 2000);  // the download, then the window and its first lines
        terminal = read_for(p, int(seconds * 1000));
        stop(p);
    }
    const long module = module_bytes(seconds);
    state.counters["terminal_bytes_per_s"] = double(terminal) / seconds;
    state.counters["module_bytes_per_s"] = double(module) / seconds;
    state.counters["ratio"] = module ? double(terminal) / double(module) : 0;
}
BENCHMARK(BM_DebugWindowBytesPerModuleByte)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
