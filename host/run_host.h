// The host side of running a program from the command line: standard input read without
// blocking the run, the wall clock, and the signals that end a run (Ctrl-C, hang-up,
// termination), noted here and acted on by the run loop so that the serial device and the
// terminal are always released in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vpc {

// Notes SIGINT, SIGTERM and SIGHUP from now on instead of ending the process.
void start_run_host();
// The first ending signal seen, or 0.
int run_signal_seen();
// The exit code a shell gives for that signal (130 for Ctrl-C).
int run_signal_exit_code(int signal_number);

// Microseconds of the monotonic clock since start_run_host.
uint64_t wall_clock_us();

enum class InputStatus : uint8_t { Bytes, Nothing, Ended };
struct InputRead {
    InputStatus status;
    int count;
};
// What standard input has ready, at most size bytes; waits up to wait_us for it (0: no waiting).
// After the end of input it only waits (for a signal or the time). A signal ends the wait early.
InputRead read_standard_input(uint8_t* buffer, int size, uint64_t wait_us);
bool standard_input_ended();
// Sleeps up to wait_us; a signal ends the sleep early.
void wait_wall_clock(uint64_t wait_us);

// A file the run writes as it goes (the value change dump): opened for writing as an ordinary
// write opens it (created or truncated, the kernel's checks applied), standard output for "-".
// Opening never waits: a FIFO that nothing reads is refused. nullptr with the reason in error.
struct RunFile;
RunFile* open_run_file(const char* path, std::string& error);
void write_run_file(RunFile* file, const char* data, std::size_t size);
// Closes it: 0, or the errno of the first write that failed or of the close.
int close_run_file(RunFile* file);

// Reads the whole of a file the user named for a run (a scenario, a stimulus, an expected
// output); false with errno text in error when it cannot be read. It never waits on a FIFO that
// nothing writes (refused), and a signal that ends the run ends the wait for a slow writer.
bool read_run_file(const char* path, std::string& bytes, const char*& error);

// Standard output and standard error, written in full (retried on EINTR and short writes).
// Once standard output fails (a closed pipe, a full disk) nothing more is written to it and
// standard_output_error gives the errno; a run then ends. A signal that ends the run stops a
// write that waits for a reader, and nothing more is written after it.
void write_standard_output(const char* data, std::size_t size);
int standard_output_error();
// Closes standard output: the errno of the first failed write, or of a close that lost data; 0.
int close_standard_output();
void write_standard_error(const char* data, std::size_t size);

// Standard output or a run file failed: the run ends.
bool run_output_failed();

}  // namespace vpc
