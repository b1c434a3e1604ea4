// A download of 128 records as users run it, whole processes at real time: ft2edit's Alt-R on a
// pseudo-terminal with the virtual module on COM1, `ft2run --port module`, and `ft2run --port`
// on a serial device: a pseudo-terminal whose far end plays the module on a 9600-baud line (each
// byte arrives a character time after it was written, the echo and the answers follow one
// character time each, as over a USB adapter with its latency turned down). Each prints the
// process's share of a core over the download (cpu_pct) and the download's wall time against
// the line's own time, measured in the same run (line_ratio). The device waits for the echo of
// every byte, so the pseudo-terminal's own round trip (measured in the same run with a program
// that only echoes) comes once a byte on top of the line: the device's figures show it
// (pty_round_trip_us) and the ratio without it (line_ratio_beyond_pty). The programs are those
// built beside this one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/pty_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int RECORDS = 128;
constexpr double FRAME_MS = 10.0 / 9600.0 * 1000.0;

// The attention (1 + 50 + 1 ms), four handshake bytes with echo and answer, each record byte
// with its echo, each status, the end byte with its echo.
double line_ms() {
    const double frames = 4 * 3 + RECORDS * (18 * 2 + 1) + 2;
    return 52.0 + frames * FRAME_MS;
}

fs::path program_path(const char* name) {
    return fs::read_symlink("/proc/self/exe").parent_path() / name;
}

// DATA over the whole EEPROM: one record for each of its 128 blocks.
fs::path make_directory() {
    fs::path directory = fs::temp_directory_path() / ("ft2-download-" + std::to_string(getpid()));
    fs::create_directories(directory);
    std::ofstream(directory / "FULL.FT2", std::ios::binary) << "Table DATA 7(2040)\r\nEND\r\n";
    return directory;
}

double cpu_seconds(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figures {
    double wall_s = 0;
    double cpu_s = 0;
};

void report(benchmark::State& state, const Figures& total) {
    const double n = double(state.iterations());
    state.counters["cpu_pct"] = total.cpu_s / total.wall_s * 100.0;
    state.counters["wall_ms"] = total.wall_s / n * 1000.0;
    state.counters["line_ms"] = line_ms();
    state.counters["line_ratio"] = total.wall_s / n * 1000.0 / line_ms();
}

// ft2run with the arguments, standard input closed and output discarded; its own wall and
// processor time.
Figures run_ft2run(const fs::path& directory, const std::vector<std::string>& arguments) {
    const std::string program = program_path("ft2run").string();
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0) _exit(127);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("ft2run"));
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {seconds_since(start), cpu_seconds(usage)};
}

void BM_Ft2runPortModule(benchmark::State& state) {
    const fs::path directory = make_directory();
    Figures total;
    for (auto _ : state) {
        Figures f = run_ft2run(directory, {"--port", "module", "--time", "0.001", "FULL.FT2"});
        total.wall_s += f.wall_s;
        total.cpu_s += f.cpu_s;
    }
    fs::remove_all(directory);
    report(state, total);
}
BENCHMARK(BM_Ft2runPortModule)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- a module behind a device

// The far end of a pseudo-terminal, answering as a module on a paced line would: the echo of
// every byte, the handshake (each identification byte's answer, then version 1.0), 00h for
// every record.
struct PacedModule {
    int master = -1;
    int slave = -1;  // held open, so that the master sees no hang-up between users
    std::atomic<bool> stop{false};
    std::thread thread;
    // Bytes towards the PC, each written when its character time on the wire has passed.
    struct Due {
        Clock::time_point at;
        uint8_t byte;
    };
    std::deque<Due> to_pc;
    Clock::time_point to_pc_free{}, to_module_free{};
    enum { IDLE, HANDSHAKE, COMMAND, RECORD } state = IDLE;
    // From the last byte written to the PC to the next byte read from it: the PC's turnaround,
    // with the pseudo-terminal's own latency.
    Clock::time_point last_written{};
    double turnaround_s = 0;
    int turnarounds = 0;
    uint8_t expected = 0x46;
    int record_length = 0;

    std::string path() const { return ptsname(master); }

    void start() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        grantpt(master);
        unlockpt(master);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        termios tio{};
        tcgetattr(slave, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
        thread = std::thread([this] { serve(); });
    }
    ~PacedModule() {
        stop = true;
        if (thread.joinable()) thread.join();
        close(slave);
        close(master);
    }

