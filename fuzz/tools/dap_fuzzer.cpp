// Arbitrary bytes as what a debug client sends ft2dap: frames, JSON, requests in any order with
// any arguments, after a session that launched a small program (stopped on entry). The program
// runs a bounded number of slices after each frame, on a clock that moves 1 ms a look. Nothing
// may crash or hang, and everything the adapter sends is JSON with a seq one above the last.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "machine/machine.h"
#include "screen/case_tables.h"
#include "tools/dap_session.h"
#include "tools/json_rpc.h"

namespace {

constexpr int SLICES_PER_FRAME = 20;

const char PROGRAM[] =
    "Tally VAR BYTE\r\nMarks VAR NIB(2)\r\n"
    "Loop: FOR Tally = 1 TO 3\r\nGOSUB Show\r\nNEXT\r\n"
    "SERIN 16, 84, 10, Late, [Marks(1)]\r\nLate: IF IN3 = 1 THEN Loop\r\nEND\r\n"
    "Show: DEBUG DEC Tally, CR\r\nPAUSE 20\r\nRETURN\r\n";

const char* const OPENING[] = {
    R"({"seq":1,"type":"request","command":"initialize","arguments":{"adapterID":"ft2"}})",
    R"({"seq":2,"type":"request","command":"launch","arguments":{"program":"PROG.FT2","stopOnEntry":true}})",
    R"({"seq":3,"type":"request","command":"configurationDone"})",
};

int64_t last_seq = 0;

void check_message(const std::string& text) {
    nlohmann::json message;
    if (!parse_json(text, message) || !message.is_object()) std::abort();
    if (message.value("seq", int64_t(-1)) != last_seq + 1) std::abort();
    last_seq = message["seq"].get<int64_t>();
}

uint64_t clock_us = 0;
uint64_t fake_wall_us() {
    return clock_us += 1000;
}

void take(DapSession& session, MessageReader& reader) {
    for (Frame frame = next_frame(reader); frame.kind != FrameKind::NONE;
         frame = next_frame(reader)) {
        handle_dap_frame(session, frame);
        for (int i = 0; i < SLICES_PER_FRAME && dap_slice_wait(session) >= 0; ++i)
            run_dap_slice(session);
        if (session.finished) return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char name[] = "ft2dap";
    static char* argv[] = {name, nullptr};
    vpc::start_batch_machine(1, argv);
    build_case_tables();
    char pattern[] = "/tmp/ft2-dap-fuzz-XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
    std::ofstream("PROG.FT2", std::ios::binary) << PROGRAM;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DapSession session;
    session.send = check_message;
    session.wall_us = fake_wall_us;
    last_seq = 0;
    MessageReader reader;
    for (const char* message : OPENING) {
        const std::string framed = frame_message(message);
        feed_bytes(reader, framed.data(), framed.size());
    }
    take(session, reader);
    feed_bytes(reader, reinterpret_cast<const char*>(data), size);
    take(session, reader);
    return 0;
}
