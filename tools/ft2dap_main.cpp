// ft2dap: the debug adapter. An editor starts it and talks the Debug Adapter Protocol over
// standard input and output, or connects to it on a loopback port (--port N), one session after
// another. The program runs on the debugging engine of ft2edit's debugger, in slices between
// which the adapter reads the client's requests, and idles while nothing runs.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "machine/machine.h"
#include "machine/vpc.h"
#include "screen/case_tables.h"
#include "tools/command_line.h"
#include "tools/dap_session.h"
#include "tools/json_rpc.h"

namespace {

// Passes framed requests from a descriptor to a DapSession and runs the session's program in
// slices between them. main serves standard input once, or enters serve_on_port, which calls serve
// for one connection after another and does not return. The session answers through send_message,
// which writes to output_fd, so that descriptor must be set before serve is called. A failed write
// is only noted in output_failed; serve looks at it between rounds and then gives up the client.
constexpr int STANDARD_INPUT = 0;
constexpr int STANDARD_OUTPUT = 1;
constexpr int STANDARD_ERROR = 2;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_NO_PORT = 3;

const char USAGE[] =
    "usage: ft2dap [--port N]\n"
    "The debug adapter of the Ferrotinker II tools: an editor starts it and talks to it over\n"
    "standard input and output (the Debug Adapter Protocol). The program named in the launch\n"
    "request, a source or a download list, runs in the virtual module under the debugger.\n"
    "  --port N       serve editors that connect to 127.0.0.1:N instead, one session after\n"
    "                 another (0: any free port, which is named on standard error)\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "See ft2dap(1).\n";

const char VERSION[] = "ft2dap " FT2_VERSION "\n";
const char OPERAND[] = "operand";

int port = -1;  // -1: standard input and output
int output_fd = STANDARD_OUTPUT;
bool output_failed = false;

void send_message(const std::string& json) {
    // After the first failed write later messages are dropped, so nothing more follows a frame
    // that may have been cut short.
    if (!output_failed && !write_all(output_fd, frame_message(json))) output_failed = true;
}

uint64_t monotonic_us() {
    using namespace std::chrono;
    // A steady clock does not jump when the system time is set. Its origin is arbitrary, so only
    // differences between readings mean anything.
    return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void write_line(int fd, const std::string& line) {
    write_all(fd, line + "\n");
}

[[noreturn]] void finish_with(const char* text) {
    if (!write_all(STANDARD_OUTPUT, text)) {
        write_line(STANDARD_ERROR,
                   std::string("ft2dap: cannot write standard output: ") + std::strerror(errno));
        std::exit(EXIT_USAGE);
    }
    std::exit(0);
}

[[noreturn]] void usage_error(const std::string& problem) {
    write_line(STANDARD_ERROR, "ft2dap: " + problem + " (ft2dap --help shows the usage)");
    std::exit(EXIT_USAGE);
}

void set_port(const char* text) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise look like a bad number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // An empty text needs its own test, because end then points at the terminator just as after a
    // valid number. "80x" fails on the x and "70000" on the range, while 0 is accepted.
    if (*text == '\0' || *end != '\0' || errno != 0 || value < 0 || value > 65535)
        usage_error(std::string("--port takes a port number 0 to 65535, not '") + text + "'");
    port = int(value);
}

const OptionEntry OPTIONS[] = {
    {"--port", true, set_port},
    {"--help", false, [](const char*) { finish_with(USAGE); }},
    {"--version", false, [](const char*) { finish_with(VERSION); }},
};

void parse_arguments(int argc, char** argv) {
    std::string operand;
    const std::string problem =
        parse_command_line(argc, argv, OPTIONS, std::size(OPTIONS), operand, OPERAND);
    if (!operand.empty())
        usage_error("takes no " + std::string(OPERAND) +
                    ": the editor names the program in its launch request");
    // The operand is asked for only to be refused above, so the parser's complaint that it is
    // absent is the normal case here. OPERAND must be the same word in the call and in this
    // comparison.
    if (problem != std::string("no ") + OPERAND) usage_error(problem);
}

// One client until it disconnects or goes away: its requests between the program's slices.
void serve(int input_fd) {
    // Session and reader are new for each client, so a half-received message or old state cannot
    // reach the next one.
    DapSession session;
    session.send = send_message;
    session.wall_us = monotonic_us;
    MessageReader reader;
    // A failed write to the previous client must not silence this one.
    output_failed = false;
    for (;;) {
        // Handles every complete frame already held before waiting: one read can bring several,
        // and input_ready looks at the descriptor, not at the reader.
        for (Frame frame = next_frame(reader); frame.kind != FrameKind::NONE;
             frame = next_frame(reader)) {
            handle_dap_frame(session, frame);
            if (session.finished) return;
        }
        if (output_failed) return;
        const int64_t wait_us = dap_slice_wait(session);
        // Rounds up to whole milliseconds: 1 us gives 1 ms and 1001 us give 2, while 0 stays 0.
        // Rounding down would turn a short wait into none and keep the loop spinning.
        const int timeout_ms = wait_us < 0 ? -1 : int((wait_us + 999) / 1000);
        // Input goes before the next slice, so a request that has arrived is handled before the
        // program runs on.
        if (input_ready(input_fd, timeout_ms)) {
            if (read_into(input_fd, reader) <= 0) return;  // the client has gone
            continue;
        }
        run_dap_slice(session);
    }
}

[[noreturn]] void serve_on_port() {
    const int listener = listen_on_loopback(uint16_t(port));
    if (listener < 0) {
        write_line(STANDARD_ERROR, "ft2dap: cannot listen on 127.0.0.1:" + std::to_string(port) +
                                       ": " + std::strerror(errno) +
                                       " (choose another port with --port)");
        std::exit(EXIT_NO_PORT);
    }
    // The listener is asked for its number because with --port 0 it is known only once the port is
    // bound.
    write_line(STANDARD_ERROR,
               "ft2dap: listening on 127.0.0.1:" + std::to_string(bound_port(listener)));
    for (;;) {
        const int connection = accept_connection(listener);
        if (connection < 0) {
            write_line(STANDARD_ERROR,
                       std::string("ft2dap: cannot accept a connection: ") + std::strerror(errno));
            std::exit(EXIT_NO_PORT);
        }
        output_fd = connection;
        serve(connection);
        // output_fd keeps the closed number until the next connection replaces it; nothing is sent
        // in between.
        close(connection);
    }
}

}  // namespace

int main(int argc, char** argv) {
    parse_arguments(argc, argv);
    // The DOS files of the compiler's loader, no terminal; a client gone is a failed write.
    vpc::start_batch_machine(1, argv);
    build_case_tables();
    if (port >= 0) serve_on_port();
    // Reached only without --port. A finished session, a client that has gone and a failed write
    // all end with exit code 0.
    serve(STANDARD_INPUT);
    return 0;
}