    void send(Clock::time_point after, uint8_t byte) {
        const auto frame = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::milli>(FRAME_MS));
        to_pc_free = std::max(after, to_pc_free) + frame;
        to_pc.push_back({to_pc_free, byte});
    }

    // What the module answers to a byte that has arrived at `at`.
    void answer(Clock::time_point at, uint8_t byte) {
        send(at, byte);  // the echo
        static const uint8_t ANSWERS[3] = {0xB9, 0xAB, 0xCD};
        switch (state) {
            case RECORD:
                if (++record_length == 18) {
                    send(at, 0x00);
                    state = COMMAND;
                }
                break;
            case COMMAND:
                if (byte >= 0x80) {
                    state = RECORD;
                    record_length = 1;
                } else {
                    state = IDLE;  // the end byte: the program runs
                }
                break;
            default:
                if (byte == 0x46) {
                    state = HANDSHAKE;
                    send(at, ANSWERS[0]);
                    expected = 0x54;
                } else if (state == HANDSHAKE && byte == expected && byte != 0x00) {
                    send(at, ANSWERS[byte == 0x54 ? 1 : 2]);
                    expected = byte == 0x54 ? 0x32 : 0x00;
                } else if (state == HANDSHAKE && byte == 0x00 && expected == 0x00) {
                    send(at, 0x10);
                    state = COMMAND;
                } else {
                    state = IDLE;
                }
                break;
        }
    }

    void serve() {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // its bytes on time, not 50 us late
        const auto frame = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::milli>(FRAME_MS));
        while (!stop) {
            Clock::time_point now = Clock::now();
            while (!to_pc.empty() && to_pc.front().at <= now) {
                uint8_t byte = to_pc.front().byte;
                if (write(master, &byte, 1) < 0) break;
                to_pc.pop_front();
                last_written = Clock::now();
            }
            Clock::duration wait = std::chrono::milliseconds(5);
            if (!to_pc.empty()) wait = std::max(Clock::duration::zero(), to_pc.front().at - now);
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            timespec timeout{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
            pollfd p{master, POLLIN, 0};
            if (ppoll(&p, 1, &timeout, nullptr) <= 0 || !(p.revents & POLLIN)) continue;
            uint8_t buffer[256];
            ssize_t n = read(master, buffer, sizeof buffer);
            now = Clock::now();
            if (n > 0 && to_pc.empty() && last_written.time_since_epoch().count() != 0) {
                turnaround_s += std::chrono::duration<double>(now - last_written).count();
                ++turnarounds;
            }
            for (ssize_t i = 0; i < n; ++i) {
                // Each byte has arrived once its character time on the wire has passed.
                to_module_free = std::max(now, to_module_free) + frame;
                answer(to_module_free, buffer[i]);
            }
        }
    }
};

// A byte written to a raw pseudo-terminal, read and written back at once on its other side,
// and read again: the median of many, in microseconds.
double pty_round_trip_us() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    constexpr int TRIPS = 2000;
    std::thread echo([slave] {
        uint8_t byte = 0;
        for (int i = 0; i < TRIPS; ++i) {
            if (read(slave, &byte, 1) != 1 || write(slave, &byte, 1) != 1) return;
        }
    });
    std::vector<double> trips;
    uint8_t byte = 'U';
    for (int i = 0; i < TRIPS; ++i) {
        const Clock::time_point start = Clock::now();
        if (write(master, &byte, 1) != 1 || read(master, &byte, 1) != 1) break;
        trips.push_back(seconds_since(start) * 1e6);
    }
    echo.join();
    close(slave);
    close(master);
    if (trips.empty()) return 0;
    std::nth_element(trips.begin(), trips.begin() + trips.size() / 2, trips.end());
    return trips[trips.size() / 2];
}

void BM_Ft2runPortDevice(benchmark::State& state) {
    const fs::path directory = make_directory();
    Figures total;
    double turnaround_s = 0;
    int turnarounds = 0;
    for (auto _ : state) {
        PacedModule module;
        module.start();
        Figures f = run_ft2run(directory, {"--port", module.path(), "--time", "0.001", "FULL.FT2"});
        total.wall_s += f.wall_s;
        total.cpu_s += f.cpu_s;
        module.stop = true;
        module.thread.join();
        turnaround_s += module.turnaround_s;
        turnarounds += module.turnarounds;
    }
    fs::remove_all(directory);
    report(state, total);
    const double round_trip_us = pty_round_trip_us();
    const double n = double(state.iterations());
    state.counters["turnaround_us"] = turnaround_s / turnarounds * 1e6;
    state.counters["pty_round_trip_us"] = round_trip_us;
    state.counters["line_ratio_beyond_pty"] =
        (total.wall_s / n * 1000.0 - turnarounds / n * round_trip_us / 1000.0) / line_ms();
}
BENCHMARK(BM_Ft2runPortDevice)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- ft2edit

// Reads what the program writes for up to wait_ms; true once `text` has been seen in it.
bool read_until(int fd, const std::string& text, int wait_ms, std::string& seen) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(wait_ms);
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, size_t(n));
        if (seen.find(text) != std::string::npos) return true;
        if (seen.size() > 65536) seen.erase(0, seen.size() - 1024);
    }
    return false;
}

// Reads until the program has been quiet for quiet_ms; when its last output came.
Clock::time_point last_output(int fd, int quiet_ms) {
    Clock::time_point last = Clock::now();
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0) return last;
        char buffer[4096];
        if (read(fd, buffer, sizeof buffer) <= 0) return last;
        last = Clock::now();
    }
}

// From Alt-R until the Run window has gone (the program has no DEBUG: the link closes and the
// editor comes back). The processor time includes the compile, and the quiet half second
// after the download.
void BM_Ft2editAltR(benchmark::State& state) {
    const fs::path directory = make_directory();
    const pty_program::Child child =
        pty_program::start("ft2edit", directory, {"FULL", "/1"}, {"FT2_COM1", "module"});
    const pid_t pid = child.pid;
    const int fd = child.fd;
    std::string seen;
    read_until(fd, "Table", 5000, seen);
    Figures total;
    for (auto _ : state) {
        seen.clear();
        const double cpu_before = pty_program::cpu_seconds(pid);
        const Clock::time_point start = Clock::now();
        if (write(fd, "\x1br", 2) != 2) state.SkipWithError("no terminal");
        if (!read_until(fd, "Downloading", 5000, seen)) state.SkipWithError("no download");
        // The bar grows with every record; the editor painted again over the window is the
        // last output.
        const Clock::time_point end = last_output(fd, 500);
        total.wall_s += std::chrono::duration<double>(end - start).count();
        total.cpu_s += pty_program::cpu_seconds(pid) - cpu_before;
    }
    if (write(fd, "\x1bq", 2) == 2) {
        std::string rest;
        read_until(fd, "never", 300, rest);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(fd);
    fs::remove_all(directory);
    report(state, total);
}
BENCHMARK(BM_Ft2editAltR)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
