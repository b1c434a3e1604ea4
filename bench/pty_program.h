// A program of this build on a pseudo-terminal of its own, as a user's terminal runs it, for the
// benchmarks that count what it writes to the terminal; their work directory and the processor
// time of a process.
#pragma once

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace pty_program {

struct Child {
    pid_t pid = -1;
    int fd = -1;
};

// The program at `path`, run in `directory` on a pty of columns x rows with TERM
// xterm-256color, LANG C.UTF-8 and the variables given (NAME, VALUE, NAME, VALUE, ...).
inline Child start_program(const std::filesystem::path& path,
                           const std::filesystem::path& directory,
                           const std::vector<const char*>& arguments,
                           std::initializer_list<const char*> environment = {}, int columns = 80,
                           int rows = 25) {
    const std::string name = path.filename().string();
    const std::string program = path.string();
    std::vector<const char*> argv = {name.c_str()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back(nullptr);
    struct winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(columns),
                           0, 0};
    Child child;
    child.pid = forkpty(&child.fd, nullptr, nullptr, &size);
    if (child.pid == 0) {
        if (chdir(directory.c_str()) != 0) _exit(127);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        for (auto v = environment.begin(); v != environment.end() && v + 1 != environment.end();
             v += 2)
            setenv(v[0], v[1], 1);
        execv(program.c_str(), const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    return child;
}

// The program built beside the benchmark, on an 80 x 25 pty.
inline Child start(const char* name, const std::filesystem::path& directory,
                   std::initializer_list<const char*> arguments,
                   std::initializer_list<const char*> environment = {}) {
    namespace fs = std::filesystem;
    return start_program(fs::read_symlink("/proc/self/exe").parent_path() / name, directory,
                         std::vector<const char*>(arguments), environment);
}

// A new directory for a benchmark's files, removed with the object.
struct WorkDirectory {
    std::filesystem::path path;
    explicit WorkDirectory(const char* prefix)
        : path(std::filesystem::temp_directory_path() /
               (std::string(prefix) + "-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~WorkDirectory() { std::filesystem::remove_all(path); }
};

// The processor time the process has used so far, in seconds.
inline double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 1; i <= 15 && stat >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Reads what the program writes until it has been quiet for quiet_ms; returns the count.
inline long drain(int fd, int quiet_ms) {
    long total = 0;
    char buffer[4096];
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, quiet_ms);
        if (ready <= 0) return total;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return total;
        total += n;
    }
}

}  // namespace pty_program
