// ft2run as a shell or a Makefile runs it, whole processes: standard input closed (/dev/null),
// a pipe that nobody writes to and nobody closes, and a pseudo-terminal that nobody types on;
// standard output a pipe that the benchmark reads. Three programs: one that mostly pauses (an
// hour of module time, a report a minute), one that only computes (500 s of module time), one
// that prints a line every few statements (about 10 MB of DEBUG output). Each prints the
// median wall time of each kind of standard input and the ratio of the open ones to the closed
// one, measured in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/pty_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class Input { Closed, Pipe, Terminal };

fs::path work_directory() {
    static const pty_program::WorkDirectory work("ft2-stdin");
    static const fs::path directory = [] {
        const fs::path& d = work.path;
        std::ofstream(d / "PAUSING.FT2", std::ios::binary)
            << "Seconds VAR WORD\r\nAgain:\r\n  TOGGLE 0\r\n  PAUSE 1000\r\n"
               "  Seconds = Seconds + 1\r\n  IF Seconds // 60 <> 0 THEN Again\r\n"
               "  DEBUG DEC Seconds, CR\r\n  GOTO Again\r\n";
        std::ofstream(d / "COMPUTING.FT2", std::ios::binary)
            << "x VAR WORD\r\ny VAR WORD\r\nAgain:\r\n  x = x + 1\r\n"
               "  y = y ^ x * 3 + (x >> 2)\r\n  IF x & 1 = 0 THEN Again\r\n  GOTO Again\r\n";
        std::ofstream(d / "PRINTING.FT2", std::ios::binary)
            << "N VAR WORD\r\nAgain:\r\n  N = N + 1\r\n  DEBUG DEC N, CR\r\n  GOTO Again\r\n";
        return d;
    }();
    return directory;
}

// One run: wall seconds, and the bytes it wrote to standard output.
struct Run {
    double seconds = 0;
    long bytes = 0;
};

Run run_ft2run(Input input, const std::string& seconds, const std::string& program) {
    const std::string ft2run =
        (fs::read_symlink("/proc/self/exe").parent_path() / "ft2run").string();
    int output[2];
    if (pipe(output) != 0) return {};
    int stdin_fd = -1, keep_open = -1;
    switch (input) {
        case Input::Closed:
            stdin_fd = open("/dev/null", O_RDONLY);
            break;
        case Input::Pipe: {
            int ends[2];
            if (pipe(ends) != 0) return {};
            stdin_fd = ends[0];
            keep_open = ends[1];  // nobody writes, nobody closes it before the run ends
            break;
        }
        case Input::Terminal: {
            int slave = -1;
            if (openpty(&keep_open, &slave, nullptr, nullptr, nullptr) != 0) return {};
            stdin_fd = slave;
            break;
        }
    }
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(work_directory().c_str()) != 0) _exit(127);
        dup2(stdin_fd, 0);
        dup2(output[1], 1);
        execl(ft2run.c_str(), "ft2run", "--time", seconds.c_str(), program.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    close(stdin_fd);
    Run run;
    char buffer[65536];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;)
        run.bytes += n;
    waitpid(pid, nullptr, 0);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(output[0]);
    if (keep_open >= 0) close(keep_open);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The three kinds of standard input by turns, `rounds` times.
void compare(benchmark::State& state, const std::string& seconds, const std::string& program,
             int rounds) {
    std::vector<double> times[3];
    long bytes = 0;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            for (Input input : {Input::Closed, Input::Pipe, Input::Terminal}) {
                const Run run = run_ft2run(input, seconds, program);
                times[int(input)].push_back(run.seconds);
                bytes = run.bytes;
            }
        }
    }
    const double closed = median(times[0]), piped = median(times[1]), tty = median(times[2]);
    state.counters["closed_ms"] = closed * 1000;
    state.counters["pipe_ms"] = piped * 1000;
    state.counters["pty_ms"] = tty * 1000;
    state.counters["pipe_ratio"] = piped / closed;
    state.counters["pty_ratio"] = tty / closed;
    state.counters["output_bytes"] = double(bytes);
}

void BM_PauseHeavyHour(benchmark::State& state) {
    compare(state, "3600", "PAUSING", 15);
}
BENCHMARK(BM_PauseHeavyHour)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Compute500s(benchmark::State& state) {
    compare(state, "500", "COMPUTING", 7);
}
BENCHMARK(BM_Compute500s)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Debug10MB(benchmark::State& state) {
    compare(state, "11000", "PRINTING", 5);
}
BENCHMARK(BM_Debug10MB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
