// ft2lsp: the language server. It reads the protocol's messages on standard input and answers
// on standard output; each document is compiled by the compiler of ft2edit and ft2c, a short
// while after its last change once no more input is waiting, and its diagnostics published.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "screen/case_tables.h"
#include "tools/command_line.h"
#include "tools/json_rpc.h"
#include "tools/lsp_server.h"

namespace {

// Moves framed messages from standard input through a MessageReader to handle_frame, and publishes
// diagnostics when the server says they are due. The server reaches the outside through the send
// and now_ms hooks that main sets before the loop. Pending input is read before anything is
// published, so a burst of edits is taken in first. The loop ends on an exit request, at the end
// of input or after a failed write, and exit_code then gives the process's result.
constexpr int STANDARD_INPUT = 0;
constexpr int STANDARD_OUTPUT = 1;
constexpr int STANDARD_ERROR = 2;
constexpr int EXIT_USAGE = 2;

const char USAGE[] =
    "usage: ft2lsp [--stdio]\n"
    "The language server of the Ferrotinker II tools: an editor starts it and talks to it over\n"
    "standard input and output (the Language Server Protocol). It needs no options.\n"
    "  --stdio        accepted for the editors that pass it; standard input and output are\n"
    "                 always the channel\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "See ft2lsp(1).\n";

const char VERSION[] = "ft2lsp " FT2_VERSION "\n";

bool output_failed = false;

// Once a write has failed the rest is dropped, and the flag ends the loop in main.
void send_message(const std::string& json) {
    if (!output_failed && !write_all(STANDARD_OUTPUT, frame_message(json))) output_failed = true;
}

// Serves both the server's now_ms and the comparison with due times in main; the two must share
// one clock, since its origin is arbitrary.
int64_t monotonic_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void finish_with(const char* text, int code) {
    if (!write_all(STANDARD_OUTPUT, text)) {
        // The line is built before the next write, which could change errno.
        const std::string line =
            std::string("ft2lsp: cannot write standard output: ") + std::strerror(errno) + "\n";
        write_all(STANDARD_ERROR, line);
        code = EXIT_USAGE;
    }
    std::exit(code);
}

const OptionEntry OPTIONS[] = {
    {"--stdio", false, [](const char*) {}},
    {"--help", false, [](const char*) { finish_with(USAGE, 0); }},
    {"--version", false, [](const char*) { finish_with(VERSION, 0); }},
};

void parse_arguments(int argc, char** argv) {
    std::string none;
    // An empty problem means success here; none only fills the operand's place and is not read
    // afterwards.
    const std::string problem =
        parse_command_line(argc, argv, OPTIONS, std::size(OPTIONS), none, nullptr);
    if (problem.empty()) return;
    write_all(STANDARD_ERROR, "ft2lsp: " + problem + " (ft2lsp --help shows the usage)\n");
    std::exit(EXIT_USAGE);
}

}  // namespace

int main(int argc, char** argv) {
    parse_arguments(argc, argv);
    signal(SIGPIPE, SIG_IGN);  // a client gone is seen as a failed write
    build_case_tables_for(case_pairs_for_code_page(437));

    LspServer server;
    server.send = send_message;
    server.now_ms = monotonic_ms;
    MessageReader reader;
    bool input_open = true;
    while (!server.exit_requested && !output_failed) {
        for (Frame frame = next_frame(reader); frame.kind != FrameKind::NONE;
             frame = next_frame(reader)) {
            handle_frame(server, frame);
            if (server.exit_requested) break;
        }
        // Tested after the frames are handled, so messages received before the end of input are
        // still answered. Publications still waiting at that point are not made.
        if (server.exit_requested || !input_open) break;
        // Input first: diagnostics wait until nothing more is pending.
        if (input_ready(STANDARD_INPUT, 0)) {
            if (read_into(STANDARD_INPUT, reader) <= 0) input_open = false;
            continue;
        }
        const int64_t due = next_publication(server);
        const int64_t now = monotonic_ms();
        // Goes back to the top after publishing, so input that came meanwhile is read before the
        // next publication.
        if (due >= 0 && due <= now) {
            publish_due(server, now);
            continue;
        }
        // Sleeps until input arrives or the next publication is due: with due at 1250 and now at
        // 1000 it waits 250 ms, and without a due time it waits for input alone. The result is not
        // needed, because the next round asks again.
        input_ready(STANDARD_INPUT, due < 0 ? -1 : int(due - now));
    }
    return exit_code(server);
}
