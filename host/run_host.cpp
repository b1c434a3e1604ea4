#include "host/run_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace vpc {

namespace {

volatile sig_atomic_t signal_seen = 0;
bool input_ended = false;
int output_error = 0;
uint64_t clock_origin_ns = 0;

uint64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
}

void note_ending_signal(int signal_number) {
    if (signal_seen == 0) signal_seen = signal_number;
}

// Without SA_RESTART, so that a wait in poll(2) ends at once and the run loop sees the signal.
void install(int signal_number) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = note_ending_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

int poll_timeout_ms(uint64_t wait_us) {
    uint64_t ms = (wait_us + 999) / 1000;
    return ms > 1000 ? 1000 : int(ms);
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

}  // namespace

struct RunFile {
    int fd;
    bool failed;
    int error;
};

void start_run_host() {
    clock_origin_ns = monotonic_ns();
    install(SIGINT);
    install(SIGTERM);
    install(SIGHUP);
    ::signal(SIGPIPE, SIG_IGN);
}

int run_signal_seen() {
    return signal_seen;
}

int run_signal_exit_code(int signal_number) {
    return 128 + signal_number;
}

uint64_t wall_clock_us() {
    return (monotonic_ns() - clock_origin_ns) / 1000;
}

InputRead read_standard_input(uint8_t* buffer, int size, uint64_t wait_us) {
    if (input_ended) {
        wait_wall_clock(wait_us);
        return {InputStatus::Ended, 0};
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&input, 1, wait_us == 0 ? 0 : poll_timeout_ms(wait_us));
    if (ready <= 0) return {InputStatus::Nothing, 0};
    ssize_t got = ::read(STDIN_FILENO, buffer, std::size_t(size));
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return {InputStatus::Nothing, 0};
    if (got <= 0) {
        input_ended = true;  // the end, or an input that cannot be read: no more bytes come
        return {InputStatus::Ended, 0};
    }
    return {InputStatus::Bytes, int(got)};
}

void wait_wall_clock(uint64_t wait_us) {
    if (wait_us > 0 && signal_seen == 0) ::poll(nullptr, 0, poll_timeout_ms(wait_us));
}

bool standard_input_ended() {
    return input_ended;
}

RunFile* open_run_file(const char* path, const char*& error) {
    int fd = std::strcmp(path, "-") == 0
                 ? STDOUT_FILENO
                 : ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    return new RunFile{fd, false, 0};
}

void write_run_file(RunFile* file, const char* data, std::size_t size) {
    if (file->failed) return;
    if (!write_all(file->fd, data, size)) {
        file->failed = true;
        file->error = errno;
    }
}

bool close_run_file(RunFile* file, const char*& error) {
    bool ok = !file->failed;
    int error_number = file->error;
    if (file->fd != STDOUT_FILENO && ::close(file->fd) != 0 && ok) {
        ok = false;
        error_number = errno;
    }
    delete file;
    if (!ok) error = std::strerror(error_number ? error_number : EIO);
    return ok;
}

bool read_run_file(const char* path, std::string& bytes, const char*& error) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        bytes.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return true;
}

void write_standard_output(const char* data, std::size_t size) {
    if (output_error != 0) return;
    if (!write_all(STDOUT_FILENO, data, size)) output_error = errno ? errno : EIO;
}

int standard_output_error() {
    return output_error;
}

void write_standard_error(const char* data, std::size_t size) {
    write_all(STDERR_FILENO, data, size);
}

}  // namespace vpc
