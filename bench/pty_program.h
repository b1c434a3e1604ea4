// A program of this build on a pseudo-terminal of its own, as a user's terminal runs it, for the
// benchmarks that count what it writes to the terminal.
#pragma once

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <vector>

namespace pty_program {

struct Child {
    pid_t pid = -1;
    int fd = -1;
};

// The program built beside the benchmark, run in `directory` on an 80 x 25 pty with TERM
// xterm-256color, LANG C.UTF-8 and the variables given (NAME, VALUE, NAME, VALUE, ...).
inline Child start(const char* name, const std::filesystem::path& directory,
                   std::initializer_list<const char*> arguments,
                   std::initializer_list<const char*> environment = {}) {
    namespace fs = std::filesystem;
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / name;
    std::vector<const char*> argv = {name};
    argv.insert(argv.end(), arguments);
    argv.push_back(nullptr);
    struct winsize size = {25, 80, 0, 0};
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
