// The process as Linux runs it, for the machine in front of it: the monotonic clock and the
// waits on descriptors, the signals that end, stop and resize it (noted, and acted on by the
// machine at its next boundary), standard output and error written in full, the directory it
// works in, the locale's character set, and a temporary directory for the test machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vpc {

// ---------------------------------------------------------------- clock and waits

uint64_t monotonic_ns();
// Wake-ups come when asked for: the default slack of 50 us would make every one late by that.
void sharpen_timer_wakeups();
// Waits up to wait_ns until one of the descriptors (those below 0 are left out; at most 32) or
// the signal pipe becomes readable; what the signals wrote into the pipe is drained. Returns
// which of them were ready: bit i for fds[i] (readable, at its end, or failed). WAIT_FOR_EVER
// waits for them alone.
uint32_t wait_for_descriptors(const int* fds, int count, uint64_t wait_ns);
constexpr uint64_t WAIT_FOR_EVER = UINT64_MAX;

// ---------------------------------------------------------------- signals

// The signals whose default action ends the process and that a program can catch, but the
// broken pipe and those of the program's own faults: hang-up, termination, interrupt, quit, the
// user signals, the timers, SIGIO, the CPU and file size limits, SIGPWR, SIGSTKFLT and the
// real-time signals. Each of them must give the terminal and the devices back in order.
const std::vector<int>& ending_signals();

// Hang-up, termination, interrupt and quit are noted (and wake a wait); so is a resize. A fatal
// signal first gives the terminal back, then does what it would have. A stop from outside gives
// the terminal back to the shell until the continue takes it again, which is noted as a resize
// (the screen must be painted anew). A broken pipe is an error of the write, not a signal.
// `at_exit` runs when the process ends without the machine's own exit.
void install_program_signals(void (*at_exit)());
// For a program without a terminal of its own: only the broken pipe is ignored.
void ignore_broken_pipe();
// Notes a signal as its handler does (the test machine's hang-up too).
void note_signal(int signal_number);
constexpr int SIGNAL_HANGUP = 1;
// The termination signal noted and not yet cleared, or 0.
int pending_termination_signal();
void clear_pending_signals();
// A resize was noted since the last call.
bool take_resize_signal();

// ---------------------------------------------------------------- standard streams

constexpr int STANDARD_OUTPUT = 1;
constexpr int STANDARD_ERROR = 2;
// A program started with standard input, output or error closed gets /dev/null there, opened
// the wrong way round (standard input for writing, the others for reading): its own files can
// then never take those numbers, and every write to a closed output still fails (EBADF).
void keep_standard_descriptors_open();
// Writes all of it, retrying after signals and short writes: 0, or the errno of the failure.
int write_descriptor(int fd, const char* data, std::size_t size);
// 0, or the errno of a close that lost data.
int close_descriptor(int fd);
// The program's name as the user started it, without its directory.
const char* program_name();
// Standard error is a terminal that shows colours (not TERM=dumb), and NO_COLOR is not set to
// something.
bool standard_error_shows_colour();

// ---------------------------------------------------------------- directory and locale

// 0, or the errno.
int change_directory(const std::string& directory);
// The locale the user set speaks UTF-8 (otherwise each byte is a character of its own).
bool locale_is_utf8();
// A new empty directory "PREFIX-XXXXXX" under the system's temporary directory, only the
// user's; "" when none can be made.
std::string make_temporary_directory(const char* prefix);
int process_id();

}  // namespace vpc
