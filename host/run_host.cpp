#include "host/run_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "host/process.h"

namespace vpc {

namespace {

volatile sig_atomic_t signal_seen = 0;
bool input_ended = false;
int output_error = 0;
uint64_t clock_origin_ns = 0;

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

// How long a write waits for room before it looks for a signal again.
constexpr int WRITE_WAIT_MS = 250;

// Writes all of it: 0, or the errno that stopped it. Each piece waits for room first and is no
// larger than a pipe takes at once, so a reader that takes nothing holds the run only until a
// signal comes; after one nothing more is written (EINTR).
int write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        if (signal_seen != 0) return EINTR;
        pollfd room{fd, POLLOUT, 0};
        const int ready = ::poll(&room, 1, WRITE_WAIT_MS);
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        ssize_t written = ::write(fd, data, std::min<std::size_t>(size, PIPE_BUF));
        if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (written < 0) return errno;
        if (written == 0) return EIO;
        data += written;
        size -= std::size_t(written);
    }
    return 0;
}

// A failed write to an output of the run; a signal's interruption is none, as the signal ends
// the run itself.
bool output_lost(int error) {
    return error != 0 && !(error == EINTR && signal_seen != 0);
}

bool run_file_failed = false;

}  // namespace

struct RunFile {
    int fd;
    bool standard_output;
    int error;
};

void start_run_host() {
    clock_origin_ns = monotonic_ns();
    for (int signal_number : ending_signals())
        install(signal_number);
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

RunFile* open_run_file(const char* path, std::string& error) {
    if (std::strcmp(path, "-") == 0) return new RunFile{STDOUT_FILENO, true, 0};
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        struct stat info;
        const bool fifo = errno == ENXIO && ::stat(path, &info) == 0 && S_ISFIFO(info.st_mode);
        error = fifo ? "a FIFO that nothing reads" : std::strerror(errno);
        return nullptr;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return new RunFile{fd, false, 0};
}

void write_run_file(RunFile* file, const char* data, std::size_t size) {
    if (file->standard_output) {
        write_standard_output(data, size);
        return;
    }
    if (file->error != 0) return;
    const int error = write_all(file->fd, data, size);
    if (output_lost(error)) {
        file->error = error;
        run_file_failed = true;
    }
}

int close_run_file(RunFile* file) {
    int error = file->standard_output ? output_error : file->error;
    if (!file->standard_output && ::close(file->fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    delete file;
    return error;
}

bool read_run_file(const char* path, std::string& bytes, const char*& error) {
    // Opening never waits for a FIFO's writer; a FIFO that nothing writes reads as its end at
    // once, and is refused.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    const bool fifo = ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
    bytes.clear();
    bool first = true;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR && signal_seen == 0) continue;
        if (got < 0 && errno == EAGAIN) {
            // A writer is there and has sent nothing yet: wait for it, or for a signal.
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0 && errno == EINTR && signal_seen != 0) {
                error = std::strerror(EINTR);
                ::close(fd);
                return false;
            }
            continue;
        }
        if (got < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0 && first && fifo) {
            error = "a FIFO that nothing writes";
            ::close(fd);
            return false;
        }
        first = false;
        if (got == 0) break;
        bytes.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return true;
}

void write_standard_output(const char* data, std::size_t size) {
    if (output_error != 0) return;
    const int error = write_all(STDOUT_FILENO, data, size);
    if (output_lost(error)) output_error = error;
}

int standard_output_error() {
    return output_error;
}

int close_standard_output() {
    if (output_error == 0 && ::close(STDOUT_FILENO) != 0 && errno != EINTR && errno != EBADF)
        output_error = errno;
    return output_error;
}

void write_standard_error(const char* data, std::size_t size) {
    write_descriptor(STANDARD_ERROR, data, size);
}

bool run_output_failed() {
    return output_error != 0 || run_file_failed;
}

}  // namespace vpc
