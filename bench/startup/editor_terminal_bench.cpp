// ft2edit on a pseudo-terminal, as a user's terminal sees it: the bytes it writes for one
// keystroke on a 40-line file (a cursor move and a typed character, in mid-line and at a line
// end) and the CPU it uses while it only waits for a key.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/pty_program.h"

namespace {

namespace fs = std::filesystem;

using pty_program::Child;
using pty_program::drain;

// 40 lines of 30 to 47 characters.
void write_forty_lines(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    for (int i = 1; i <= 40; ++i) {
        out << "LINE" << i << " HIGH 1 PAUSE 500 LOW 1 PAUSE 500";
        for (int k = 0; k < i % 5; ++k)
            out << " ' x";
        out << "\r\n";
    }
}

// Starts ft2edit (built beside this program) on a new 80 x 25 pty in a fresh directory that
// holds B.FT2.
Child start_ft2edit(const fs::path& directory) {
    write_forty_lines(directory / "B.FT2");
    return pty_program::start("ft2edit", directory, {"B"});
}

long bytes_for(int fd, const char* keys) {
    if (write(fd, keys, std::char_traits<char>::length(keys)) < 0) return -1;
    return drain(fd, 200);
}

constexpr char HOME[] = "\x1b[H";
constexpr char END[] = "\x1b[F";
constexpr char RIGHT[] = "\x1b[C";
constexpr char DOWN[] = "\x1b[B";
constexpr char UP[] = "\x1b[A";
constexpr char BKSP[] = "\x7f";

void BM_TerminalBytesPerKey(benchmark::State& state) {
    fs::path directory = fs::temp_directory_path() / ("ft2-bench-" + std::to_string(getpid()));
    fs::create_directories(directory);
    Child child = start_ft2edit(directory);
    long startup = drain(child.fd, 1000);
    long right_mid = 0, down_mid = 0, typed_mid = 0, right_end = 0, down_end = 0, typed_end = 0;
    for (auto _ : state) {
        // Line 6, column 11: mid-line, no scrolling.
        for (int i = 0; i < 5; ++i)
            bytes_for(child.fd, DOWN);
        bytes_for(child.fd, HOME);
        for (int i = 0; i < 10; ++i)
            bytes_for(child.fd, RIGHT);
        right_mid = bytes_for(child.fd, RIGHT);
        down_mid = bytes_for(child.fd, DOWN);
        typed_mid = bytes_for(child.fd, "x");
        bytes_for(child.fd, BKSP);
        // At the end of line 7: Down goes to the end of the longer line 8, Right to line 9.
        bytes_for(child.fd, END);
        down_end = bytes_for(child.fd, DOWN);
        right_end = bytes_for(child.fd, RIGHT);
        bytes_for(child.fd, UP);
        bytes_for(child.fd, END);
        typed_end = bytes_for(child.fd, "x");
        bytes_for(child.fd, BKSP);
    }
    // Idle: a window of 10 s in which no key arrives.
    double before = pty_program::cpu_seconds(child.pid);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    double idle = pty_program::cpu_seconds(child.pid) - before;
    drain(child.fd, 100);

    bytes_for(child.fd, "\x1bq");  // Alt-Q, then N: leave without saving
    bytes_for(child.fd, "n");
    int status = 0;
    struct rusage usage = {};
    wait4(child.pid, &status, 0, &usage);
    close(child.fd);
    fs::remove_all(directory);

    state.counters["startup_bytes"] = double(startup);
    state.counters["right_mid_bytes"] = double(right_mid);
    state.counters["down_mid_bytes"] = double(down_mid);
    state.counters["typed_mid_bytes"] = double(typed_mid);
    state.counters["right_end_bytes"] = double(right_end);
    state.counters["down_end_bytes"] = double(down_end);
    state.counters["typed_end_bytes"] = double(typed_end);
    state.counters["idle_cpu_percent"] = idle / 10.0 * 100.0;
    state.counters["total_cpu_s"] = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                    double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
BENCHMARK(BM_TerminalBytesPerKey)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
