/*
 * Process-level services for the hosts: signals, waiting, standard descriptors and a few queries
 * of the environment. Signal handlers leave their news in two flags and write a byte to a pipe;
 * the wait function watches that pipe beside the caller's descriptors, so a signal ends the wait,
 * and the caller then looks at the flags. Handlers for fatal and stop signals first give the
 * terminal back and then raise the signal again.
 */
#include "host/process.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>

#include "host/terminal_host.h"

namespace vpc {

namespace {

constexpr int WAIT_DESCRIPTORS_MAX = 32;  // the bits of the answer

// Written by handlers and read by the main flow, hence volatile sig_atomic_t. A later ending
// signal overwrites an earlier one that has not been looked at.
volatile sig_atomic_t pending_termination = 0;
volatile sig_atomic_t pending_resize = 0;
int signal_pipe[2] = {-1, -1};

const int NAMED_ENDING_SIGNALS[] = {SIGHUP,  SIGTERM, SIGINT,  SIGQUIT,   SIGUSR1,
                                    SIGUSR2, SIGALRM, SIGPROF, SIGVTALRM, SIGIO,
                                    SIGXCPU, SIGXFSZ, SIGPWR,  SIGSTKFLT};
const int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Code that uses SIGNAL_HANGUP can compare it with the numbers stored here only while the two
// values agree.
static_assert(SIGNAL_HANGUP == SIGHUP);

// Creates the pipe on first use. Both ends are non-blocking: a handler must not hang on a full
// pipe, and the draining loop must stop once it is empty. After a failure both ends are -1, which
// the wait and note_signal skip.
int signal_pipe_read_fd() {
    if (signal_pipe[0] < 0 && ::pipe2(signal_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        signal_pipe[0] = signal_pipe[1] = -1;
    }
    return signal_pipe[0];
}

void install_signal(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

void on_termination(int signal_number) {
    note_signal(signal_number);
}

// The terminal comes back even when the program dies; then the signal does what it would have.
void on_fatal(int signal_number) {
    // SA_RESETHAND has already restored the default action and SA_NODEFER leaves the signal
    // unblocked, so the raise below ends the process, and a second fault during the restore does
    // too.
    terminal_emergency_restore();
    ::raise(signal_number);
}

// A stop from outside (the terminal's own Ctrl+Z is a key in raw mode) gives the terminal back to
// the shell first; then the stop does what it would have.
void on_stop(int signal_number) {
    const int saved_errno = errno;
    terminal_emergency_stop();
    ::raise(signal_number);  // the handler was reset: the process stops here
    // Reached once the process has been continued; the one-shot handler must be set again or the
    // next stop would leave the terminal as it is.
    install_signal(signal_number, on_stop, SA_RESETHAND | SA_NODEFER);
    errno = saved_errno;
}

// Continued, the program has the terminal again, redrawn in full as after a resize.
void on_continue(int) {
    const int saved_errno = errno;
    terminal_emergency_continue();
    note_signal(SIGWINCH);
    errno = saved_errno;
}

}  // namespace

uint64_t monotonic_ns() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1'000'000'000u + uint64_t(now.tv_nsec);
}

void sharpen_timer_wakeups() {
    static bool sharpened = false;
    if (sharpened) return;
    // The slack is how late the kernel may let a timer fire in order to group wake-ups. 1 ns is
    // the smallest setting, since 0 would bring back the default.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sharpened = true;
}

// Bit i of the answer stands for fds[i]; a negative descriptor is skipped and its bit stays 0. The
// answer is also 0 after a time-out, an interrupted wait or a signal alone, so the caller checks
// the pending flags as well.
uint32_t wait_for_descriptors(const int* fds, int count, uint64_t wait_ns) {
    std::array<pollfd, WAIT_DESCRIPTORS_MAX + 1> watched;
    std::array<int, WAIT_DESCRIPTORS_MAX + 1> index;  // in fds; -1 for the signal pipe
    nfds_t watching = 0;
    auto watch = [&](int fd, int i) {
        if (fd < 0 || watching >= watched.size()) return;
        index[watching] = i;
        watched[watching++] = pollfd{fd, POLLIN, 0};
    };
    for (int i = 0; i < count && i < WAIT_DESCRIPTORS_MAX; ++i)
        watch(fds[i], i);
    watch(signal_pipe[0], -1);
    // 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
    timespec timeout{time_t(wait_ns / 1'000'000'000u), long(wait_ns % 1'000'000'000u)};
    uint32_t ready = 0;
    if (::ppoll(watched.data(), watching, wait_ns == WAIT_FOR_EVER ? nullptr : &timeout, nullptr) <=
        0)
        return ready;
    for (nfds_t w = 0; w < watching; ++w) {
        // Hang-ups and errors count as ready too, so that the caller's read discovers them.
        if (watched[w].revents == 0) continue;
        if (index[w] >= 0) {
            ready |= 1u << index[w];
            continue;
        }
        char drained[64];
        // Emptied completely, or old bytes would end the next wait at once. Nothing is lost, as
        // the flags hold what happened.
        while (::read(signal_pipe[0], drained, sizeof drained) > 0) {
        }
    }
    return ready;
}

const std::vector<int>& ending_signals() {
    static const std::vector<int> signals = [] {
        std::vector<int> all(std::begin(NAMED_ENDING_SIGNALS), std::end(NAMED_ENDING_SIGNALS));
        // The C library settles the real-time range at run time, so these cannot stand in the
        // constant table.
        for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
            all.push_back(signal_number);
        return all;
    }();
    return signals;
}

void install_program_signals(void (*at_exit)()) {
    // The pipe comes before the handlers, so that the first signal already finds it.
    signal_pipe_read_fd();
    for (int signal_number : ending_signals()) {
        install_signal(signal_number, on_termination, SA_RESTART);
    }
    install_signal(SIGWINCH, on_termination, SA_RESTART);
    for (int signal_number : FATAL_SIGNALS) {
        install_signal(signal_number, on_fatal, SA_RESETHAND | SA_NODEFER);
    }
    install_signal(SIGTSTP, on_stop, SA_RESETHAND | SA_NODEFER);
    install_signal(SIGCONT, on_continue, SA_RESTART);
    ignore_broken_pipe();
    std::atexit(at_exit);
}

void ignore_broken_pipe() {
    // With the signal ignored, writing to a closed pipe fails with EPIPE instead of killing the
    // process.
    install_signal(SIGPIPE, SIG_IGN, 0);
}

void note_signal(int signal_number) {
    if (signal_number == SIGWINCH) {
        // The flag is set before the byte is written, so whoever the pipe wakes finds it. If the
        // pipe is full the write fails harmlessly: the bytes in it already wake the wait.
        pending_resize = 1;
    } else {
        pending_termination = signal_number;
    }
    if (signal_pipe[1] >= 0) {
        char byte = 0;
        [[maybe_unused]] ssize_t n = ::write(signal_pipe[1], &byte, 1);
    }
}

int pending_termination_signal() {
    return pending_termination;
}

void clear_pending_signals() {
    pending_termination = 0;
    pending_resize = 0;
}

// Several resizes since the last call count as one.
bool take_resize_signal() {
    if (!pending_resize) return false;
    pending_resize = 0;
    return true;
}

void keep_standard_descriptors_open() {
    for (int fd = 0; fd <= STANDARD_ERROR; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // An open takes the lowest free number, so a later file could otherwise land on a standard
        // descriptor and receive diagnostics. The access is the reverse of normal use, so reading
        // descriptor 0 or writing the others still fails.
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

int write_descriptor(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= std::size_t(n);
    }
    return 0;
}

int close_descriptor(int fd) {
    // Linux has released the descriptor even when close reports EINTR; a retry could close a
    // number that has been reused.
    if (::close(fd) != 0 && errno != EINTR) return errno;
    return 0;
}

const char* program_name() {
    return program_invocation_short_name;
}

bool standard_error_shows_colour() {
    const char* no_colour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return ::isatty(STDERR_FILENO) && (no_colour == nullptr || *no_colour == '\0') &&
           term != nullptr && std::strcmp(term, "dumb") != 0;
}

int change_directory(const std::string& directory) {
    return ::chdir(directory.c_str()) == 0 ? 0 : errno;
}

// Reflects the locale set by setlocale; before such a call the C locale is in force.
bool locale_is_utf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && std::strcmp(codeset, "UTF-8") == 0;
}

std::string make_temporary_directory(const char* prefix) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return "";
    std::string templ = (base / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so templ then holds the real name. Removing
    // the directory is left to the caller.
    if (!::mkdtemp(templ.data())) return "";
    return templ;
}

int process_id() {
    return int(::getpid());
}

}  // namespace vpc
